// Keyboard input: characters into key codes, the Ctrl-Break flag, the
// Ctrl-S pause, the wait-key instruction and the one-line editor.
//
// Key codes follow the PC: scan code in the high byte, character in the low
// byte. A character read delivers an extended key (character 0) in two
// parts: 0 first, then its scan code on the next read.
#include <cstring>

#include "console/console.h"
#include "console/internal.h"
#include "core/registers.h"
#include "platform/keyboard.h"
#include "platform/screen_device.h"
#include "core/settings.h"
#include "console/layer.h"

namespace revive::console {

namespace {

constexpr uint16_t KEY_ESC = 0x011B, KEY_ENTER = 0x1C0D, KEY_BACKSPACE = 0x0E08, KEY_LEFT = 0x4B00,
                   KEY_RIGHT = 0x4D00, KEY_INS = 0x5200, KEY_DEL = 0x5300;


// Keys the editor refuses (with the bell) unless it handles them itself.
constexpr uint16_t RESERVED_KEYS[] = {
    0x011B, 0x0F09, 0x0F00, 0x1C0D, 0x4700, 0x4900, 0x4F00, 0x5100, 0x4800, 0x4B00,
    0x4D00, 0x5000, 0x7300, 0x7400, 0x0E08, 0x5200, 0x5300, 0x3B00, 0x3C00, 0x3D00,
    0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x5400, 0x5500, 0x5600,
    0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00,
};
static_assert(sizeof RESERVED_KEYS / sizeof RESERVED_KEYS[0] == 37);

bool is_reserved(uint16_t key) {
    for (uint16_t k : RESERVED_KEYS)
        if (k == key) return true;
    return false;
}

inline bool take_break(console_layer& e) {
    if (!e.con.break_pending) return false;
    e.con.break_pending = 0;
    return true;
}

}  // namespace

void reset_key_state(console_layer& e) {
    e.con.have_pending_scan = false;
    e.con.pending_scan = 0;
}

uint16_t read_raw_char(console_layer& e) {
    if (take_break(e)) return KEY_ESC;
    if (e.con.have_pending_scan) {
        e.con.have_pending_scan = false;
        return e.con.pending_scan;
    }
    for (;;) {
        uint16_t word;
        if (platform::keyboard_peek(e, word)) {
            platform::keyboard_drop(e);
            const uint8_t ch = uint8_t(word & 0xFF);
            if (ch == 0) {
                e.con.pending_scan = uint8_t(word >> 8);
                e.con.have_pending_scan = true;
            }
            return ch;
        }
        platform::keyboard_wait(e, e.m.deadline_ns);
        if (take_break(e)) return KEY_ESC;
    }
}

uint16_t read_key(console_layer& e) {
    const uint16_t c = read_raw_char(e);
    switch (c) {
        case 0: return uint16_t(read_raw_char(e) << 8);
        case 8: return 0x0E08;
        case 9: return 0x0F09;
        case 10: return 0x1C0A;
        case 13: return 0x1C0D;
        case 27: return 0x011B;
        case 32: return 0x3920;
        case 127: return 0x0E7F;
        default: return c;
    }
}

uint16_t key_waiting_full(console_layer& e) {
    uint16_t word = 0;
    const bool have = platform::keyboard_peek(e, word);
    if (e.con.break_pending) return KEY_ESC;
    return have ? word : 0;
}

void output_pause_check(console_layer& e) {
    uint16_t word;
    if (!platform::keyboard_peek(e, word) || (word & 0xFF) != 0x13) return;
    platform::keyboard_drop(e);
    // Halted until one more keystroke, which is discarded. A Ctrl-Break ends
    // the pause too and stays pending for the next key read.
    platform::device_show(e);
    for (;;) {
        if (platform::keyboard_peek(e, word)) {
            platform::keyboard_drop(e);
            return;
        }
        if (platform::keyboard_wait(e, e.m.deadline_ns)) return;
    }
}

void wait_key_instruction(console_layer& e) { read_key(e); }

void upkeep(console_layer& e) { platform::device_upkeep(e); }

namespace {

struct line_editor_state {
    int field_row, field_col, field_width;
    int edit_col, edit_index;
    int text_length, high_water;
};

void ring_if_on(console_layer& e) {
    if (e.current.bell_on) bell(e);
}

// The field's first n characters again, then the cursor back on the
// editing position.
void redraw(console_layer& e, const line_editor_state& ed, const char* buffer, int n) {
    if (n > 0) {
        set_cursor(e, ed.field_row, ed.field_col);
        write_chars(e, n, buffer);
    }
    set_cursor(e, ed.field_row, ed.edit_col);
}

}  // namespace

int edit_line(console_layer& e, int row, int col, const char* prompt, char* buffer) {
    set_cursor(e, row, col);
    write_text(e, prompt);
    line_editor_state ed{};
    ed.field_row = e.screen.cursor_row;
    ed.field_col = e.screen.cursor_col;
    // The buffer holds last_col characters; the rightmost column is never
    // part of the field.
    const int capacity = e.screen.last_col < 0 ? 0 : e.screen.last_col > COLS - 1 ? COLS - 1 : e.screen.last_col;
    ed.field_width = e.screen.last_col - ed.field_col;
    if (ed.field_width < 0) ed.field_width = 0;
    if (ed.field_width > capacity) ed.field_width = capacity;
    std::memset(buffer, ' ', size_t(capacity));
    ed.edit_col = ed.field_col;
    set_cursor(e, ed.field_row, ed.field_col);
    for (;;) {
        const uint16_t key = read_key(e);
        if (key == KEY_ENTER) {
            const int n = ed.edit_index;
            std::memset(buffer + n, ' ', size_t(capacity - n));
            redraw(e, ed, buffer, ed.high_water);
            new_line(e);
            return n;
        }
        if (key == KEY_ESC) {
            new_line(e);
            return 0;
        }
        switch (key) {
            case KEY_BACKSPACE:
                if (ed.edit_index > 0) {
                    --ed.edit_index;
                    --ed.edit_col;
                    set_cursor(e, ed.field_row, ed.edit_col);
                    write_chars(e, 1, " ");
                    set_cursor(e, ed.field_row, ed.edit_col);
                }
                break;
            case KEY_LEFT:
                if (ed.edit_index > 0) {
                    --ed.edit_index;
                    --ed.edit_col;
                    set_cursor(e, ed.field_row, ed.edit_col);
                }
                break;
            case KEY_RIGHT:
                if (ed.edit_index < ed.text_length) {
                    write_chars(e, 1, buffer + ed.edit_index);
                    ++ed.edit_index;
                    ++ed.edit_col;
                    set_cursor(e, ed.field_row, ed.edit_col);
                }
                break;
            case KEY_INS:
                if (ed.edit_index < ed.field_width) {
                    // The character pushed beyond a full field is dropped.
                    const int last = ed.text_length < ed.field_width ? ed.text_length : ed.field_width - 1;
                    std::memmove(buffer + ed.edit_index + 1, buffer + ed.edit_index, size_t(last - ed.edit_index));
                    buffer[ed.edit_index] = ' ';
                    if (ed.text_length < ed.field_width) ++ed.text_length;
                    redraw(e, ed, buffer, ed.text_length);
                }
                break;
            case KEY_DEL:
                if (ed.edit_index < ed.text_length) {
                    std::memmove(buffer + ed.edit_index, buffer + ed.edit_index + 1,
                                 size_t(ed.text_length - ed.edit_index - 1));
                    buffer[ed.text_length - 1] = ' ';
                    redraw(e, ed, buffer, ed.text_length);
                    --ed.text_length;
                }
                break;
            default:
                if (is_reserved(key) || ed.edit_index >= ed.field_width) {
                    ring_if_on(e);
                    break;
                }
                // Typing always overwrites; there is no insert mode.
                buffer[ed.edit_index] = char(key & 0xFF);
                set_cursor(e, ed.field_row, ed.edit_col);
                write_chars(e, 1, buffer + ed.edit_index);
                ++ed.edit_index;
                ++ed.edit_col;
                if (ed.text_length < ed.edit_index) ed.text_length = ed.edit_index;
                set_cursor(e, ed.field_row, ed.edit_col);
                break;
        }
        if (ed.high_water < ed.text_length) ed.high_water = ed.text_length;
    }
}

}  // namespace revive::console
