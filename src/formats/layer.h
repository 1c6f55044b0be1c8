// The formats' part of the engine: the calendar working fields.
#pragma once
#include "core/layer.h"
#include "formats/formats.h"

namespace revive {

struct formats_layer : core_layer {
    formats::calendar_fields cal;
    formats::date_steps date_template_steps;
};

}  // namespace revive
