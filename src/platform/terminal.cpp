#include "platform/terminal.h"

#include "platform/host.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dump.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/ends.h"

namespace revive::platform {

namespace {

constexpr int RING_SIZE = 64;
constexpr int64_t POLL_NS = 1'000'000;   // keys at most every millisecond
constexpr int64_t DRAW_NS = 20'000'000;  // redraw at most 50 times a second
constexpr int TICK_CALLS = 16;           // calls between clock readings
constexpr int WAIT_MS = 100;             // a blocking wait wakes this often
// The emergency exit: Ctrl-\ once, or Ctrl-C this many times within
// EMERGENCY_NS; no application can catch it.
constexpr int EMERGENCY_CTRL_C = 3;
constexpr int64_t EMERGENCY_NS = 1'000'000'000;

enum class colour_mode { sixteen, eight, mono };

struct terminal_state {
    bool open = false;
    SCREEN* scr = nullptr;
    screen_view view;
    // What the terminal shows, to draw only what changed.
    uint16_t shadow[SCREEN_ROWS * SCREEN_COLS] = {};
    int16_t shown_hw_row = -1, shown_hw_col = -1;
    bool full_redraw = true;
    bool too_small = false;
    int origin_row = 0, origin_col = 0;
    int cursor_visibility = -1;
    colour_mode colours = colour_mode::mono;
    attr_t attr_of[256] = {};
    short pair_of[256] = {};
    wchar_t glyph_of[256] = {};
    key_family keys = key_family::xterm;  // whose meaning ambiguous key sequences take
    int esc_delay_ms = 25;                // how long a lone Esc waits for the rest of a sequence
    bool backspace_sends_del = true;   // the Backspace key sends 0x7F
    bool has_normal_screen = false;    // the terminal restores its own screen at the end
    uint16_t ring[RING_SIZE] = {};
    int ring_head = 0, ring_count = 0;
    bool waiting = false;  // in terminal_wait, and nothing has come yet
    int64_t last_poll = 0, last_draw = 0;
    uint32_t breaks = 0;
    int64_t ctrl_c_at[EMERGENCY_CTRL_C - 1] = {};  // the latest Ctrl-Cs before this one, newest first
    struct sigaction saved[NSIG];
    bool replaced[NSIG] = {};  // saved[sig] holds the action to put back
    // The break flag of the engine that has the terminal (raised by SIGINT).
    volatile int* break_flag = nullptr;
    bool exit_registered = false;  // the terminal is restored at exit too
};
terminal_state T;

// Ctrl-Breaks raised by SIGINT, counted so that a wait can tell.
volatile sig_atomic_t signal_breaks = 0;
volatile sig_atomic_t curses_running = 0;

// Every signal whose default action ends the process and that can be caught
// (SIGKILL cannot; the real-time signals are added at start). The terminal is
// restored before the signal does what it would have done.
const int RESTORING_SIGNALS[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                 SIGABRT, SIGTRAP, SIGSYS,    SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                 SIGPROF, SIGXCPU, SIGXFSZ,   SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT};

// Calls f(signal) for each restoring signal.
template <typename F>
void for_each_restoring_signal(F f) {
    for (int sig : RESTORING_SIGNALS) f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < NSIG; ++sig) f(sig);
}

int64_t coarse_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void on_break_signal(int) {
    signal_breaks = signal_breaks + 1;
    if (T.break_flag) *T.break_flag = 1;
}

// Ends curses and lets the signal do what it would have done.
void on_fatal_signal(int sig) {
    if (curses_running) {
        curses_running = 0;
        endwin();
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Before curses starts (which catches some of them itself, and would end
// with exit code 1): the actions to put back at the end. A signal the parent
// set to be ignored stays ignored.
void save_signals() {
    for_each_restoring_signal([](int sig) {
        T.replaced[sig] = sigaction(sig, nullptr, &T.saved[sig]) == 0 &&
                          ((T.saved[sig].sa_flags & SA_SIGINFO) || T.saved[sig].sa_handler != SIG_IGN);
    });
}

void install_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal_signal;
    for_each_restoring_signal([&](int sig) {
        if (T.replaced[sig]) sigaction(sig, &sa, nullptr);
    });
    sa.sa_handler = on_break_signal;
    sa.sa_flags = 0;  // a blocking key read wakes up for it
    sigaction(SIGINT, &sa, &T.saved[SIGINT]);
}

void restore_signals() {
    for_each_restoring_signal([](int sig) {
        if (T.replaced[sig]) sigaction(sig, &T.saved[sig], nullptr);
        T.replaced[sig] = false;
    });
    sigaction(SIGINT, &T.saved[SIGINT], nullptr);
}

bool codeset_is_utf8() {
    const char* cs = nl_langinfo(CODESET);
    return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// Only the character classification follows the locale; the engine's
// number and date texts never do.
bool choose_locale() {
    if (std::setlocale(LC_CTYPE, "") && codeset_is_utf8()) return true;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") && codeset_is_utf8()) return true;
    std::setlocale(LC_CTYPE, "C");
    return false;
}

short curses_colour(int pc) { return short(pc < 8 ? ANSI_OF_PC[pc] : 8 + ANSI_OF_PC[pc - 8]); }

void setup_colours() {
    T.colours = colour_mode::mono;
    if (has_colors() && start_color() == OK) {
        if (COLORS >= 16 && COLOR_PAIRS >= 129) T.colours = colour_mode::sixteen;
        else if (COLORS >= 8 && COLOR_PAIRS >= 65) T.colours = colour_mode::eight;
    }
    for (int a = 0; a < 256; ++a) {
        const int fg = a & 0x0F, bg = (a >> 4) & 0x07;
        switch (T.colours) {
            case colour_mode::sixteen: {
                const short pair = short(1 + fg + 16 * bg);
                if (a < 128) init_pair(pair, curses_colour(fg), curses_colour(bg));
                T.pair_of[a] = pair;
                T.attr_of[a] = A_NORMAL;
                break;
            }
            case colour_mode::eight: {
                const short pair = short(1 + (fg & 7) + 8 * bg);
                if (a < 128 && fg < 8) init_pair(pair, curses_colour(fg), curses_colour(bg));
                T.pair_of[a] = pair;
                T.attr_of[a] = fg >= 8 ? A_BOLD : A_NORMAL;
                break;
            }
            case colour_mode::mono:
                T.pair_of[a] = 0;
                T.attr_of[a] = (fg >= 8 ? A_BOLD : A_NORMAL) | (bg != 0 ? A_REVERSE : A_NORMAL);
                break;
        }
    }
}

void setup_glyphs(bool utf8) {
    for (int c = 0; c < 256; ++c) {
        wchar_t g = wchar_t(CP437_UNICODE[c]);
        if (g >= 0x80 && (!utf8 || wcwidth(g) != 1)) g = L'?';
        T.glyph_of[c] = g;
    }
}

// Key sequences are decoded from their bytes by the key table
// (platform/key_decoder.h), the same whatever TERM says: curses' own
// decoding is switched off for every key but the resize notice. Curses
// still puts the keypad into application mode (and back at the end).
void setup_keys() {
    for (int code = KEY_MIN; code < KEY_MAX + 1024; ++code)
        if (code != KEY_RESIZE) keyok(code, FALSE);
    T.keys = key_family_of_term(std::getenv("TERM"));
    const char* kbs = tigetstr("kbs");
    T.backspace_sends_del = !(kbs && kbs != reinterpret_cast<char*>(-1) && std::strcmp(kbs, "\b") == 0);
    const char* rmcup = tigetstr("rmcup");
    T.has_normal_screen = rmcup && rmcup != reinterpret_cast<char*>(-1) && *rmcup;
}

void set_cursor_visibility(int v) {
    if (T.cursor_visibility == v) return;
    curs_set(v);
    T.cursor_visibility = v;
}

void draw_too_small() {
    werase(stdscr);
    char text[200];
    std::snprintf(text, sizeof text,
                  "revive needs a terminal of at least 80 x 25 characters; this one is %d x %d. "
                  "Please make it larger.",
                  COLS, LINES);
    const int width = COLS > 0 ? COLS : 1;
    const int n = int(std::strlen(text));
    for (int row = 0, at = 0; at < n && row < LINES; ++row, at += width)
        mvwaddnstr(stdscr, row, 0, text + at, width);
    set_cursor_visibility(0);
    wnoutrefresh(stdscr);
    doupdate();
}

void put_cell(int r, int c, uint16_t cell) {
    const uint8_t ch = uint8_t(cell & 0xFF), a = uint8_t(cell >> 8);
    wchar_t wc[2] = {T.glyph_of[ch], 0};
    cchar_t cc;
    setcchar(&cc, wc, T.attr_of[a], T.pair_of[a], nullptr);
    mvwadd_wch(stdscr, T.origin_row + r, T.origin_col + c, &cc);
}

void draw(bool force) {
    if (!T.open) return;
    const uint16_t* cells = T.view.cells;
    if (LINES < SCREEN_ROWS || COLS < SCREEN_COLS) {
        if (!T.too_small || force) draw_too_small();
        T.too_small = true;
        return;
    }
    if (T.too_small) {
        T.too_small = false;
        T.full_redraw = true;
    }
    const int16_t hw_row = *T.view.hw_row, hw_col = *T.view.hw_col;
    if (!T.full_redraw && !force && hw_row == T.shown_hw_row && hw_col == T.shown_hw_col &&
        std::memcmp(cells, T.shadow, sizeof T.shadow) == 0)
        return;
    if (T.full_redraw) {
        werase(stdscr);
        T.origin_row = (LINES - SCREEN_ROWS) / 2;
        T.origin_col = (COLS - SCREEN_COLS) / 2;
    }
    for (int i = 0; i < SCREEN_ROWS * SCREEN_COLS; ++i) {
        if (T.full_redraw || cells[i] != T.shadow[i]) {
            put_cell(i / SCREEN_COLS, i % SCREEN_COLS, cells[i]);
            T.shadow[i] = cells[i];
        }
    }
    T.full_redraw = false;
    T.shown_hw_row = hw_row;
    T.shown_hw_col = hw_col;
    if (hw_row >= 0 && hw_row < SCREEN_ROWS && hw_col >= 0 && hw_col < SCREEN_COLS) {
        wmove(stdscr, T.origin_row + hw_row, T.origin_col + hw_col);
        set_cursor_visibility(1);
    } else {
        set_cursor_visibility(0);
    }
    wnoutrefresh(stdscr);
    doupdate();
    T.last_draw = coarse_now();
}

void push_key(host& e, uint16_t code) {
    if (T.too_small) return;  // keys for a screen nobody can see are not taken
    if (T.ring_count == RING_SIZE) {
        beep();
        return;
    }
    T.ring[(T.ring_head + T.ring_count) % RING_SIZE] = code;
    ++T.ring_count;
    const bool waited = T.waiting;
    T.waiting = false;
    keyboard_terminal_arrival(e, code, false, waited);
}

void raise_break(host& e) {
    const bool waited = T.waiting;
    T.waiting = false;
    keyboard_terminal_arrival(e, 0, true, waited);
    ++T.breaks;
    if (e.kbd.break_flag) *e.kbd.break_flag = 1;
}

// The run ends at once; the entry point restores the terminal and says so.
[[noreturn]] void emergency_exit(const char* how) { throw program_end{EMERGENCY_EXIT_CODE, how}; }

// Ctrl-C is Ctrl-Break, unless it is the last of EMERGENCY_CTRL_C within
// EMERGENCY_NS.
void take_ctrl_c(host& e) {
    const int64_t now = coarse_now();
    if (T.ctrl_c_at[EMERGENCY_CTRL_C - 2] != 0 && now - T.ctrl_c_at[EMERGENCY_CTRL_C - 2] < EMERGENCY_NS)
        emergency_exit("revive: ended from the keyboard (Ctrl-C three times)");
    for (int i = EMERGENCY_CTRL_C - 2; i > 0; --i) T.ctrl_c_at[i] = T.ctrl_c_at[i - 1];
    T.ctrl_c_at[0] = now;
    raise_break(e);
}

// One character typed at the terminal. Of 0x08 and 0x7F, the one the
// Backspace key sends is Backspace and the other Ctrl-Backspace.
void take_char(host& e, wint_t ch) {
    switch (ch) {
        case 0: return;  // Ctrl-Space: no PC key
        case 3: take_ctrl_c(e); return;
        case 0x1C: emergency_exit("revive: ended from the keyboard (Ctrl-\\)");
        case 8: push_key(e, T.backspace_sends_del ? 0x0E7F : 0x0E08); return;
        case 9: push_key(e, 0x0F09); return;
        case 10: push_key(e, 0x1C0A); return;
        case 13: push_key(e, 0x1C0D); return;
        case 27: push_key(e, 0x011B); return;
        case 32: push_key(e, 0x3920); return;
        case 127: push_key(e, T.backspace_sends_del ? 0x0E08 : 0x0E7F); return;
        default: break;
    }
    if (ch < 0x80) {
        push_key(e, uint16_t(ch));
        return;
    }
    const int pc = cp437_from_unicode(char32_t(ch));
    if (pc > 0) push_key(e, uint16_t(pc));
}

void take_input(host& e, int rc, wint_t ch);

// An Esc from the terminal: the bytes that came with it (or within the Esc
// delay) are decoded as one key; what is left over is typed after it.
void take_escape(host& e) {
    char seq[KEY_SEQUENCE_MAX + 1] = {0x1B};
    int n = 1;
    int pending_rc = ERR;
    wint_t pending = 0;
    key_decoded d;
    for (;;) {
        d = decode_key_sequence(std::string_view(seq, size_t(n)), T.keys, false);
        if (d.length > 0) break;
        wint_t next;
        wtimeout(stdscr, T.esc_delay_ms);
        const int rc = wget_wch(stdscr, &next);
        if (rc == OK && next < 0x80 && n < KEY_SEQUENCE_MAX) {
            seq[n++] = char(next);
            continue;
        }
        // Nothing more came, or something that belongs to no sequence.
        pending_rc = rc;
        pending = next;
        d = decode_key_sequence(std::string_view(seq, size_t(n)), T.keys, true);
        break;
    }
    if (d.code >= 0) push_key(e, uint16_t(d.code));
    for (int i = d.length; i < n; ++i) take_input(e, OK, wint_t(static_cast<unsigned char>(seq[i])));
    if (pending_rc != ERR) take_input(e, pending_rc, pending);
}

void take_input(host& e, int rc, wint_t ch) {
    if (rc == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
            T.full_redraw = true;
            clearok(curscr, TRUE);
            draw(true);
        }
        return;
    }
    if (ch == 27) take_escape(e);
    else take_char(e, ch);
}

void poll_input(host& e) {
    wtimeout(stdscr, 0);
    wint_t ch;
    int rc;
    while ((rc = wget_wch(stdscr, &ch)) != ERR) take_input(e, rc, ch);
}

}  // namespace

bool terminal_open(host& e, const screen_view& view, int esc_delay_ms, std::string& error) {
    if (!T.exit_registered) {
        std::atexit([] { terminal_close(true); });
        T.exit_registered = true;
    }
    T.break_flag = e.kbd.break_flag;
    if (T.open) return true;
    if (!isatty(0) || !isatty(1)) {
        error = "the terminal console needs a terminal on standard input and output (use --headless)";
        return false;
    }
    // A terminal that cannot place the cursor (TERM=dumb, a printer-like
    // line) would show the screen as garbage on one line: refused before
    // curses writes anything.
    int setup_error = 0;
    if (setupterm(nullptr, 1, &setup_error) != OK) {
        const char* term = std::getenv("TERM");
        error = std::string("the terminal type TERM=") + (term ? term : "") +
                " is unknown here; set TERM to the terminal's real type, or run with --headless";
        return false;
    }
    {
        const char* cup = tigetstr("cup");
        const bool addressable = cup && cup != reinterpret_cast<char*>(-1) && *cup;
        del_curterm(cur_term);
        if (!addressable) {
            const char* term = std::getenv("TERM");
            error = std::string("this terminal (TERM=") + (term ? term : "") +
                    ") cannot place the cursor; run with --headless, or set TERM to the terminal's real type";
            return false;
        }
    }
    const bool utf8 = choose_locale();
    save_signals();
    T.scr = newterm(nullptr, stdout, stdin);
    if (!T.scr) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot use the terminal (TERM=") + (term ? term : "") + ")";
        return false;
    }
    set_term(T.scr);
    curses_running = 1;
    T.open = true;
    T.view = view;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    T.esc_delay_ms = esc_delay_ms < 0 ? 0 : esc_delay_ms;
    set_escdelay(T.esc_delay_ms);
    setup_colours();
    setup_glyphs(utf8);
    setup_keys();
    T.cursor_visibility = -1;
    T.full_redraw = true;
    T.too_small = false;
    T.ring_head = T.ring_count = 0;
    T.last_poll = T.last_draw = 0;
    for (int64_t& at : T.ctrl_c_at) at = 0;
    install_signals();
    draw(true);
    return true;
}

void terminal_close(bool show_last) {
    if (!T.open) return;
    T.open = false;
    restore_signals();
    T.break_flag = nullptr;
    if (curses_running) {
        curses_running = 0;
        set_cursor_visibility(1);
        endwin();
    }
    if (show_last && T.has_normal_screen && T.view.cells) {
        // Rows below the last one that shows something are left out, so the
        // shell's prompt follows the picture.
        std::string picture = dump_ansi(T.view.cells);
        while (picture.size() >= 2 && picture[picture.size() - 1] == '\n' && picture[picture.size() - 2] == '\n')
            picture.pop_back();
        std::fwrite(picture.data(), 1, picture.size(), stdout);
        std::fflush(stdout);
    }
    delscreen(T.scr);
    T.scr = nullptr;
}

bool terminal_is_open() { return T.open; }

void terminal_restore_now() {
    if (curses_running) {
        curses_running = 0;
        endwin();
    }
}
bool terminal_is_monochrome() { return T.open && T.colours == colour_mode::mono; }

void terminal_show() { draw(false); }

void terminal_bell() {
    if (T.open) beep();
}

void terminal_tick_slow(host& e) {
    terminal_tick_countdown = TICK_CALLS;
    if (!T.open) return;
    const int64_t now = coarse_now();
    if (now - T.last_poll >= POLL_NS) {
        T.last_poll = now;
        poll_input(e);
    }
    if (now - T.last_draw >= DRAW_NS) {
        T.last_draw = now;
        draw(false);
    }
}

bool terminal_peek(uint16_t& word) {
    if (T.ring_count == 0) return false;
    word = T.ring[T.ring_head];
    return true;
}

void terminal_drop() {
    if (T.ring_count == 0) return;
    T.ring_head = (T.ring_head + 1) % RING_SIZE;
    --T.ring_count;
}

void terminal_discard_keys() { T.ring_head = T.ring_count = 0; }

int terminal_key_count() { return T.ring_count; }

bool terminal_wait(host& e, int64_t deadline_ns) {
    if (!T.open) return false;
    const uint32_t breaks = T.breaks;
    const sig_atomic_t signalled = signal_breaks;
    T.waiting = true;
    draw(false);
    while (T.ring_count == 0) {
        if (T.breaks != breaks || signal_breaks != signalled) break;
        int wait_ms = WAIT_MS;
        if (deadline_ns) {
            const int64_t left = deadline_ns - monotonic_ns();
            if (left <= 0) break;
            if (left < int64_t(WAIT_MS) * 1'000'000) wait_ms = int(left / 1'000'000) + 1;
        }
        wtimeout(stdscr, wait_ms);
        wint_t ch;
        const int rc = wget_wch(stdscr, &ch);
        if (rc != ERR) take_input(e, rc, ch);
    }
    T.waiting = false;
    return T.breaks != breaks || signal_breaks != signalled;
}

}  // namespace revive::platform
