// The rules of numeric results that every road through the arithmetic and
// comparison operators shares: the operators themselves, the dispatch loop's
// fast paths and translated statements (machine/translate.cpp). Results that
// arithmetic cannot produce are null; these routines say which.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/value.h"

namespace revive::values {

// Comparison outcomes; a mask of them selects the comparison (1..6).
inline constexpr int ORDER_EQUAL = 1, ORDER_LESS = 2, ORDER_GREATER = 4;
inline constexpr int MASK_NE = 6;

template <typename N>
inline int order_of(N l, N r) {
    return l < r ? ORDER_LESS : (r < l ? ORDER_GREATER : ORDER_EQUAL);
}

// A comparison with a null operand: two nulls are equal, a null and a value
// differ and are in no order.
inline bool null_comparison(int mask, bool left_null, bool right_null) {
    if (left_null && right_null) return (mask & ORDER_EQUAL) != 0;
    return mask == MASK_NE;
}

// An INTEGER result within the type's range (otherwise null).
inline bool integer_in_range(int32_t v) { return v >= -999999999 && v <= 999999999; }

// INTEGER sum or difference, wrapping like the 32-bit machine; false: null.
inline bool integer_sum(uint32_t a, uint32_t b, bool subtract, int32_t& out) {
    out = int32_t(subtract ? a - b : a + b);
    return integer_in_range(out);
}

// INTEGER product that stays INTEGER (magnitude below 10^9); false when the
// product becomes a DOUBLE instead.
inline bool integer_product(int32_t a, int32_t b, int32_t& out) {
    const int64_t p = int64_t(a) * b;
    if (p <= -1000000000 || p >= 1000000000) return false;
    out = int32_t(p);
    return true;
}

// CURRENCY: four signed groups of four decimal digits, lowest first. An
// amount is at most 16 digits, so sums of amounts are exact in 64 bits; a
// result of 10^16 units or more is a carry out of the top group.
inline constexpr int64_t CURRENCY_LIMIT = 10000000000000000LL;

inline int64_t currency_units(const uint8_t* p) {
    int16_t g[4];
    std::memcpy(g, p, 8);
    return int64_t(g[0]) + int64_t(g[1]) * 10000 + int64_t(g[2]) * 100000000 + int64_t(g[3]) * 1000000000000LL;
}

// The groups of u units; false (null) when u is out of range.
inline bool currency_groups(int64_t u, uint8_t out[8]) {
    if (u >= CURRENCY_LIMIT || u <= -CURRENCY_LIMIT) return false;
    const bool negative = u < 0;
    uint64_t a = uint64_t(negative ? -u : u);
    int16_t g[4];
    for (auto& x : g) {
        const int v = int(a % 10000);
        x = int16_t(negative ? -v : v);
        a /= 10000;
    }
    std::memcpy(out, g, 8);
    return true;
}

// DOUBLE results pass guard_double (value.h): failures are null.

// The order of two floating values under the comparison tolerance
// (operators.cpp: it reads the settings).
int double_order(values_layer& e, double l, double r);

}  // namespace revive::values
