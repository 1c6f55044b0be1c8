// The terminal device: the 80 x 25 screen drawn on a real terminal through
// ncursesw, code page 437 shown as Unicode glyphs, attributes as the 16 PC
// colours (8 with bold for bright where the terminal has no more; the blink
// bit is not shown), PC keys decoded by the key table (platform/
// key_decoder.h), Ctrl-C as Ctrl-Break, Ctrl-\ and Ctrl-C thrice as the
// emergency exit. The terminal is restored on every way out:
// close, exit, fatal signals (which are then raised again).
#pragma once
#include <cstdint>
#include <string>

#include "platform/screen_device.h"

namespace revive::platform {

struct host;  // platform/host.h

bool terminal_open(host& e, const screen_view& view, int esc_delay_ms, std::string& error);
// Idempotent; with show_last the last screen is printed to the terminal's
// normal screen after curses ends, so that it stays visible.
void terminal_close(bool show_last);
bool terminal_is_open();
// The last resort before the process ends at once (from any thread): ends
// curses so that the terminal is usable again, nothing more.
void terminal_restore_now();
bool terminal_is_monochrome();

// Draws what changed and puts the cursor where the engine has it.
void terminal_show();
void terminal_bell();

// Cheap periodic care: every few calls the coarse monotonic clock is read,
// and at most about once a millisecond the terminal is asked for keys; the
// screen is redrawn at most about 50 times a second.
inline int terminal_tick_countdown = 1;
void terminal_tick_slow(host& e);
inline void terminal_tick(host& e) {
    if (--terminal_tick_countdown <= 0) terminal_tick_slow(e);
}

// The terminal's keyboard buffer. Each keystroke put there and each Ctrl-C
// is reported to keyboard_terminal_arrival (platform/keyboard.h).
bool terminal_peek(uint16_t& word);
void terminal_drop();
void terminal_discard_keys();
int terminal_key_count();
// Blocks until a key is buffered or a Ctrl-Break comes (then true), or
// until deadline_ns on the monotonic clock passes (0: no deadline).
bool terminal_wait(host& e, int64_t deadline_ns = 0);

}  // namespace revive::platform
