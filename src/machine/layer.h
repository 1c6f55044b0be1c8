// The machine's part of the engine: the module directory and arena, module
// calls, traces, the translated statements and the expression buffers of the
// text evaluation.
#pragma once
#include "machine/code_machine.h"
#include "machine/evaluate.h"
#include "machine/modules.h"
#include "machine/translate.h"
#include "settings/layer.h"

namespace revive {

struct machine_layer : settings_layer {
    machine::module_directory directory;
    machine::module_arena arena;
    machine::module_state modules;
    machine::trace_state trace;
    machine::translation_state translation;
    expr::eval_state ev;
};

}  // namespace revive
