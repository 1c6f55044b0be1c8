// The engine's state by layer, each struct adding the part of one layer of
// src/ to the one below (docs/architecture.md). A function takes the struct
// of its own layer, so it reaches its state and the state below; a
// reference to the engine converts to any of them. The complete types are
// the layer.h of each folder; run/engine.h is the whole engine.
#pragma once

namespace revive {
namespace platform {
struct host;
}
struct core_layer;
struct formats_layer;
struct values_layer;
struct functions_layer;
struct expr_layer;
struct console_layer;
struct settings_layer;
struct machine_layer;
struct engine;
}  // namespace revive
