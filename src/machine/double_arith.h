// The DOUBLE road of the four operators for INTEGER and DOUBLE operands, as
// the dispatch loop's handlers run it and the converting assignments repeat
// it: one copy, so that the two cannot give different results.
#pragma once
#include <cstring>

#include "machine/layer.h"
#include "core/memory.h"
#include "values/numeric_rules.h"
#include "values/temp_area.h"

namespace revive::machine {

// The value of an INTEGER or DOUBLE operand as a DOUBLE.
inline double number_of(machine_layer& e, values::vref v) {
    if (values::type_of(e, v) == values::INTEGER) return double(int32_t(rd32(e, v)));
    double d;
    std::memcpy(&d, at(e, v), 8);
    return d;
}

// operation: 0 add, 1 subtract, 2 multiply, 3 divide. Both operands are
// released; a null operand, a zero divisor or a result the DOUBLE guard
// refuses gives the null DOUBLE. save runs before the temporary area could
// overflow.
template <class F>
inline values::vref double_arith(machine_layer& e, int operation, values::vref l, values::vref r, F&& save) {
    const bool null = rd32(e, l) == values::NULL_MARK || rd32(e, r) == values::NULL_MARK;
    const double a = number_of(e, l), b = number_of(e, r);
    values::temp_release(e, r);
    values::temp_release(e, l);
    if (null) return e.constants.null_of[values::DOUBLE];
    double x;
    switch (operation) {
        case 0: x = a + b; break;
        case 1: x = a - b; break;
        case 2: x = a * b; break;
        default:
            if (b == 0) return e.constants.null_of[values::DOUBLE];
            x = a / b;
            break;
    }
    if (!values::guard_double(x)) return e.constants.null_of[values::DOUBLE];
    return values::make_double_inline(e, x, save);
}

}  // namespace revive::machine
