// Run-time errors, fatal errors and the ways the program ends. Errors leave
// by one road: abort_run throws run_abort to the innermost sub-run; every end
// of the program throws program_end to the entry point, which restores the
// terminal, writes the final screen and returns the exit code.
#pragma once
#include "run/engine_fwd.h"
#include <cstdint>

namespace revive::run {

struct run_abort {};
// The emergency exit from the keyboard (Ctrl-\ or Ctrl-C three times within
// a second in the terminal); 128 + SIGINT, as a shell reports an interrupt.
inline constexpr int EMERGENCY_EXIT_CODE = 130;
struct program_end {
    int exit_code;
    const char* message = nullptr;  // the engine's complaint for standard error
    int fatal_error = 0;            // N of a fatal error N, reported on standard error
};

// Pending and last run-time error (reported by the statement checkpoint).
struct error_state {
    uint16_t error_code = 0;
    uint16_t last_error = 0;
};

template <class E>
inline void set_error_code(E& e, uint16_t n) {
    e.errors.error_code = n;
}

// Abandons the innermost sub-run.
[[noreturn]] void abort_run(engine& e);
// Run-time error 2179: an operand of the wrong type. Records it and abandons
// the statement (abort_run).
[[noreturn]] void type_error(engine& e);
// Shows message 30000 + n in the fatal form and ends with exit code 1.
[[noreturn]] void fatal_error(engine& e, int n);
// Restores the machine and ends the program with the exit code.
[[noreturn]] void terminate(engine& e, int exit_code);
[[noreturn]] void normal_end(engine& e);
// The --timeout limit: ends the program with exit code 5.
[[noreturn]] void time_limit_reached();

}  // namespace revive::run
