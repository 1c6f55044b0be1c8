// The engine: every piece of state of one run, each part defined by its own
// subsystem. A fresh engine is a fresh run; several engines can live in one
// process (one thread at a time each). Only process singletons stay outside
// it: the terminal device with its signal flags, and the on-demand PNG
// loader of the screen dump.
#pragma once
#include <chrono>
#include <cstdint>

#include "console/console.h"
#include "expr/evaluate.h"
#include "expr/expr.h"
#include "formats/formats.h"
#include "functions/function_table.h"
#include "machine/code_machine.h"
#include "machine/memory.h"
#include "machine/modules.h"
#include "machine/translate.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen_device.h"
#include "run/engine_fwd.h"
#include "run/errors.h"
#include "run/messages.h"
#include "settings/settings.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "values/value.h"
#include "values/var_table.h"

namespace revive {

// Limits of a run that the dispatch loop's tick looks at.
struct limit_state {
    std::chrono::steady_clock::time_point deadline;
    bool have_deadline = false;
    machine::tick_fn chained_tick = nullptr;
};

struct engine {
    engine();
    ~engine();
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;

    // Machine: registers, operand stack, frames, memory, modules.
    machine::machine_memory mem;
    machine::machine_state m;
    machine::module_directory directory;
    machine::module_arena arena;
    machine::module_state modules;
    machine::trace_state trace;
    machine::translation_state translation;
    machine::tick_fn tick_hook = nullptr;
    // Values and variables.
    values::temp_state temp;
    values::static_constants constants;
    values::table_state vt;
    values::operator_state ops;
    // Settings and errors.
    settings::settings_record current;
    run::error_state errors;
    // Formats, functions, expressions.
    formats::calendar_fields cal;
    functions::function_state fn;
    expr::compiler_state cs;
    expr::eval_state ev;
    // Console, keyboard, screen device, clock, messages, limits.
    console::screen_state screen;
    console::console_state con;
    platform::keyboard_state kbd;
    platform::device_state device;
    platform::clock_state clock;
    run::message_state msg;
    limit_state limits;
};

}  // namespace revive


namespace revive::run {

using machine::addr;

struct engine_sizes {
    uint16_t value_cells = 128;
    uint16_t text_slots = 128;
    uint16_t text_heap = 3000;
    uint16_t temp_area = 4000;
    uint32_t arena_bytes = 0;  // module arena block: arena_size + 32 (0: none)
    uint32_t code_image_bytes = 0;  // code image of an application without a code file
};

// Machine memory, constants, temporary area, variable table, settings,
// machine registers and a blank headless screen, in that order. Returns false
// when the memory cannot be allocated.
bool engine_init(engine& e, const engine_sizes& sizes);

// For unit tests: engine_init with the reference sizes.
void engine_init_for_tests(engine& e);

}  // namespace revive::run
