// The ends of the process that unwind to the entry point, which restores the
// terminal, writes the final screen and returns the exit code. The platform
// ends a run itself (the key script used up, the time limit in a key wait,
// the emergency exit); the engine's ends (core/errors.h) throw the same type.
#pragma once

namespace revive::platform {

struct program_end {
    int exit_code;
    const char* message = nullptr;  // revive's complaint for standard error
    int fatal_error = 0;            // message number 30000 + N of a fatal error N (0: none)
};

// The emergency exit from the keyboard (Ctrl-\ or Ctrl-C three times within
// a second in the terminal); 128 + SIGINT, as a shell reports an interrupt.
inline constexpr int EMERGENCY_EXIT_CODE = 130;

// The --timeout limit: ends the program with exit code 5.
[[noreturn]] inline void time_limit_reached() { throw program_end{5, "revive: time limit reached"}; }

}  // namespace revive::platform
