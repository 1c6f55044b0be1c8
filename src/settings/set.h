// The SET instruction and the error-control instruction. Operands come from
// the current run's operand stack.
#pragma once
#include "core/layers.h"
#include <cstdint>

namespace revive::settings {

void set_instruction(settings_layer& e, uint8_t selector);
void error_control_instruction(settings_layer& e, uint8_t selector);

// Scrambles a password the way a SET operand carries it (for the assembler).
void scramble_password(const char* plain, char out[9]);

}  // namespace revive::settings
