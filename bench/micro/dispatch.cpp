// The dispatch loop: straight-line byte code run by run_code, reported per
// instruction executed.
#include <benchmark/benchmark.h>

#include "fixture.h"
#include "machine/code_machine.h"
#include "values/temp_area.h"

using namespace revive;

namespace {

// The code must run to its return_true; anything else means the benchmark
// measures the wrong thing.
bool runs_true(engine& e, benchmark::State& state, machine::addr base) {
    if (machine::run_code(e, {base, 0}) == machine::RUN_TRUE) return true;
    state.SkipWithError("the byte code did not return true");
    return false;
}

constexpr int REPEAT = 1000;

// 1000 no-operations and a return: the bare cost of fetching and
// dispatching one instruction.
void BM_dispatch_no_op(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    micro::region code(e, 0x10000);
    for (int i = 0; i < REPEAT; ++i) code.byte(0xFF);
    code.byte(0x59);  // return_true
    if (!runs_true(e, state, code.base)) return;
    for (auto _ : state) benchmark::DoNotOptimize(machine::run_code(e, {code.base, 0}));
    state.SetItemsProcessed(state.iterations() * (REPEAT + 1));
}
BENCHMARK(BM_dispatch_no_op);

// push_const, push_const, lt, and_exit repeated: operand fetch, the operand
// stack and the INTEGER comparison fast path, with no allocation.
void BM_dispatch_compare(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    micro::region code(e, 0x10000);
    const uint16_t body = uint16_t(8 * REPEAT + 1);  // 3 + 3 + 1 + 1 bytes a step, then the return
    code.used = body + 1;
    const uint16_t five = uint16_t(code.integer(5) - code.base);
    const uint16_t seven = uint16_t(code.integer(7) - code.base);
    code.used = 0;
    for (int i = 0; i < REPEAT; ++i) {
        code.byte(0x65);  // push_const 5
        code.word(five);
        code.byte(0x65);  // push_const 7
        code.word(seven);
        code.byte(0x7D);  // lt
        code.byte(0x6C);  // and_exit: true continues
    }
    code.byte(0x59);
    if (!runs_true(e, state, code.base)) return;
    for (auto _ : state) benchmark::DoNotOptimize(machine::run_code(e, {code.base, 0}));
    state.SetItemsProcessed(state.iterations() * (4 * REPEAT + 1));
}
BENCHMARK(BM_dispatch_compare);

// push_small_int, push_small_int, add, statement_end, then a return: the
// temporary allocations of an INTEGER sum and the statement checkpoint
// (which polls the keyboard). The add releases both operands, so only one
// temporary stays per step; the run's stack keeps the sums until it ends.
void BM_dispatch_add_statement(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    micro::region code(e, 0x10000);
    constexpr int STEPS = 100;  // within the temporary area's 127 marks
    for (int i = 0; i < STEPS; ++i) {
        code.byte(0xD5);  // push_small_int 7
        code.byte(7);
        code.byte(0xD5);  // push_small_int 5
        code.byte(5);
        code.byte(0x47);  // add
        code.byte(0x53);  // statement_end
    }
    code.byte(0x59);
    if (!runs_true(e, state, code.base)) return;
    values::temp_reset(e);
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine::run_code(e, {code.base, 0}));
        values::temp_reset(e);
    }
    state.SetItemsProcessed(state.iterations() * (4 * STEPS + 1));
}
BENCHMARK(BM_dispatch_add_statement);

}  // namespace
