// What the platform keeps for one engine: its keyboard buffer, its screen
// device and its clock. The engine holds one host (the lowest part of its
// state); platform routines take it and know nothing else of the engine.
#pragma once
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen_device.h"

namespace revive::platform {

struct host {
    keyboard_state kbd;
    device_state device;
    clock_state clock;
};

}  // namespace revive::platform
