// Evaluation of a text value as an expression (the 0xC2 dot reference).
#pragma once
#include "values/value.h"

namespace revive::expr {

// Carves the compilation buffers (one per call level) from machine memory.
// Called by the engine set-up after the memory exists; evaluation also
// carves them on first use when this was not done.
void expr_init();

// Evaluates the text of a TEXT or NOTE variable's value: "." forms, null
// handling, quoting, compilation and a sub-run; falls back to the text
// itself. Returns the value to push (in the temporary area or a constant).
values::vref evaluate_text_value(values::vref text);

}  // namespace revive::expr
