// The keyboard layer: one keyboard buffer fed by the key script (headless
// runs, or the first keys of a terminal run) and by the terminal. The console
// reads it through three operations, the counterparts of the PC keyboard
// services: a non-blocking look at the first waiting keystroke, its removal,
// and a blocking wait.
#pragma once
#include <cstdint>
#include <string>

namespace revive::platform {

// Raised (set to 1) by a Ctrl-Break from any source; the console owns it.
inline volatile int* break_flag = nullptr;

// No sources, empty buffer.
void keyboard_reset();
// Installs a key script; false with a message when it does not parse.
bool keyboard_set_script(const std::string& text, std::string& error);
// The terminal takes over once the key script (if any) is used up.
void keyboard_use_terminal(bool on);

// The first waiting keystroke (scan code high, character low), not removed.
// Cheap: a terminal is asked at most about once a millisecond.
bool keyboard_peek(uint16_t& word);
void keyboard_drop();

// The application waits for a key with an empty buffer: returns once a
// keystroke is in the buffer or a Ctrl-Break arrived (then true). A headless
// run whose key script is used up ends the program with exit code 3.
bool keyboard_wait();

}  // namespace revive::platform
