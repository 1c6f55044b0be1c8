// Console state shared between its own files.
#pragma once
#include "core/layers.h"

namespace revive::console {

// Forgets the half-delivered extended key of the character reads.
void reset_key_state(console_layer& e);

}  // namespace revive::console
