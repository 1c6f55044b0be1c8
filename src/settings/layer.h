// The settings instructions keep no state of their own: the settings record
// is part of the ground (core/settings.h). The layer exists so that SET and
// error control may use the console.
#pragma once
#include "console/layer.h"
#include "settings/set.h"

namespace revive {

struct settings_layer : console_layer {};

}  // namespace revive
