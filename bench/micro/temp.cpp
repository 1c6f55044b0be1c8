// The temporary value area: INTEGER results built and dropped as one
// statement does.
#include <benchmark/benchmark.h>

#include "fixture.h"
#include "values/temp_area.h"

using namespace revive;

namespace {

// Eight allocations, then the statement's reset.
void BM_make_integer_reset(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    int32_t k = 0;
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(values::make_integer(e, k++ & 0xFFFF));
        values::temp_reset(e);
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_make_integer_reset);

// Allocate and release at once, as an operator does with its operands.
void BM_make_integer_release(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    int32_t k = 0;
    for (auto _ : state) {
        const values::vref v = values::make_integer(e, k++ & 0xFFFF);
        benchmark::DoNotOptimize(v);
        values::temp_release(e, v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_make_integer_release);

}  // namespace
