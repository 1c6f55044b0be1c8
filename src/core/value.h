// Values: a 16-bit type code immediately followed by the data, referenced by
// the machine address of the data (the type word lies in the two bytes before
// it). This header holds the type codes, the null rules and the static
// constants; the temporary area that builds new values is values/temp_area.h.
#pragma once
#include "core/layers.h"
#include <cstdint>
#include <cstring>

#include "core/memory.h"

namespace revive::values {

using machine::addr;
using vref = machine::addr;  // address of a value's data

enum type_code : uint16_t {
    TYPE_NONE = 0,
    INTEGER = 1,
    REAL = 2,
    TEXT = 3,
    DATE = 4,
    TIME = 5,
    CURRENCY = 6,
    DOUBLE = 7,
    NOTE = 8,
    BOOLEAN = 254,
    VALUE_LIST = 0xFFFF,
};

inline constexpr uint32_t NULL_MARK = 0x7FFFFFFF;
inline constexpr uint8_t EXPECT_NONE = 99;  // expected_type "none"
inline constexpr int MAX_TEXT = 4100;       // longest text an operator builds

// Storage size (type word included) by type code; 0 marks texts.
inline constexpr uint16_t STORAGE_SIZE[9] = {0, 6, 6, 0, 6, 6, 10, 10, 0};

template <class E>
inline uint16_t type_of(E& e, vref v) {
    return machine::rd16(e, v - 2);
}
template <class E>
inline const uint8_t* data_of(E& e, vref v) {
    return machine::at(e, v);
}
inline bool is_text_type(uint16_t t) { return t == TEXT || t == NOTE; }
inline bool is_numeric_type(uint16_t t) {
    return t == INTEGER || t == REAL || t == CURRENCY || t == DOUBLE;
}
inline bool is_data_type(uint16_t t) { return t >= 1 && t <= 8; }

// Text access: the data starts with the 16-bit length, the characters follow.
template <class E>
inline uint16_t text_length(E& e, vref v) {
    return machine::rd16(e, v);
}
template <class E>
inline const char* text_chars(E& e, vref v) {
    return reinterpret_cast<const char*>(machine::at(e, v + 2));
}

// Element k of the value list v: the reference it holds, masked into the
// memory. False when its value would lie at or past the module arena (or
// wrap below the memory's start), where the contents depend on the memory
// size: no data of an application can name a place there.
template <class E>
inline bool list_element(E& e, vref v, uint32_t k, vref& element) {
    const uint32_t r = machine::rd32(e, v + 2 + 4 * k);
    element = r & e.mem.mask;
    return !e.mem.sized_from || (r >= 2 && r < e.mem.sized_from);
}

// 4 or 8 for fixed types, the length word for texts.
uint16_t value_data_length(core_layer& e, vref v);
// The null test: NULL_MARK in the first four data bytes (characters for texts).
template <class E>
inline bool is_null(E& e, vref v) {
    const uint16_t t = type_of(e, v);
    return machine::rd32(e, is_text_type(t) ? v + 2 : v) == NULL_MARK;
}
inline bool is_null_data(const uint8_t* p) { return machine::get32(p) == NULL_MARK; }
// Fatal error 1 unless 1 <= t <= 8 (the test inline, the error out of line).
[[noreturn]] void bad_type_code(core_layer& e);
template <class E>
inline void check_type_code(E& e, uint16_t t) {
    if (uint16_t(t - 1) >= 8) [[unlikely]]
        bad_type_code(e);
}

// Static constants, set up by constants_init() in machine memory.
struct static_constants {
    vref null_of[9];  // null_constant, by type code 1..8
    vref zero_of[9];  // zero_constant, numeric types only (others 0)
    vref true_value, false_value;
    vref int_zero;    // the static INTEGER 0 of 0xD3
    vref pi;          // #PI
    vref date_holder, time_holder, rccode_holder, error_holder;
    vref pair_record; // two references, overwritten by 0xA7
};

void constants_init(core_layer& e);  // after machine::memory_init
template <class E>
inline vref null_constant(E& e, uint16_t t) {
    return is_data_type(t) ? e.constants.null_of[t] : e.constants.null_of[TEXT];
}
template <class E>
inline vref zero_constant(E& e, uint16_t t) {
    return t <= 8 ? e.constants.zero_of[t] : 0;
}

// The text-denotes-null test under the null_text setting.
bool text_is_null(core_layer& e, const char* s, uint16_t n);

// The guard of every DOUBLE result: false for infinities and NaNs (the
// machine masks every floating-point exception, so they only arise from
// failed arithmetic), which leaves x as it was; otherwise clears the lowest
// mantissa bit.
[[gnu::always_inline]] inline bool guard_double(double& x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    if ((bits & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL) return false;
    bits &= ~uint64_t(1);
    std::memcpy(&x, &bits, 8);
    return true;
}

// CURRENCY: four signed groups of four decimal digits, lowest first; the
// amount in units of the last decimal.
[[gnu::always_inline]] inline int64_t currency_units(const uint8_t* p) {
    int16_t g[4];
    std::memcpy(g, p, 8);
    return int64_t(g[0]) + int64_t(g[1]) * 10000 + int64_t(g[2]) * 100000000 + int64_t(g[3]) * 1000000000000LL;
}

// Powers of ten a DOUBLE holds exactly, by the currency-decimals setting
// (at most 23 count).
inline constexpr double DECIMAL_POWERS[24] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23};

// An amount of CURRENCY units as DOUBLE under the currency-decimals setting.
[[gnu::always_inline]] inline double currency_as_double(int64_t units, unsigned decimals) {
    double x = double(units) / DECIMAL_POWERS[decimals > 23 ? 23 : decimals];
    guard_double(x);
    return x;
}


template <class E>
inline int32_t get_int(E& e, vref v) {
    return int32_t(machine::rd32(e, v));
}
double get_double(core_layer& e, vref v);
float get_real(core_layer& e, vref v);

}  // namespace revive::values
