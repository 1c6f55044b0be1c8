#include "run/errors.h"

#include "run/messages.h"
#include "settings/set.h"
#include "settings/settings.h"

namespace revive::run {

void fatal_error(int n) {
    settings::current.error_messages_on = 1;
    settings::current.messages_on = 1;
    show_message(true, 30000 + n);
    settings::ems_release();
    throw program_end{1, nullptr, n};
}

void terminate(int exit_code) {
    settings::ems_release();
    throw program_end{exit_code};
}

void normal_end() { terminate(0); }

void time_limit_reached() { throw program_end{5, "revive: time limit reached"}; }

}  // namespace revive::run
