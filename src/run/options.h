// What the options of a run accept, shared by the command line and the
// embedding interface so that both take exactly the same values.
#pragma once
#include <cstdint>

namespace revive::run {

inline constexpr uint64_t MEMORY_OPTION_MAX = 0xFFFFFFFFull;
inline constexpr uint64_t MAX_STEPS_OPTION_MAX = UINT64_MAX / 4;
inline constexpr uint64_t TIMEOUT_OPTION_MAX = 1000000000ull;

// A whole decimal number from 0 to max, digits only; false otherwise.
inline bool parse_number(const char* s, uint64_t max, uint64_t& out) {
    if (!s || !*s) return false;
    uint64_t v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v > max) return false;
    }
    out = v;
    return true;
}

}  // namespace revive::run
