// Variable lookup: the table's hashed lookup by name, and the 0xE9
// reference instruction with a name constant as byte code pushes it.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "fixture.h"
#include "values/temp_area.h"
#include "values/var_table.h"

using namespace revive;

namespace {

// Forty INTEGER variables, so that the 32 hash chains are populated.
void define_variables(engine& e) {
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "VAR%02d", i);
        uint8_t data[8] = {uint8_t(i), 0, 0, 0, 0, 0, 0, 0};
        values::set_var(e, 0, name, data, 4, values::INTEGER);
    }
}

void BM_get_var(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    define_variables(e);
    const char* names[] = {"VAR00", "var17", "VAR33", "Var39"};
    for (const char* n : names)
        if (!values::get_var(e, n)) {
            state.SkipWithError("a variable is missing");
            return;
        }
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(values::get_var(e, names[i++ & 3]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_get_var);

void BM_get_var_absent(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    define_variables(e);
    for (auto _ : state) benchmark::DoNotOptimize(values::get_var(e, "NOSUCH"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_get_var_absent);

// The same name constant every time, as a loop in the byte code pushes it.
void BM_var_reference(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    define_variables(e);
    micro::region consts(e, 256);
    const machine::addr names[] = {consts.text("VAR00"), consts.text("VAR17"), consts.text("VAR33"),
                                   consts.text("VAR39")};
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(values::var_reference(e, 0, names[i++ & 3]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_var_reference);

// A name built in the temporary area (as a computed name would be): the
// reference takes the general road.
void BM_var_reference_temp_name(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    define_variables(e);
    for (auto _ : state) {
        benchmark::DoNotOptimize(values::var_reference(e, 0, values::make_text(e, "VAR17", 5)));
        values::temp_reset(e);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_var_reference_temp_name);

}  // namespace
