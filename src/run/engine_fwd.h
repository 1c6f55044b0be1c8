// The engine: one object holding the whole state of one run (machine,
// memory, values, variables, modules, settings, console, keyboard, clock,
// messages, trace, limits). Functions that touch that state take it first,
// as `engine& e`; the complete type is run/engine.h.
#pragma once

namespace revive {
struct engine;
}
