// Evaluation of a text value as an expression (the 0xC2 dot reference).
#pragma once
#include "run/engine_fwd.h"
#include "machine/code_machine.h"
#include "values/value.h"

namespace revive::expr {

// Longest text taken from the value.
inline constexpr int EVAL_TEXT_LIMIT = 1600;

struct eval_state {
    machine::addr buffers[machine::MAX_CALL_DEPTH + 1] = {};
    const uint8_t* memory = nullptr;  // the memory the buffers were carved from
    char text[EVAL_TEXT_LIMIT + 1];
    char dot_text[EVAL_TEXT_LIMIT + 1];
    // Room for the text in quotes, every quote doubled.
    char source[2 * EVAL_TEXT_LIMIT + 3];
};

// Carves the compilation buffers (one per call level) from machine memory.
// Called by the engine set-up after the memory exists; evaluation also
// carves them on first use when this was not done.
void expr_init(engine& e);

// Evaluates the text of a TEXT or NOTE variable's value: "." forms, null
// handling, quoting, compilation and a sub-run; falls back to the text
// itself. Returns the value to push (in the temporary area or a constant).
values::vref evaluate_text_value(engine& e, values::vref text);

}  // namespace revive::expr
