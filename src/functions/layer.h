// The built-in functions' part of the engine.
#pragma once
#include "functions/function_table.h"
#include "values/layer.h"

namespace revive {

struct functions_layer : values_layer {
    functions::function_state fn;
};

}  // namespace revive
