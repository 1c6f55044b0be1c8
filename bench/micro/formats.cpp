// Number text in both directions.
#include <benchmark/benchmark.h>

#include <cstring>

#include "fixture.h"
#include "formats/formats.h"

using namespace revive;

namespace {

void BM_format_float(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    const int decimals = int(state.range(0));
    char buf[64];
    double x = 12345.678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formats::format_float(e, x, decimals, 15, buf));
        // Each pass formats a different value, 12345.678, then 12345.803 and so on, so the result
        // is not that of a single constant.
        x += 0.125;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_format_float)->Arg(-1)->Arg(2)->ArgName("decimals");

void BM_text_to_double(benchmark::State& state) {
    const auto owned = micro::fresh_engine();
    revive::engine& e = *owned;
    const char* texts[] = {"12345.678", "-0.25", "1.5E+3", "  42  "};
    int16_t lengths[4];
    // Measured once, outside the timed loop; the blanks count, so the last text has length 6.
    for (int i = 0; i < 4; ++i) lengths[i] = int16_t(std::strlen(texts[i]));
    uint8_t out[8];
    size_t i = 0;
    for (auto _ : state) {
        // The mask cycles through 0, 1, 2, 3 and back to 0, which needs a power of two as the
        // number of texts; the reported time is a mean over the four.
        const size_t k = i++ & 3;
        benchmark::DoNotOptimize(
            formats::text_to_double(e, reinterpret_cast<const uint8_t*>(texts[k]), out, lengths[k]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_text_to_double);

}  // namespace
