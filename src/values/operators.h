// Operators, comparisons, tests and the conversion matrices. Each routine
// takes its operands (left first) and returns the result value; operands are
// released as specified. Type errors record 2179 and abort the run.
#pragma once
#include "core/layers.h"
#include <cstdint>

#include "formats/formats.h"
#include "core/value.h"

namespace revive::values {

// The conversion matrices, indexed [source type][target type], 0..8.
extern const formats::convert_fn CONVERT[9][9];
extern const formats::convert_fn CONVERT_LENIENT[9][9];
// Returns the cell routine's result; a missing cell gives 0 and does nothing.
int16_t convert_value(values_layer& e, uint16_t from, uint16_t to, const uint8_t* src, uint8_t* dst, int16_t param);

vref op_add(values_layer& e, vref l, vref r);
vref op_subtract(values_layer& e, vref l, vref r);
// Selector 0 multiply, 1 divide, 2 power, 3 percent.
vref op_arith(values_layer& e, int selector, vref l, vref r);
vref op_join_blank(values_layer& e, vref l, vref r);
// The result type of op_add (op 0), op_subtract (1) and op_arith's multiply
// (2) and divide (3) for operands of the data types l and r: 0 where the
// operator raises a type error, TEXT for a concatenation.
uint16_t arith_result_type(int op, uint16_t l, uint16_t r);
vref op_negate(values_layer& e, vref v);
// Mask 1..6, +8 for the lenient form.
vref op_compare(values_layer& e, int mask, vref l, vref r);
bool compare_values(values_layer& e, int mask, bool strict, vref l, vref r);
// Selector 0 contains, 1 does not contain.
vref op_contains(values_layer& e, int selector, vref l, vref r);
// Selector 0 in range, 1 not in range.
vref op_in_range(values_layer& e, int selector, vref v, vref low, vref high);
vref op_null_test(values_layer& e, int selector, vref v);
vref op_row_test(values_layer& e, int mask, vref v);
vref op_member(values_layer& e, int selector, uint8_t list, vref v);
vref text_to_expected(values_layer& e, vref text, uint8_t expected);
vref text_to_guessed(values_layer& e, vref text);

bool power_of(double x, double y, double& result);

// Numeric helpers shared by operators and functions.
double to_double(values_layer& e, vref v);
// v itself when CURRENCY, else the conversion into buf (8 bytes).
const uint8_t* to_currency(values_layer& e, vref v, uint8_t* buf);

// 1 when the text matches the wildcard pattern under the settings
// (values/pattern.cpp).
inline constexpr int MAX_PATTERN_SEGMENTS = 64;
int match_pattern(values_layer& e, const char* text, const char* pattern, uint16_t text_length, uint16_t pattern_length);

// Working space of the operators.
struct operator_state {
    // The pattern of a contains test: the right text between two wildcards.
    char pattern[0x10000 + 8];
};

}  // namespace revive::values
