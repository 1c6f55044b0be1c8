// Console state shared between its own files.
#pragma once
#include "run/engine_fwd.h"

namespace revive::console {

// Forgets the half-delivered extended key of the character reads.
void reset_key_state(engine& e);

}  // namespace revive::console
