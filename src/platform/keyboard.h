// The keyboard layer: one keyboard buffer fed by the key script (headless
// runs, or the first keys of a terminal run) and by the terminal. The console
// reads it through three operations, the counterparts of the PC keyboard
// services: a non-blocking look at the first waiting keystroke, its removal,
// and a blocking wait.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/keyscript.h"

namespace revive::platform {

struct host;  // platform/host.h


// The file of --record-keys and what has gone into it.
struct key_recording {
    std::FILE* file = nullptr;
    int column = 0;              // bytes on the file's current line
    size_t script_written = 0;   // script items written so far
    std::string failure;         // why a write or the close failed ("" when none did)
};

struct keyboard_state {
    key_script script;
    bool use_terminal = false;
    key_recording rec;
    // A keystroke or a Ctrl-Break has been taken from the keyboard since the
    // start (a Ctrl-Break typed ahead after that cannot be replayed as one).
    bool keys_taken = false;
    // Raised (set to 1) by a Ctrl-Break from any source; the console owns it.
    volatile int* break_flag = nullptr;
    // Kept true while a keystroke may be in the buffer (false: keyboard_peek
    // would find none), so that the console's checks at every statement cost
    // a load and a branch; the console owns it. The terminal is looked at by
    // the periodic upkeep, which raises it when keys came.
    bool* keys_flag = nullptr;
};

// No sources, empty buffer.
void keyboard_reset(host& e);
// Installs a key script; false with a message when it does not parse.
bool keyboard_set_script(host& e, const std::string& text, std::string& error);
// More keys at the end of the key script (a host's queue).
void keyboard_append(host& e, const std::vector<key_item>& items);
// The terminal takes over once the key script (if any) is used up.
void keyboard_use_terminal(host& e, bool on);

// The first waiting keystroke (scan code high, character low), not removed.
// Cheap: a terminal is asked at most about once a millisecond.
bool keyboard_peek(host& e, uint16_t& word);
void keyboard_drop(host& e);

// The application waits for a key with an empty buffer: returns once a
// keystroke is in the buffer or a Ctrl-Break arrived (then true). A headless
// run whose key script is used up ends the program with exit code 3; a wait
// at the terminal that reaches deadline_ns (monotonic clock, 0: none) ends
// it with exit code 5.
bool keyboard_wait(host& e, int64_t deadline_ns = 0);

// The terminal reports a keystroke it has just buffered, or a Ctrl-Break
// (is_break; reported before the break flag is raised). waited: the
// application was waiting for it with an empty buffer.
void keyboard_terminal_arrival(host& e, uint16_t word, bool is_break, bool waited);

// Recording: from now on every keystroke and Ctrl-Break that arrives is
// appended to the file in the notation of key scripts, timed so that the
// file replays the session as a key script. False with a reason when the
// file cannot be written.
bool keyboard_record(host& e, const std::string& path, std::string& error);
// Ends the recording and closes the file; idempotent.
void keyboard_record_end(host& e);
// False with the reason when a write of the last recording (or its close)
// failed.
bool keyboard_record_failure(host& e, std::string& reason);

}  // namespace revive::platform
