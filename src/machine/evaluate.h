// Evaluation of a text value as an expression (the 0xC2 dot reference): the
// expression compiler's code run by the machine, so it sits in this layer.
#pragma once
#include "core/layers.h"
#include "machine/code_machine.h"
#include "core/value.h"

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
void expr_init(machine_layer& e);

// Evaluates the text of a TEXT or NOTE variable's value: "." forms, null
// handling, quoting, compilation and a sub-run; falls back to the text
// itself. Returns the value to push (in the temporary area or a constant).
values::vref evaluate_text_value(machine_layer& e, values::vref text);

}  // namespace revive::expr

namespace revive::machine {

// Hands the text evaluation to the variable instructions below
// (core_layer::up).
void install_upcalls(machine_layer& e);

}  // namespace revive::machine
