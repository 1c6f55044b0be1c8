// The rules of numeric results that every road through the arithmetic and
// comparison operators shares: the operators themselves, the dispatch loop's
// fast paths and translated statements (machine/translate.cpp). Results that
// arithmetic cannot produce are null; these routines say which.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/settings.h"
#include "core/value.h"

namespace revive::values {

// Comparison outcomes; a mask of them selects the comparison (1..6).
inline constexpr int ORDER_EQUAL = 1, ORDER_LESS = 2, ORDER_GREATER = 4;
inline constexpr int MASK_NE = 6;

template <typename N>
[[gnu::always_inline]] inline int order_of(N l, N r) {
    return l < r ? ORDER_LESS : (r < l ? ORDER_GREATER : ORDER_EQUAL);
}

// A comparison with a null operand: two nulls are equal, a null and a value
// differ and are in no order.
[[gnu::always_inline]] inline bool null_comparison(int mask, bool left_null, bool right_null) {
    if (left_null && right_null) return (mask & ORDER_EQUAL) != 0;
    return mask == MASK_NE;
}

// An INTEGER result within the type's range (otherwise null).
[[gnu::always_inline]] inline bool integer_in_range(int32_t v) { return v >= -999999999 && v <= 999999999; }

// INTEGER sum or difference, wrapping like the 32-bit machine; false: null.
[[gnu::always_inline]] inline bool integer_sum(uint32_t a, uint32_t b, bool subtract, int32_t& out) {
    out = int32_t(subtract ? a - b : a + b);
    return integer_in_range(out);
}

// INTEGER product that stays INTEGER (magnitude below 10^9); false when the
// product becomes a DOUBLE instead.
[[gnu::always_inline]] inline bool integer_product(int32_t a, int32_t b, int32_t& out) {
    const int64_t p = int64_t(a) * b;
    if (p <= -1000000000 || p >= 1000000000) return false;
    out = int32_t(p);
    return true;
}

// CURRENCY: four signed groups of four decimal digits, lowest first. An
// amount is at most 16 digits, so sums of amounts are exact in 64 bits; a
// result of 10^16 units or more is a carry out of the top group.
inline constexpr int64_t CURRENCY_LIMIT = 10000000000000000LL;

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

// Groups of 16 bits side by side in one word: each between 0 and 9999 when
// CURRENCY_DIGIT_LANES & (x | x + CURRENCY_LANE_BIAS) is 0.
inline constexpr uint64_t CURRENCY_LANE_BIAS = 0x58F058F058F058F0ULL;  // 32768 - 10000 in each
inline constexpr uint64_t CURRENCY_DIGIT_LANES = 0x8000800080008000ULL;

// The sum or difference of two CURRENCY amounts (their eight data bytes, not
// null) as groups; false (null) when it is out of range. Two amounts whose
// groups are all between 0 and 9999 (every amount the groups rule makes of
// a non-negative number) are added group by group with decimal carries;
// the rest go through units.
[[gnu::always_inline]] inline bool currency_sum(uint64_t a, uint64_t b, bool subtract, uint64_t& out) {
    if (!subtract && ((a | b | (a + CURRENCY_LANE_BIAS) | (b + CURRENCY_LANE_BIAS)) & CURRENCY_DIGIT_LANES) == 0) {
        // Each group of the sum is at most 19998; a carry can ripple on.
        uint64_t s = a + b;
        for (;;) {
            const uint64_t carry = ((s + CURRENCY_LANE_BIAS) & CURRENCY_DIGIT_LANES) >> 15;
            if (carry == 0) break;
            if (carry >> 48) return false;  // 10^16 units or more
            s = s - carry * 10000 + (carry << 16);
        }
        out = s;
        return true;
    }
    const int64_t x = currency_units(reinterpret_cast<const uint8_t*>(&a)),
                  y = currency_units(reinterpret_cast<const uint8_t*>(&b));
    uint8_t g[8];
    if (!currency_groups(subtract ? x - y : x + y, g)) return false;
    std::memcpy(&out, g, 8);
    return true;
}

// The order of two CURRENCY amounts (their eight data bytes, not null).
// Amounts whose groups are all between 0 and 9999 are in the order of their
// words, the top group in the top bits; the rest in the order of their
// units.
[[gnu::always_inline]] inline int currency_order(uint64_t a, uint64_t b) {
    if (((a | b | (a + CURRENCY_LANE_BIAS) | (b + CURRENCY_LANE_BIAS)) & CURRENCY_DIGIT_LANES) == 0)
        return order_of(a, b);
    return order_of(currency_units(reinterpret_cast<const uint8_t*>(&a)),
                    currency_units(reinterpret_cast<const uint8_t*>(&b)));
}

// DOUBLE results pass guard_double (core/value.h): failures are null.

// The order of a floating difference under the comparison tolerance.
[[gnu::always_inline]] inline int difference_order(const settings::settings_record& s, long double diff) {
    if (!s.compare_tolerance_zero && std::fabs(diff) <= (long double)s.compare_tolerance) return ORDER_EQUAL;
    return diff > 0 ? ORDER_GREATER : (diff < 0 ? ORDER_LESS : ORDER_EQUAL);
}

// The order of two DOUBLE values: their lowest mantissa bits do not count.
[[gnu::always_inline]] inline int double_order(const settings::settings_record& s, double l, double r) {
    uint64_t a, b;
    std::memcpy(&a, &l, 8);
    std::memcpy(&b, &r, 8);
    a &= ~uint64_t(1);
    b &= ~uint64_t(1);
    std::memcpy(&l, &a, 8);
    std::memcpy(&r, &b, 8);
    // Without a tolerance the outcome is the sign of the difference, which
    // the values' own order gives (a NaN is in no order: equal).
    if (s.compare_tolerance_zero) return order_of(l, r);
    return difference_order(s, (long double)l - (long double)r);
}

}  // namespace revive::values
