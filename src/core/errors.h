// Run-time errors, fatal errors and the ways the program ends. Errors leave
// by one road: abort_run throws run_abort to the innermost sub-run; every end
// of the program throws program_end to the entry point, which restores the
// terminal, writes the final screen and returns the exit code.
#pragma once
#include <cstdint>

#include "core/layers.h"
#include "platform/ends.h"

namespace revive::run {

struct run_abort {};
// Thrown by abort_run when no sub-run is active: the current statement is
// abandoned and execution resumes at the run's next statement checkpoint.
struct statement_skip {};
// The ends of the program are the platform's (platform/ends.h).
using platform::EMERGENCY_EXIT_CODE;
using platform::program_end;
using platform::time_limit_reached;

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
[[noreturn]] void abort_run(core_layer& e);
// Run-time error 2179: an operand of the wrong type. Records it and abandons
// the statement (abort_run).
[[noreturn]] void type_error(core_layer& e);
// Shows message 30000 + n in the fatal form and ends with exit code 1.
[[noreturn]] void fatal_error(core_layer& e, int n);
// Restores the machine and ends the program with the exit code.
[[noreturn]] void terminate(core_layer& e, int exit_code);
[[noreturn]] void normal_end(core_layer& e);

}  // namespace revive::run
