// Operators, comparisons, tests and the conversion matrices. Each routine
// takes its operands (left first) and returns the result value; operands are
// released as specified. Type errors record 2179 and abort the run.
#pragma once
#include <cstdint>

#include "formats/formats.h"
#include "values/value.h"

namespace revive::values {

// The conversion matrices, indexed [source type][target type], 0..8.
extern const formats::convert_fn CONVERT[9][9];
extern const formats::convert_fn CONVERT_LENIENT[9][9];
// Returns the cell routine's result; a missing cell gives 0 and does nothing.
int16_t convert_value(uint16_t from, uint16_t to, const uint8_t* src, uint8_t* dst, int16_t param);

vref op_add(vref l, vref r);
vref op_subtract(vref l, vref r);
// Selector 0 multiply, 1 divide, 2 power, 3 percent.
vref op_arith(int selector, vref l, vref r);
vref op_join_blank(vref l, vref r);
vref op_negate(vref v);
// Mask 1..6, +8 for the lenient form.
vref op_compare(int mask, vref l, vref r);
bool compare_values(int mask, bool strict, vref l, vref r);
// Selector 0 contains, 1 does not contain.
vref op_contains(int selector, vref l, vref r);
// Selector 0 in range, 1 not in range.
vref op_in_range(int selector, vref v, vref low, vref high);
vref op_null_test(int selector, vref v);
vref op_row_test(int mask, vref v);
vref op_member(int selector, uint8_t list, vref v);
vref text_to_expected(vref text, uint8_t expected);
vref text_to_guessed(vref text);

bool power_of(double x, double y, double& result);

}  // namespace revive::values
