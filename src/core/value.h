// Values: a 16-bit type code immediately followed by the data, referenced by
// the machine address of the data (the type word lies in the two bytes before
// it). This header holds the type codes, the null rules and the static
// constants; the temporary area that builds new values is values/temp_area.h.
#pragma once
#include "core/layers.h"
#include <cstdint>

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
bool is_null(core_layer& e, vref v);
inline bool is_null_data(const uint8_t* p) { return machine::get32(p) == NULL_MARK; }
// Fatal error 1 unless 1 <= t <= 8.
void check_type_code(core_layer& e, uint16_t t);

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

// Clears the lowest mantissa bit; false for infinities and the indefinite NaN.
bool guard_double(double& x);


template <class E>
inline int32_t get_int(E& e, vref v) {
    return int32_t(machine::rd32(e, v));
}
double get_double(core_layer& e, vref v);
float get_real(core_layer& e, vref v);

}  // namespace revive::values
