// The console's part of the engine: the screen model and the keyboard state.
#pragma once
#include "console/console.h"
#include "expr/layer.h"

namespace revive {

struct console_layer : expr_layer {
    console::screen_state screen;
    console::console_state con;
};

}  // namespace revive
