// The browser's terminal: takes the place of the curses terminal in the
// WebAssembly build. The page draws the video memory itself (web_screen),
// keys come from the page (web_key, web_keys, web_break), and the run yields
// to the browser's event loop every few milliseconds so that a page with an
// application that never waits for a key stays responsive. Waiting for a key
// suspends the run (Asyncify) until the page delivers one.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/dump.h"
#include "platform/keyboard.h"
#include "platform/keyscript.h"
#include "platform/terminal.h"
#include "run/cli.h"
#include "platform/host.h"
#include "core/errors.h"

using namespace revive;

namespace {

constexpr int RING_SIZE = 256;      // keys the page may type ahead
constexpr double SLICE_MS = 10.0;   // longest stretch without yielding to the page
constexpr int TICK_CALLS = 64;      // keyboard looks between clock readings
constexpr size_t KEY_LOG_SIZE = 4096;

struct web_terminal {
    bool open = false;
    platform::host* owner = nullptr;  // the engine whose run has the terminal
    platform::screen_view view;
    uint16_t ring[RING_SIZE];
    int ring_head = 0, ring_count = 0;
    bool waiting = false;
    uint32_t breaks = 0;
    bool stop = false;          // the page's Stop control
    double slice_start = 0;
    uint32_t bells = 0;
    std::vector<uint16_t> key_log;  // every key the application took, in order
    std::string text;               // the last screen dump handed to the page
    // The last screen of a run that has ended (its engine is gone).
    uint16_t last_cells[platform::SCREEN_ROWS * platform::SCREEN_COLS] = {};
    int16_t last_row = 0, last_col = 0;
};
web_terminal T;

// The message with which a stopped run ends (the page shows it).
const char* const STOPPED = "revive: stopped";

}  // namespace

#ifdef REVIVE_WEB_JSPI
// Imports from the page (web/web_library.js) that return promises; the page
// wraps them for JavaScript promise integration, which suspends the run's
// WebAssembly stack until they resolve.
extern "C" {
// Resolves at the page's next turn of the event loop.
void web_yield_to_page();
// Resolves when the page delivers a key, a Ctrl-Break or Stop, or after ms
// milliseconds (0: no limit).
void web_wait_for_page(int ms);
}
#else
// The same through Asyncify, for browsers without promise integration.
EM_ASYNC_JS(void, web_yield_to_page, (), {
    await Module.reviveYield();
});
EM_ASYNC_JS(void, web_wait_for_page, (int ms), {
    await Module.reviveWaitKey(ms);
});
#endif

EM_JS(void, web_status, (int waiting), {
    if (Module.reviveStatus) Module.reviveStatus(waiting);
});

namespace {

void end_if_stopped() {
    if (T.stop) throw run::program_end{130, STOPPED};
}

void yield_now() {
    web_yield_to_page();
    T.slice_start = emscripten_get_now();
    end_if_stopped();
}

void push_key(uint16_t code) {
    if (T.ring_count == RING_SIZE) return;
    T.ring[(T.ring_head + T.ring_count) % RING_SIZE] = code;
    ++T.ring_count;
    const bool waited = T.waiting;
    T.waiting = false;
    if (T.owner) platform::keyboard_terminal_arrival(*T.owner, code, false, waited);
}

void raise_break() {
    const bool waited = T.waiting;
    T.waiting = false;
    if (!T.owner) return;
    platform::keyboard_terminal_arrival(*T.owner, 0, true, waited);
    ++T.breaks;
    if (T.owner->kbd.break_flag) *T.owner->kbd.break_flag = 1;
}

}  // namespace

namespace revive::platform {

bool terminal_open(host& e, const screen_view& view, int, std::string&) {
    T.open = true;
    T.owner = &e;
    T.view = view;
    T.ring_head = T.ring_count = 0;
    T.waiting = false;
    T.stop = false;
    T.key_log.clear();
    T.slice_start = emscripten_get_now();
    return true;
}

void terminal_close(bool) {
    if (T.open && T.view.cells) {
        std::copy(T.view.cells, T.view.cells + platform::SCREEN_ROWS * platform::SCREEN_COLS, T.last_cells);
        T.last_row = *T.view.hw_row;
        T.last_col = *T.view.hw_col;
        T.view = {T.last_cells, &T.last_row, &T.last_col};
    }
    T.open = false;
    T.owner = nullptr;
}
// The page's screen needs no restoring after a stuck run.
void terminal_restore_now() {}
bool terminal_is_open() { return T.open; }
bool terminal_is_monochrome() { return false; }
void terminal_show() {}
void terminal_bell() { ++T.bells; }

void terminal_tick_slow(host&) {
    terminal_tick_countdown = TICK_CALLS;
    if (!T.open) return;
    if (T.stop || emscripten_get_now() - T.slice_start >= SLICE_MS) yield_now();
}

bool terminal_peek(uint16_t& word) {
    if (T.ring_count == 0) return false;
    word = T.ring[T.ring_head];
    return true;
}

void terminal_drop() {
    if (T.ring_count == 0) return;
    if (T.key_log.size() < KEY_LOG_SIZE) T.key_log.push_back(T.ring[T.ring_head]);
    T.ring_head = (T.ring_head + 1) % RING_SIZE;
    --T.ring_count;
}

void terminal_discard_keys() { T.ring_head = T.ring_count = 0; }
int terminal_key_count() { return T.ring_count; }

bool terminal_wait(host&, int64_t deadline_ns) {
    if (!T.open) return false;
    const uint32_t breaks = T.breaks;
    T.waiting = true;
    web_status(1);
    while (T.ring_count == 0 && T.breaks == breaks && !T.stop) {
        int ms = 0;
        if (deadline_ns) {
            const int64_t left = deadline_ns - monotonic_ns();
            if (left <= 0) break;
            ms = int(left / 1'000'000) + 1;
        }
        web_wait_for_page(ms);
    }
    T.waiting = false;
    web_status(0);
    T.slice_start = emscripten_get_now();
    end_if_stopped();
    return T.breaks != breaks;
}

int32_t terminal_key_code(int) { return -1; }

}  // namespace revive::platform

// The page's side.
extern "C" {

// Runs the command line (argv as the native program takes it, arguments
// separated by the unit separator 0x1F) and returns the exit code.
EMSCRIPTEN_KEEPALIVE int web_main(const char* joined) {
    std::vector<std::string> parts(1, "revive");
    std::string cur;
    for (const char* p = joined; *p; ++p) {
        if (*p == '\x1f') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    parts.push_back(cur);
    std::vector<char*> argv;
    for (auto& s : parts) argv.push_back(s.data());
    argv.push_back(nullptr);
    T.stop = false;
    return revive::run::revive_main(int(parts.size()), argv.data());
}

// The 2,000 cells of video memory (character low, attribute high), or NULL
// before the console is open.
EMSCRIPTEN_KEEPALIVE const uint16_t* web_screen() { return T.view.cells; }

// The hardware cursor as row * 256 + column (-1 before the console is open).
EMSCRIPTEN_KEEPALIVE int web_cursor() {
    if (!T.view.hw_row || !T.view.hw_col) return -1;
    return *T.view.hw_row * 256 + *T.view.hw_col;
}

// One key from the page (PC key code); false when the run is not taking keys.
EMSCRIPTEN_KEEPALIVE int web_key(int code) {
    if (!T.open) return 0;
    push_key(uint16_t(code));
    return 1;
}

// Keys in key-script notation ({Break} raises the break flag; {Ahead} marks
// are moot: every key is typed into the buffer). 0 and nothing queued when
// the script does not parse.
EMSCRIPTEN_KEEPALIVE int web_keys(const char* script) {
    std::vector<platform::key_item> items;
    std::string error;
    if (!T.open || !platform::parse_key_script(script, items, error)) return 0;
    for (const auto& item : items) {
        if (item.is_break) raise_break();
        else push_key(item.word);
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE void web_break() {
    if (T.open) raise_break();
}

// Ends the run at its next yield or wait.
EMSCRIPTEN_KEEPALIVE void web_stop() { T.stop = true; }

// The screen dump (the command line's text format), valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* web_screen_text() {
    if (!T.view.cells) return "";
    T.text = platform::dump_text(T.view.cells);
    return T.text.c_str();
}

// The keys the application has taken, oldest first (for tests).
EMSCRIPTEN_KEEPALIVE const uint16_t* web_key_log() { return T.key_log.data(); }
EMSCRIPTEN_KEEPALIVE int web_key_log_size() { return int(T.key_log.size()); }

}  // extern "C"
