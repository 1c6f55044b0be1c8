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
#include "core/registers.h"
#include "platform/screen_device.h"
#include "core/errors.h"
#include "core/settings.h"
#include "console/layer.h"

namespace revive::console {

static_assert(ROWS == platform::SCREEN_ROWS && COLS == platform::SCREEN_COLS);

namespace {

constexpr int CELLS = ROWS * COLS;

inline uint16_t blank_cell(console_layer& e) { return uint16_t(0x20 | ((e.screen.text_attr & 0xFF) << 8)); }

inline int width(console_layer& e) { return e.screen.last_col + 1; }

inline void move_hardware_cursor(console_layer& e, int row, int col) {
    e.screen.hw_row = int16_t(row);
    e.screen.hw_col = int16_t(col);
}

// Fills cells [from, from + n) of the video memory, clipped to it.
void fill_cells(console_layer& e, int from, int n, uint16_t cell) {
    if (from < 0) {
        n += from;
        from = 0;
    }
    if (n > CELLS - from) n = CELLS - from;
    for (int i = 0; i < n; ++i) e.screen.cells[from + i] = cell;
}

// Whole-screen scroll by one row, normal mode: one block move and one fill.
void scroll_screen_up(console_layer& e) {
    const int w = width(e);
    if (w <= 0 || w > COLS || e.screen.last_row < 0 || e.screen.last_row >= ROWS) {
        scroll_window_up(e, 0, 0, COLS - 1, ROWS - 1, 1);
        return;
    }
    platform::device_row_leaving(e, e.screen.cells);
    const int moved = e.screen.last_row * w;
    std::memmove(e.screen.cells, e.screen.cells + w, size_t(moved) * sizeof(uint16_t));
    fill_cells(e, moved, w, blank_cell(e));
}

constexpr int LONG_OUTPUT = 1024;  // characters

inline void store_char(console_layer& e, uint8_t ch) {
    const int index = width(e) * e.screen.cursor_row + e.screen.cursor_col;
    if (index >= 0 && index < CELLS && e.screen.cursor_col >= 0 && e.screen.cursor_col <= e.screen.last_col)
        e.screen.cells[index] = uint16_t(ch | ((e.screen.text_attr & 0xFF) << 8));
}

inline void put_one(console_layer& e, uint8_t ch) {
    store_char(e, ch);
    if (e.screen.cursor_col >= e.screen.last_col) {
        e.screen.cursor_col = 0;
        line_advance(e);
    } else {
        ++e.screen.cursor_col;
    }
}

}  // namespace

void screen_init(console_layer& e) {
    e.screen.cursor_row = e.screen.hw_row;
    e.screen.cursor_col = e.screen.hw_col;
    e.screen.video_segment = platform::device_is_monochrome(e) ? 0xB000 : 0xB800;
}

void put_char(console_layer& e, uint8_t ch) { put_one(e, ch); }

void write_chars(console_layer& e, int count, const char* s) {
    for (int i = 0; i < count; ++i) put_one(e, uint8_t(s[i]));
    output_pause_check(e);
    // A long text scrolls hundreds of rows: thousands of these would fill a
    // tick period of the dispatch loop, so the time limit is looked at.
    if (count > LONG_OUTPUT) machine::check_deadline(e);
}

void write_text(console_layer& e, const char* s) {
    for (; *s; ++s) put_one(e, uint8_t(*s));
    output_pause_check(e);
}

void line_advance(console_layer& e) {
    if (e.screen.cursor_row < e.screen.last_row) {
        ++e.screen.cursor_row;
        return;
    }
    if (e.screen.snow_safe) scroll_window_up(e, 0, 0, COLS - 1, ROWS - 1, 1);
    else scroll_screen_up(e);
}

void new_line(console_layer& e) {
    e.screen.cursor_col = 0;
    line_advance(e);
    move_hardware_cursor(e, e.screen.cursor_row, 0);
}

void set_cursor(console_layer& e, int row, int col) {
    e.screen.cursor_col = int16_t(col);
    e.screen.cursor_row = int16_t(row);
    move_hardware_cursor(e, row, col);
}

void scroll_window_up(console_layer& e, int left, int top, int right, int bottom, int lines) {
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
    const uint16_t blank = blank_cell(e);
    if (lines < height && top == 0 && left == 0 && right == COLS - 1)
        for (int r = 0; r < lines; ++r) platform::device_row_leaving(e, e.screen.cells + r * COLS);
    for (int r = top; r + lines <= bottom; ++r)
        std::memmove(e.screen.cells + r * COLS + left, e.screen.cells + (r + lines) * COLS + left,
                     size_t(span) * sizeof(uint16_t));
    for (int r = bottom - lines + 1; r <= bottom; ++r) fill_cells(e, r * COLS + left, span, blank);
}

void clear_screen(console_layer& e) {
    if (e.screen.snow_safe) {
        scroll_window_up(e, 0, 0, COLS - 1, ROWS - 1, 0);
    } else {
        const int rows = e.screen.last_row + 1;
        fill_cells(e, 0, rows * width(e), blank_cell(e));
    }
    move_hardware_cursor(e, 0, 0);
}

void bell(console_layer& e) { platform::device_bell(e); }

void message_new_line(console_layer& e) {
    if (e.current.error_messages_on) new_line(e);
}

void message_text(console_layer& e, const char* s) {
    if (e.current.error_messages_on) write_text(e, s);
}

void clear_screen_instruction(console_layer& e) {
    clear_screen(e);
    set_cursor(e, 0, 0);
}

void clear_rows_instruction(console_layer& e, uint8_t selector) {
    const machine::operand_view ops{e};
    const int right = e.screen.last_col;
    switch (selector) {
        case 0:
            set_cursor(e, 0, 0);
            scroll_window_up(e, 0, 0, right, e.screen.last_row, 0);
            break;
        case 1: {
            const int32_t top = value_to_screen_row(e, ops.top(0));
            if (top < 0) return;
            scroll_window_up(e, 0, top, right, e.screen.last_row, 0);
            break;
        }
        case 2: {
            const int32_t top = value_to_screen_row(e, ops.top(1));
            if (top < 0) return;
            const int32_t bottom = value_to_screen_row(e, ops.top(0));
            if (bottom < 0) return;
            scroll_window_up(e, 0, top, right, bottom, 0);
            break;
        }
        default: break;  // no band: nothing to clear
    }
}

int32_t value_to_screen_row(console_layer& e, values::vref v) {
    int64_t row = int64_t(formats::value_to_integer(e, v)) - 1;
    if (row < 0 || row > e.screen.last_row) {
        run::set_error_code(e, 561);
        return -1;
    }
    return int32_t(row);
}

}  // namespace revive::console
