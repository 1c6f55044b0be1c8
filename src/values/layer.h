// The values' part of the engine: the temporary area, the variable table and
// the operators' working space.
#pragma once
#include "formats/layer.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive {

struct values_layer : formats_layer {
    values::temp_state temp;
    values::table_state vt;
    values::operator_state ops;
};

}  // namespace revive
