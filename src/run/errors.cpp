/*
 * Turns each way a run can stop into an exception. A type error records its number and then
 * abandons the sub-run, while fatal and normal ends call ems_release before they throw
 * program_end.
 */
#include "run/errors.h"

#include "run/messages.h"
#include "settings/set.h"
#include "settings/settings.h"
#include "run/engine.h"

namespace revive::run {

void fatal_error(engine& e, int n) {
    e.current.error_messages_on = 1;
    e.current.messages_on = 1;
    show_message(e, true, 30000 + n);
    settings::ems_release(e);
    throw program_end{1, nullptr, n};
}

void terminate(engine& e, int exit_code) {
    settings::ems_release(e);
    throw program_end{exit_code};
}

void normal_end(engine& e) { terminate(e, 0); }

void type_error(engine& e) {
    set_error_code(e, 2179);
    abort_run(e);
}

void time_limit_reached() { throw program_end{5, "revive: time limit reached"}; }

}  // namespace revive::run
