// The ground of the engine's state: the platform's host, the machine memory,
// the registers, the static constants, the settings record, the errors and
// the message file; and the upcalls, through which the layers above lend a
// few services to the ones below.
#pragma once
#include <cstdint>

#include "core/errors.h"
#include "core/layers.h"
#include "core/memory.h"
#include "core/messages.h"
#include "core/registers.h"
#include "core/settings.h"
#include "core/value.h"
#include "platform/host.h"

namespace revive {

// Calls that go up, installed when the engine is built (run/engine.cpp);
// none lies on a hot path. A layer below calls them only through this
// table, so that it needs no include of the layer that answers.
struct upcalls {
    // Message n on the console, in the fatal form when fatal (console).
    void (*show_message)(core_layer& e, bool fatal, int n) = nullptr;
    // The value of a text as an expression: compiled and run in a sub-run
    // (0xC2 on a text variable; machine).
    values::vref (*evaluate_text)(core_layer& e, values::vref text) = nullptr;
};

struct core_layer : platform::host {
    machine::machine_memory mem;
    machine::machine_state m;
    values::static_constants constants;
    settings::settings_record current;
    run::error_state errors;
    run::message_state msg;
    upcalls up;
    // Called at the end of every tick period of the dispatch loop; the
    // console sets it to the terminal's upkeep.
    machine::tick_fn tick_hook = nullptr;
};

}  // namespace revive
