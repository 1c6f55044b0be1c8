// Console state shared between its own files.
#pragma once

namespace revive::console {

// Forgets the half-delivered extended key of the character reads.
void reset_key_state();

}  // namespace revive::console
