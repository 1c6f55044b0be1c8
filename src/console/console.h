// The console: screen model, keyboard, line editor, display instruction and
// the interrupt and quit prompts. Output goes to the screen device (headless
// memory or a real terminal) behind src/platform/.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dump.h"
#include "core/layers.h"
#include "core/value.h"

namespace revive::console {

inline constexpr int ROWS = 25, COLS = 80;

struct screen_state {
    int16_t cursor_row = 0, cursor_col = 0;
    uint16_t text_attr = 7;
    uint16_t background_colour = 0;
    uint16_t video_segment = 0xB800;
    int16_t last_row = 24, last_col = 79;
    uint16_t snow_safe = 0;
    uint16_t cells[ROWS * COLS];  // character low byte, attribute high byte
    int16_t hw_row = 0, hw_col = 0;  // the hardware cursor
};

void screen_init(console_layer& e);
void put_char(console_layer& e, uint8_t ch);
void write_chars(console_layer& e, int count, const char* s);
void write_text(console_layer& e, const char* s);
void new_line(console_layer& e);
void line_advance(console_layer& e);
void set_cursor(console_layer& e, int row, int col);
void scroll_window_up(console_layer& e, int left, int top, int right, int bottom, int lines);
void clear_screen(console_layer& e);
void bell(console_layer& e);
void message_new_line(console_layer& e);
void message_text(console_layer& e, const char* s);

// Message n of the message file (in the fatal form when fatal), or its
// number when there is none; a run-time error's report.
void show_message(console_layer& e, bool fatal, int n);
inline void report_error(console_layer& e, int n) { show_message(e, false, n); }
// Hands the console's services to the layers below (core_layer::up).
void install_upcalls(console_layer& e);
// The screen row a value names (1-based): -1 and run-time error 561 when it
// lies off the screen.
int32_t value_to_screen_row(console_layer& e, values::vref v);

// Keyboard.
uint16_t read_raw_char(console_layer& e);
uint16_t read_key(console_layer& e);
// The first waiting keystroke (Esc for a pending Ctrl-Break), not removed;
// 0 when none.
uint16_t key_waiting_full(console_layer& e);
template <class E>
inline uint16_t key_waiting(E& e) {
    return e.con.input_may_wait || e.con.break_pending ? key_waiting_full(e) : 0;
}
void output_pause_check(console_layer& e);

// Line editor: returns the length of the text left of the cursor on Enter,
// 0 on Esc. The buffer holds at least 80 bytes.
int edit_line(console_layer& e, int row, int col, const char* prompt, char* buffer);

// Instructions (operands come from the current run's stack).
void display_instruction(console_layer& e, uint8_t selector);
void clear_rows_instruction(console_layer& e, uint8_t selector);
void clear_screen_instruction(console_layer& e);
void wait_key_instruction(console_layer& e);

int match_name(const char* text, const char* const* names, int count);
// A waiting keystroke (with escape checks on) brings the prompt that offers
// to stop; -1 when the answer asks for it.
int interrupt_check_full(console_layer& e);
template <class E>
inline int interrupt_check(E& e) {
    return e.con.input_may_wait || e.con.break_pending ? interrupt_check_full(e) : 0;
}
void quit_confirm(console_layer& e);

// Screen dump: 25 lines, trailing blanks stripped, code page 437 as UTF-8.
std::string screen_text(console_layer& e);

// The console of a run: headless (the screen in memory, keys from the key
// script) or a real terminal, with the final-screen and transcript files.
struct console_options {
    bool headless = true;
    std::string keys;
    bool have_keys = false;
    std::string screen_file;  // "-": standard output
    bool have_screen = false;
    std::string screen_format;  // text (default), ansi, html, png
    std::string transcript;     // rows scrolled off the top, then the final screen
    int esc_delay_ms = 25;
    std::string record_keys;  // every key that arrives, written there as a key script
};
// Sets up the screen device and the keyboard; false with a reason.
bool open_console(console_layer& e, const console_options& options, std::string& error);
// The same in two steps, for a host that queues the key script itself in
// between (the command line, through revive_keys): the screen, the keyboard
// and the key recording; then the transcript and the terminal.
bool open_console_keyboard(console_layer& e, const console_options& options, std::string& error);
bool open_console_devices(console_layer& e, const console_options& options, std::string& error);
// Restores the terminal; idempotent, safe from signal and exit paths. The
// last screen stays visible in the terminal.
void close_console(console_layer& e);
// Writes the final screen per --screen (or to standard output when
// headless), and finishes the transcript. False when the screen, the
// transcript or the recorded keys could not be written, each with one line
// on standard error naming the file and the reason.
bool write_final_screen(console_layer& e);
// Terminal care for long stretches without console calls: draws what
// changed and collects typed keys (cheap; meant for the dispatch loop's
// periodic tick).
void upkeep(console_layer& e);

// The console's state besides the screen.
struct console_state {
    // A Ctrl-Break is pending (raised by the keyboard layer).
    volatile int break_pending = 0;
    // True while a keystroke may be waiting (kept by the keyboard layer; a
    // terminal is looked at by the periodic upkeep). With it and
    // break_pending clear, the key checks made at every statement and loop
    // answer at once.
    bool input_may_wait = false;
    // The scan code still to be delivered after an extended key's 0.
    bool have_pending_scan = false;
    uint8_t pending_scan = 0;
    console_options opened;
    platform::dump_format format = platform::dump_format::text;
};

// A blank headless screen with no key script and no pending keys (the
// console of a new engine).
void open_headless(console_layer& e);
// Tests: installs a key script (syntax of --keys); false when it does not parse.
bool set_key_script(console_layer& e, const std::string& script);
// Bells rung so far (a headless bell makes no sound).
uint32_t bell_count(console_layer& e);

}  // namespace revive::console
