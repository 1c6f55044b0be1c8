// The date and time service: the local wall-clock time of the host, or a
// frozen moment that every reading answers (for reproducible runs).
#pragma once
#include <cstdint>


namespace revive::platform {

struct host;  // platform/host.h

// The monotonic clock in nanoseconds (for time limits; never goes back).
int64_t monotonic_ns();

struct clock_moment {
    int year, month, day;       // year 1..9999, month 1..12, day 1..31
    int hour, minute, second;   // 0..23, 0..59, 0..59
};

struct clock_state {
    bool frozen = false;
    clock_moment frozen_moment{};
};

// The current local moment (the frozen one when set).
clock_moment clock_now(host& e);

// Freezes the clock at "YYYY-MM-DDTHH:MM:SS". Returns false, leaving the
// clock as it was, when the text is malformed or names an impossible moment.
bool set_frozen_clock(host& e, const char* iso);


}  // namespace revive::platform
