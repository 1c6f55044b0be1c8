// src/run/revive_api.h: the interface next to namespace revive in one
// translation unit, the handle named revive_handle.
#include "run/revive_api.h"

#include <type_traits>

namespace revive {
inline int project_code() { return 0; }
}  // namespace revive

static_assert(std::is_same_v<decltype(&revive_open), revive_handle* (*)()>);

int revive_header_shim_check() { return revive::project_code() + REVIVE_OK; }
