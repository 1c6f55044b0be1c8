// What the platform keeps for one engine: its keyboard buffer, its screen
// device, its clock and the slices a host runs it in. The engine holds one
// host (the lowest part of its state); platform routines take it and know
// nothing else of the engine.
#pragma once
#include "platform/clock.h"
#include "platform/coroutine.h"
#include "platform/keyboard.h"
#include "platform/screen_device.h"

namespace revive::platform {

struct host {
    keyboard_state kbd;
    device_state device;
    clock_state clock;
    slice_state slice;
};

}  // namespace revive::platform
