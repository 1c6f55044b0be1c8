// include/revive.h for C++ code of this project. C++ cannot have a type and
// a namespace of one name at the same scope, and the interface's handle type
// `revive` would clash with namespace revive; here the handle is called
// revive_handle. The functions, their C linkage and their symbols are the
// same. (Programs outside the project include revive.h itself.)
#pragma once
#define revive revive_handle
#include "revive.h"
#undef revive
