// The console: screen model, keyboard, line editor, display instruction and
// the interrupt and quit prompts. Output goes to the screen device (headless
// memory or a real terminal) behind src/platform/.
#pragma once
#include <cstdint>
#include <string>

#include "values/value.h"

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
inline screen_state screen;

void screen_init();
void put_char(uint8_t ch);
void write_chars(int count, const char* s);
void write_text(const char* s);
void new_line();
void line_advance();
void set_cursor(int row, int col);
void scroll_window_up(int left, int top, int right, int bottom, int lines);
void clear_screen();
void bell();
void message_new_line();
void message_text(const char* s);

// Keyboard.
inline volatile int break_pending = 0;
// True while a keystroke may be waiting (kept by the keyboard layer; a
// terminal is looked at by the periodic upkeep). With it and break_pending
// clear, the key checks made at every statement and loop answer at once.
inline bool input_may_wait = false;
uint16_t read_raw_char();
uint16_t read_key();
// The first waiting keystroke (Esc for a pending Ctrl-Break), not removed;
// 0 when none.
uint16_t key_waiting_full();
inline uint16_t key_waiting() { return input_may_wait || break_pending ? key_waiting_full() : 0; }
void output_pause_check();

// Line editor: returns the length of the text left of the cursor on Enter,
// 0 on Esc. The buffer holds at least 80 bytes.
int edit_line(int row, int col, const char* prompt, char* buffer);

// Instructions (operands come from the current run's stack).
void display_instruction(uint8_t selector);
void clear_rows_instruction(uint8_t selector);
void clear_screen_instruction();
void wait_key_instruction();

int match_name(const char* text, const char* const* names, int count);
// A waiting keystroke (with escape checks on) brings the prompt that offers
// to stop; -1 when the answer asks for it.
int interrupt_check_full();
inline int interrupt_check() { return input_may_wait || break_pending ? interrupt_check_full() : 0; }
void quit_confirm();

// Screen dump: 25 lines, trailing blanks stripped, code page 437 as UTF-8.
std::string screen_text();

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
bool open_console(const console_options& options, std::string& error);
// Restores the terminal; idempotent, safe from signal and exit paths. The
// last screen stays visible in the terminal.
void close_console();
// Writes the final screen per --screen (or to standard output when
// headless), and finishes the transcript. False when the screen, the
// transcript or the recorded keys could not be written, each with one line
// on standard error naming the file and the reason.
bool write_final_screen();
// Terminal care for long stretches without console calls: draws what
// changed and collects typed keys (cheap; meant for the dispatch loop's
// periodic tick).
void upkeep();

// Tests: a blank headless screen with no key script and no pending keys.
void reset_for_tests();
// Tests: installs a key script (syntax of --keys); false when it does not parse.
bool set_key_script(const std::string& script);
// Bells rung so far (a headless bell makes no sound).
uint32_t bell_count();

}  // namespace revive::console
