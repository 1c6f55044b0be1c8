// Wildcard matching and the expression compiler.
#include <benchmark/benchmark.h>

#include <cstring>

#include "expr/expr.h"
#include "fixture.h"

using namespace revive;

namespace {

struct pattern_case {
    const char* text;
    const char* pattern;
};

// One case per argument: a plain comparison, a prefix, a search with
// single-character wildcards, several segments.
const pattern_case PATTERNS[] = {
    {"JOHNSON", "JOHNSON"},
    {"JOHNSON & SONS LIMITED", "JOHN*"},
    {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", "*J?MPS*"},
    {"ACCOUNTS/1989/DECEMBER/LEDGER", "ACC*89*DEC*LED*"},
};

void BM_match_pattern(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    const pattern_case& c = PATTERNS[state.range(0)];
    // Both lengths are taken before the loop, so the timing covers match_pattern and not strlen;
    // for argument 1 they are 22 and 5.
    const uint16_t tn = uint16_t(std::strlen(c.text)), pn = uint16_t(std::strlen(c.pattern));
    for (auto _ : state) benchmark::DoNotOptimize(values::match_pattern(e, c.text, c.pattern, tn, pn));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(c.pattern);
}
// DenseRange includes both ends, so 0 to 3 covers the four entries of PATTERNS; the upper bound
// has to change together with the table.
BENCHMARK(BM_match_pattern)->DenseRange(0, 3);

void BM_compile_expression(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    static uint8_t buffer[expr::EXPR_BUFFER_SIZE];
    // Argument 0 compiles only constants and operators; argument 1 adds names, calls with several
    // arguments and a text literal.
    const char* source = state.range(0) == 0 ? "(1+2)*3" : "(MAX(A, B * 2, 10) + SGET(NAME, 3, 1) & \"x\")";
    // One compile ahead of the loop shows that the source is accepted; the loop ignores failure
    // and would otherwise time the error path.
    if (!expr::compile_expression(e, 0, source, expr::EXPR_BUFFER_SIZE, buffer)) {
        state.SkipWithError("the expression does not compile");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(expr::compile_expression(e, 0, source, expr::EXPR_BUFFER_SIZE, buffer));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(source);
}
BENCHMARK(BM_compile_expression)->Arg(0)->Arg(1);

}  // namespace
