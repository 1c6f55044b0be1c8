// Operators, comparisons, tests and the conversion matrices. Each routine
// takes its operands (left first) and returns the result value; operands are
// released as specified. Type errors record 2179 and abort the run.
#pragma once
#include "run/engine_fwd.h"
#include <cstdint>

#include "formats/formats.h"
#include "values/value.h"

namespace revive::values {

// The conversion matrices, indexed [source type][target type], 0..8.
extern const formats::convert_fn CONVERT[9][9];
extern const formats::convert_fn CONVERT_LENIENT[9][9];
// Returns the cell routine's result; a missing cell gives 0 and does nothing.
int16_t convert_value(engine& e, uint16_t from, uint16_t to, const uint8_t* src, uint8_t* dst, int16_t param);

vref op_add(engine& e, vref l, vref r);
vref op_subtract(engine& e, vref l, vref r);
// Selector 0 multiply, 1 divide, 2 power, 3 percent.
vref op_arith(engine& e, int selector, vref l, vref r);
vref op_join_blank(engine& e, vref l, vref r);
vref op_negate(engine& e, vref v);
// Mask 1..6, +8 for the lenient form.
vref op_compare(engine& e, int mask, vref l, vref r);
bool compare_values(engine& e, int mask, bool strict, vref l, vref r);
// Selector 0 contains, 1 does not contain.
vref op_contains(engine& e, int selector, vref l, vref r);
// Selector 0 in range, 1 not in range.
vref op_in_range(engine& e, int selector, vref v, vref low, vref high);
vref op_null_test(engine& e, int selector, vref v);
vref op_row_test(engine& e, int mask, vref v);
vref op_member(engine& e, int selector, uint8_t list, vref v);
vref text_to_expected(engine& e, vref text, uint8_t expected);
vref text_to_guessed(engine& e, vref text);

bool power_of(double x, double y, double& result);

// Working space of the operators.
struct operator_state {
    // A joined text: it always exists, so the join never runs out of room
    // before the result is built.
    char join_buffer[MAX_TEXT + 8];
    // The pattern of a contains test: the right text between two wildcards.
    char pattern[0x10000 + 8];
};

}  // namespace revive::values
