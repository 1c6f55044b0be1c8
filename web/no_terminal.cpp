// The browser build has no terminal: the page runs every application
// through the embedding interface, which feeds the keys itself and reads
// the screen from video memory (web/web_api.cpp). This stands in for the
// curses terminal (src/platform/terminal.cpp) so that the engine links; a
// run never opens it.
#include <cstdint>
#include <string>

#include "platform/terminal.h"

namespace revive::platform {

bool terminal_open(host&, const screen_view&, int, std::string& error) {
    error = "the browser has no terminal";
    return false;
}
void terminal_close(bool) {}
bool terminal_is_open() { return false; }
void terminal_restore_now() {}
bool terminal_is_monochrome() { return false; }
void terminal_show() {}
void terminal_bell() {}
void terminal_tick_slow(host&) { terminal_tick_countdown = 1 << 30; }
bool terminal_peek(uint16_t&) { return false; }
void terminal_drop() {}
void terminal_discard_keys() {}
int terminal_key_count() { return 0; }
bool terminal_wait(host&, int64_t) { return false; }

}  // namespace revive::platform
