// The screen device: where the console's video memory is shown. Headless,
// the memory is the whole screen; on a terminal it is drawn there (see
// platform/terminal.h). The device also carries the bell and the transcript
// of rows that scroll off the top.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace revive::platform {

struct host;  // platform/host.h

inline constexpr int SCREEN_ROWS = 25, SCREEN_COLS = 80;

// The console's video memory and hardware cursor, which devices read.
struct screen_view {
    const uint16_t* cells = nullptr;  // SCREEN_ROWS * SCREEN_COLS words
    const int16_t* hw_row = nullptr;
    const int16_t* hw_col = nullptr;
};

enum class device_kind { headless, terminal };

struct device_state {
    device_kind kind = device_kind::headless;
    screen_view view;
    uint32_t bells = 0;                // bells rung (headless rings are silent)
    std::FILE* transcript = nullptr;   // rows that scrolled off, as they left
};

// Headless device with no transcript.
void device_reset(host& e, const screen_view& view);
// The terminal device; false with a reason when the terminal cannot be used.
bool device_open_terminal(host& e, const screen_view& view, int esc_delay_ms, std::string& error);
// Ends the terminal (idempotent). With show_last, the last screen is left
// visible in the terminal.
void device_close(host& e, bool show_last);

bool device_open_transcript(host& e, const std::string& path, std::string& error);
// Appends one row that is leaving the top of the screen.
void device_row_leaving(host& e, const uint16_t* row);
// Appends the final screen and closes the transcript; false with the reason
// when any of its writes failed. True when there is no transcript.
bool device_finish_transcript(host& e, std::string& error);

void device_bell(host& e);
// Shows the video memory now (a terminal draws what changed).
void device_show(host& e);
// Periodic care: the terminal is redrawn and its keys are collected.
void device_upkeep(host& e);
// A display without colours (the monochrome adapter's case).
bool device_is_monochrome(host& e);

}  // namespace revive::platform
