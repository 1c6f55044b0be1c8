/*
 * Reads the current run's operands by distance down from the shared stack's top.
 */
#include "core/registers.h"

#include "core/errors.h"
#include "core/layer.h"

namespace revive::machine {

uint32_t operand_view::depth() const { return e.m.sp - e.m.run_base_sp; }

uint32_t operand_view::top(uint32_t k) const {
    if (k >= depth()) run::fatal_error(e, 2);
    // With sp 5, k 0 reads stack[4].
    return e.m.stack[e.m.sp - 1 - k];
}

}  // namespace revive::machine
