// The SET instruction and the error-control instruction. Operands come from
// the current run's operand stack.
#pragma once
#include <cstdint>

namespace revive::settings {

void set_instruction(uint8_t selector);
void error_control_instruction(uint8_t selector);
void ems_claim();
void ems_release();

// Scrambles a password the way a SET operand carries it (for the assembler).
void scramble_password(const char* plain, char out[9]);

}  // namespace revive::settings
