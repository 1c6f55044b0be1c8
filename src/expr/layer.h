// The expression compiler's part of the engine.
#pragma once
#include "expr/expr.h"
#include "functions/layer.h"

namespace revive {

struct expr_layer : functions_layer {
    expr::compiler_state cs;
};

}  // namespace revive
