#include "core/errors.h"

#include "core/layer.h"
#include "core/settings.h"

namespace revive::run {

void abort_run(core_layer& e) {
    if (e.m.sub_run_depth > 0) throw run_abort{};
    throw statement_skip{};
}

void fatal_error(core_layer& e, int n) {
    e.current.error_messages_on = 1;
    e.current.messages_on = 1;
    if (e.up.show_message) e.up.show_message(e, true, 30000 + n);
    settings::ems_release(e);
    throw program_end{1, nullptr, 30000 + n};
}

void terminate(core_layer& e, int exit_code) {
    settings::ems_release(e);
    throw program_end{exit_code};
}

void normal_end(core_layer& e) { terminate(e, 0); }

void type_error(core_layer& e) {
    set_error_code(e, 2179);
    abort_run(e);
}

}  // namespace revive::run
