// Screen output: the character writer, wrap and scroll, clearing, the
// cursor and the bell. The video memory is screen.cells (character in the
// low byte, attribute in the high byte); the device shows it.
//
// The logical cursor (cursor_row, cursor_col) is where the next character
// goes; the hardware cursor (hw_row, hw_col) is what the user sees blink and
// moves only through set_cursor, new_line and clear_screen. In snow-safe mode
// scrolling and clearing use the fixed 25 x 80 window, as the BIOS calls of
// that mode do.
#include <cstring>

#include "console/console.h"
#include "formats/formats.h"
#include "machine/code_machine.h"
#include "platform/screen_device.h"
#include "run/errors.h"
#include "settings/settings.h"

namespace revive::console {

static_assert(ROWS == platform::SCREEN_ROWS && COLS == platform::SCREEN_COLS);

namespace {

constexpr int CELLS = ROWS * COLS;

inline uint16_t blank_cell() { return uint16_t(0x20 | ((screen.text_attr & 0xFF) << 8)); }

inline int width() { return screen.last_col + 1; }

inline void move_hardware_cursor(int row, int col) {
    screen.hw_row = int16_t(row);
    screen.hw_col = int16_t(col);
}

// Fills cells [from, from + n) of the video memory, clipped to it.
void fill_cells(int from, int n, uint16_t cell) {
    if (from < 0) {
        n += from;
        from = 0;
    }
    if (n > CELLS - from) n = CELLS - from;
    for (int i = 0; i < n; ++i) screen.cells[from + i] = cell;
}

// Whole-screen scroll by one row, normal mode: one block move and one fill.
void scroll_screen_up() {
    const int w = width();
    if (w <= 0 || w > COLS || screen.last_row < 0 || screen.last_row >= ROWS) {
        scroll_window_up(0, 0, COLS - 1, ROWS - 1, 1);
        return;
    }
    platform::device_row_leaving(screen.cells);
    const int moved = screen.last_row * w;
    std::memmove(screen.cells, screen.cells + w, size_t(moved) * sizeof(uint16_t));
    fill_cells(moved, w, blank_cell());
}

constexpr int LONG_OUTPUT = 1024;  // characters

inline void store_char(uint8_t ch) {
    const int index = width() * screen.cursor_row + screen.cursor_col;
    if (index >= 0 && index < CELLS && screen.cursor_col >= 0 && screen.cursor_col <= screen.last_col)
        screen.cells[index] = uint16_t(ch | ((screen.text_attr & 0xFF) << 8));
}

inline void put_one(uint8_t ch) {
    store_char(ch);
    if (screen.cursor_col >= screen.last_col) {
        screen.cursor_col = 0;
        line_advance();
    } else {
        ++screen.cursor_col;
    }
}

}  // namespace

void screen_init() {
    screen.cursor_row = screen.hw_row;
    screen.cursor_col = screen.hw_col;
    screen.video_segment = platform::device_is_monochrome() ? 0xB000 : 0xB800;
}

void put_char(uint8_t ch) { put_one(ch); }

void write_chars(int count, const char* s) {
    for (int i = 0; i < count; ++i) put_one(uint8_t(s[i]));
    output_pause_check();
    // A long text scrolls hundreds of rows: thousands of these would fill a
    // tick period of the dispatch loop, so the time limit is looked at.
    if (count > LONG_OUTPUT) machine::check_deadline();
}

void write_text(const char* s) {
    for (; *s; ++s) put_one(uint8_t(*s));
    output_pause_check();
}

void line_advance() {
    if (screen.cursor_row < screen.last_row) {
        ++screen.cursor_row;
        return;
    }
    if (screen.snow_safe) scroll_window_up(0, 0, COLS - 1, ROWS - 1, 1);
    else scroll_screen_up();
}

void new_line() {
    screen.cursor_col = 0;
    line_advance();
    move_hardware_cursor(screen.cursor_row, 0);
}

void set_cursor(int row, int col) {
    screen.cursor_col = int16_t(col);
    screen.cursor_row = int16_t(row);
    move_hardware_cursor(row, col);
}

void scroll_window_up(int left, int top, int right, int bottom, int lines) {
    // The window as the BIOS takes it: clipped to the screen; a count of 0,
    // or one not smaller than the window's height, blanks it.
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > COLS - 1) right = COLS - 1;
    if (bottom > ROWS - 1) bottom = ROWS - 1;
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1, span = right - left + 1;
    if (lines < 0) lines = 0;
    if (lines == 0 || lines > height) lines = height;
    const uint16_t blank = blank_cell();
    if (lines < height && top == 0 && left == 0 && right == COLS - 1)
        for (int r = 0; r < lines; ++r) platform::device_row_leaving(screen.cells + r * COLS);
    for (int r = top; r + lines <= bottom; ++r)
        std::memmove(screen.cells + r * COLS + left, screen.cells + (r + lines) * COLS + left,
                     size_t(span) * sizeof(uint16_t));
    for (int r = bottom - lines + 1; r <= bottom; ++r) fill_cells(r * COLS + left, span, blank);
}

void clear_screen() {
    if (screen.snow_safe) {
        scroll_window_up(0, 0, COLS - 1, ROWS - 1, 0);
    } else {
        const int rows = screen.last_row + 1;
        fill_cells(0, rows * width(), blank_cell());
    }
    move_hardware_cursor(0, 0);
}

void bell() { platform::device_bell(); }

void message_new_line() {
    if (settings::current.error_messages_on) new_line();
}

void message_text(const char* s) {
    if (settings::current.error_messages_on) write_text(s);
}

void clear_screen_instruction() {
    clear_screen();
    set_cursor(0, 0);
}

void clear_rows_instruction(uint8_t selector) {
    const machine::operand_view ops;
    const int right = screen.last_col;
    switch (selector) {
        case 0:
            set_cursor(0, 0);
            scroll_window_up(0, 0, right, screen.last_row, 0);
            break;
        case 1: {
            const int32_t top = formats::value_to_screen_row(ops.top(0));
            if (top < 0) return;
            scroll_window_up(0, top, right, screen.last_row, 0);
            break;
        }
        case 2: {
            const int32_t top = formats::value_to_screen_row(ops.top(1));
            if (top < 0) return;
            const int32_t bottom = formats::value_to_screen_row(ops.top(0));
            if (bottom < 0) return;
            scroll_window_up(0, top, right, bottom, 0);
            break;
        }
        default: break;  // no band: nothing to clear
    }
}

}  // namespace revive::console
