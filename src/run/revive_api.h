// include/revive.h for C++ code of this project. C++ cannot have a type and
// a namespace of one name at the same scope, and the interface's handle type
// `revive` would clash with namespace revive; here the handle is called
// revive_handle. The functions, their C linkage and their symbols are the
// same. (Programs outside the project include revive.h itself.)
#pragma once
#define revive revive_handle
#include "revive.h"
#undef revive

namespace revive {
struct engine;
namespace run {
// The engine a handle holds, for the project's own hosts that reach past the
// interface (the browser page types keys ahead into its keyboard buffer).
engine& handle_engine(revive_handle& r);
}  // namespace run
}  // namespace revive
