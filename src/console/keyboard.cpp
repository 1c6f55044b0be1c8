// Keyboard input: characters into key codes, the Ctrl-Break flag, the
// Ctrl-S pause, the wait-key instruction and the one-line editor.
//
// Key codes follow the PC: scan code in the high byte, character in the low
// byte. A character read delivers an extended key (character 0) in two
// parts: 0 first, then its scan code on the next read.
#include <cstring>

#include "console/console.h"
#include "console/internal.h"
#include "machine/code_machine.h"
#include "platform/keyboard.h"
#include "platform/screen_device.h"
#include "settings/settings.h"

namespace revive::console {

namespace {

constexpr uint16_t KEY_ESC = 0x011B, KEY_ENTER = 0x1C0D, KEY_BACKSPACE = 0x0E08, KEY_LEFT = 0x4B00,
                   KEY_RIGHT = 0x4D00, KEY_INS = 0x5200, KEY_DEL = 0x5300;

// The scan code still to be delivered after an extended key's 0.
bool have_pending_scan = false;
uint8_t pending_scan = 0;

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

inline bool take_break() {
    if (!break_pending) return false;
    break_pending = 0;
    return true;
}

}  // namespace

void reset_key_state() {
    have_pending_scan = false;
    pending_scan = 0;
}

uint16_t read_raw_char() {
    if (take_break()) return KEY_ESC;
    if (have_pending_scan) {
        have_pending_scan = false;
        return pending_scan;
    }
    for (;;) {
        uint16_t word;
        if (platform::keyboard_peek(word)) {
            platform::keyboard_drop();
            const uint8_t ch = uint8_t(word & 0xFF);
            if (ch == 0) {
                pending_scan = uint8_t(word >> 8);
                have_pending_scan = true;
            }
            return ch;
        }
        platform::keyboard_wait(machine::m.deadline_ns);
        if (take_break()) return KEY_ESC;
    }
}

uint16_t read_key() {
    const uint16_t c = read_raw_char();
    switch (c) {
        case 0: return uint16_t(read_raw_char() << 8);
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

uint16_t key_waiting_full() {
    uint16_t word = 0;
    const bool have = platform::keyboard_peek(word);
    if (break_pending) return KEY_ESC;
    return have ? word : 0;
}

void output_pause_check() {
    uint16_t word;
    if (!platform::keyboard_peek(word) || (word & 0xFF) != 0x13) return;
    platform::keyboard_drop();
    // Halted until one more keystroke, which is discarded. A Ctrl-Break ends
    // the pause too and stays pending for the next key read.
    platform::device_show();
    for (;;) {
        if (platform::keyboard_peek(word)) {
            platform::keyboard_drop();
            return;
        }
        if (platform::keyboard_wait(machine::m.deadline_ns)) return;
    }
}

void wait_key_instruction() { read_key(); }

void upkeep() { platform::device_upkeep(); }

namespace {

struct line_editor_state {
    int field_row, field_col, field_width;
    int edit_col, edit_index;
    int text_length, high_water;
};

void ring_if_on() {
    if (settings::current.bell_on) bell();
}

// The field's first n characters again, then the cursor back on the
// editing position.
void redraw(const line_editor_state& e, const char* buffer, int n) {
    if (n > 0) {
        set_cursor(e.field_row, e.field_col);
        write_chars(n, buffer);
    }
    set_cursor(e.field_row, e.edit_col);
}

}  // namespace

int edit_line(int row, int col, const char* prompt, char* buffer) {
    set_cursor(row, col);
    write_text(prompt);
    line_editor_state e{};
    e.field_row = screen.cursor_row;
    e.field_col = screen.cursor_col;
    // The buffer holds last_col characters; the rightmost column is never
    // part of the field.
    const int capacity = screen.last_col < 0 ? 0 : screen.last_col > COLS - 1 ? COLS - 1 : screen.last_col;
    e.field_width = screen.last_col - e.field_col;
    if (e.field_width < 0) e.field_width = 0;
    if (e.field_width > capacity) e.field_width = capacity;
    std::memset(buffer, ' ', size_t(capacity));
    e.edit_col = e.field_col;
    set_cursor(e.field_row, e.field_col);
    for (;;) {
        const uint16_t key = read_key();
        if (key == KEY_ENTER) {
            const int n = e.edit_index;
            std::memset(buffer + n, ' ', size_t(capacity - n));
            redraw(e, buffer, e.high_water);
            new_line();
            return n;
        }
        if (key == KEY_ESC) {
            new_line();
            return 0;
        }
        switch (key) {
            case KEY_BACKSPACE:
                if (e.edit_index > 0) {
                    --e.edit_index;
                    --e.edit_col;
                    set_cursor(e.field_row, e.edit_col);
                    write_chars(1, " ");
                    set_cursor(e.field_row, e.edit_col);
                }
                break;
            case KEY_LEFT:
                if (e.edit_index > 0) {
                    --e.edit_index;
                    --e.edit_col;
                    set_cursor(e.field_row, e.edit_col);
                }
                break;
            case KEY_RIGHT:
                if (e.edit_index < e.text_length) {
                    write_chars(1, buffer + e.edit_index);
                    ++e.edit_index;
                    ++e.edit_col;
                    set_cursor(e.field_row, e.edit_col);
                }
                break;
            case KEY_INS:
                if (e.edit_index < e.field_width) {
                    // The character pushed beyond a full field is dropped.
                    const int last = e.text_length < e.field_width ? e.text_length : e.field_width - 1;
                    std::memmove(buffer + e.edit_index + 1, buffer + e.edit_index, size_t(last - e.edit_index));
                    buffer[e.edit_index] = ' ';
                    if (e.text_length < e.field_width) ++e.text_length;
                    redraw(e, buffer, e.text_length);
                }
                break;
            case KEY_DEL:
                if (e.edit_index < e.text_length) {
                    std::memmove(buffer + e.edit_index, buffer + e.edit_index + 1,
                                 size_t(e.text_length - e.edit_index - 1));
                    buffer[e.text_length - 1] = ' ';
                    redraw(e, buffer, e.text_length);
                    --e.text_length;
                }
                break;
            default:
                if (is_reserved(key) || e.edit_index >= e.field_width) {
                    ring_if_on();
                    break;
                }
                // Typing always overwrites; there is no insert mode.
                buffer[e.edit_index] = char(key & 0xFF);
                set_cursor(e.field_row, e.edit_col);
                write_chars(1, buffer + e.edit_index);
                ++e.edit_index;
                ++e.edit_col;
                if (e.text_length < e.edit_index) e.text_length = e.edit_index;
                set_cursor(e.field_row, e.edit_col);
                break;
        }
        if (e.high_water < e.text_length) e.high_water = e.text_length;
    }
}

}  // namespace revive::console
