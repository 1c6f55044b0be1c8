// The display instruction (one value, optionally at a position and in a
// named colour), colour-name lookup, and the interrupt and quit prompts.
#include <cstring>

#include "console/console.h"
#include "formats/formats.h"
#include "core/registers.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/value.h"
#include "console/layer.h"

namespace revive::console {

namespace {

// Colour names in the order of the PC colour numbers.
constexpr const char* COLOUR_NAMES[16] = {
    "BLACK",       "BLUE",       "GREEN",       "CYAN",       "RED",          "MAGENTA",
    "BROWN",       "GRAY",       "LIGHT BLACK", "LIGHT BLUE", "LIGHT GREEN",  "LIGHT CYAN",
    "LIGHT RED",   "LIGHT MAGENTA", "YELLOW",   "WHITE",
};

// Longest colour text looked at; longer text is cut, and the buffers add one byte for the closing
// zero.
constexpr int COLOUR_TEXT_MAX = 30;

// A column value counted from 1, as a column index; -1 (error 562) when it
// lies off the screen.
int32_t value_to_screen_col(console_layer& e, values::vref v) {
    // Widened to 64 bits so that subtracting 1 from the smallest integer cannot overflow. With
    // last_col 79, column 80 becomes index 79, while 0 and 81 give error 562.
    const int64_t col = int64_t(formats::value_to_integer(e, v)) - 1;
    if (col < 0 || col > e.screen.last_col) {
        run::set_error_code(e, 562);
        return -1;
    }
    return int32_t(col);
}

// Reads the position operand(s); false (error already set) when invalid.
bool read_position(console_layer& e, const machine::operand_view& ops, int n, uint32_t k, int32_t& row, int32_t& col) {
    values::vref row_ref, col_ref;
    if (n == 2) {
        const values::vref pos = ops.top(k);
        if (values::type_of(e, pos) == values::VALUE_LIST) {
            // A list can stand for the position only with exactly two elements, row first and
            // column second.
            if (machine::rd16(e, pos) != 2) {
                run::set_error_code(e, 562);
                return false;
            }
            if (!values::list_element(e, pos, 0, row_ref) || !values::list_element(e, pos, 1, col_ref)) {
                run::set_error_code(e, 2179);
                return false;
            }
        } else {
            // Not a list: the top operand is the column, the one below it
            // the row.
            col_ref = pos;
            row_ref = ops.top(k + 1);
        }
    } else {
        col_ref = ops.top(k);
        row_ref = ops.top(k + 1);
    }
    // The row is checked before the column, so when both are off the screen the row's error 561 is
    // the one set.
    row = value_to_screen_row(e, row_ref);
    if (row < 0) return false;
    col = value_to_screen_col(e, col_ref);
    return col >= 0;
}

// Writes one value at the current cursor. Text goes out directly with its stored length, other
// types through a converter chosen by type code; nulls, and text of length 0, show the engine's
// null_text instead.
void show_value(console_layer& e, values::vref v) {
    const uint16_t t = values::type_of(e, v);
    values::check_type_code(e, t);
    const char* null_text = e.current.null_text;
    if (values::is_text_type(t)) {
        const uint16_t n = values::text_length(e, v);
        // The length is bounded by the array's size, so a null_text that fills its array without a
        // closing zero is not read past its end.
        if (n == 0 || values::is_null(e, v)) write_chars(e, int(strnlen(null_text, sizeof e.current.null_text)), null_text);
        else write_chars(e, n, values::text_chars(e, v));
        return;
    }
    if (values::is_null(e, v)) {
        write_chars(e, int(strnlen(null_text, sizeof e.current.null_text)), null_text);
        return;
    }
    // Indexed by type code. Codes 0, 3 and 8 have no converter, so a value of such a type must not
    // get as far as the call below.
    static constexpr formats::convert_fn TO_TEXT[9] = {
        nullptr,
        formats::integer_to_text,
        formats::real_to_text,
        nullptr,
        formats::date_to_text,
        formats::time_to_text,
        formats::currency_to_text,
        formats::double_to_text,
        nullptr,
    };
    char buf[formats::FORMAT_BUF_MIN + 64];
    int n = TO_TEXT[t](e, values::data_of(e, v), reinterpret_cast<uint8_t*>(buf), int16_t(-formats::DISPLAY_WIDTH[t]));
    // Both limits must come before the blank-stripping loop, which reads buf[n - 1]; a negative
    // result then shows nothing.
    if (n < 0) n = 0;
    if (n > int(sizeof buf)) n = int(sizeof buf);
    while (n > 0 && buf[n - 1] == ' ') --n;
    write_chars(e, n, buf);
}

}  // namespace

// The low four bits of the selector give the operand count without the colour, and a nonzero high
// half says that a colour lies on top. For 0x13, k becomes 1 and n is 3: the colour is operand 0
// from the top, the column 1, the row 2 and the value k + n - 1 = 3.
void display_instruction(console_layer& e, uint8_t selector) {
    const machine::operand_view ops{e};
    int n = selector & 0x0F;
    // Counts outside 1 to 3 are pulled to the nearer end: 0 acts as 1, and 4 to 15 act as 3.
    if (n < 1) n = 1;
    if (n > 3) n = 3;
    const bool has_colour = (selector & 0xF0) != 0;
    uint32_t k = 0;

    const int16_t saved_row = e.screen.cursor_row, saved_col = e.screen.cursor_col;
    const uint16_t saved_attr = e.screen.text_attr, saved_background = e.screen.background_colour;
    if (has_colour) {
        // Advancing k here, whatever becomes of the name, keeps the position and value operands at
        // their right depth.
        const values::vref colour = ops.top(k++);
        char text[COLOUR_TEXT_MAX + 1];
        formats::text_view tv = formats::value_to_upper_text(e, colour, text, COLOUR_TEXT_MAX);
        char name[COLOUR_TEXT_MAX + 1];
        const size_t len = tv.length > COLOUR_TEXT_MAX ? COLOUR_TEXT_MAX : tv.length;
        std::memcpy(name, tv.chars, len);
        name[len] = 0;
        // On segment 0xB000 the name is not looked up and the current attribute stays.
        if (e.screen.video_segment != 0xB000) {
            // An unknown name leaves the attribute alone, and so does a colour equal to the
            // background, which would make the text invisible. LIGHT RED is 12, so on background 1
            // the attribute becomes 12 + 16 = 28.
            const int c = match_name(name, COLOUR_NAMES, 16);
            if (c >= 0 && c != e.screen.background_colour)
                e.screen.text_attr = uint16_t(c + 16 * e.screen.background_colour);
        }
    }

    bool shown = true;
    if (n > 1) {
        int32_t row, col;
        if (read_position(e, ops, n, k, row, col)) {
            e.screen.cursor_row = int16_t(row);
            e.screen.cursor_col = int16_t(col);
        } else {
            // The error code is already set by read_position; the value is skipped, but the colour
            // is still restored below.
            shown = false;
        }
    }
    if (shown) {
        show_value(e, ops.top(k + uint32_t(n - 1)));  // the deepest operand
        // A display without a position ends its line; a positioned one puts the cursor back, so it
        // does not disturb the running output.
        if (n == 1) {
            new_line(e);
        } else {
            e.screen.cursor_row = saved_row;
            e.screen.cursor_col = saved_col;
        }
    }
    if (has_colour) {
        e.screen.text_attr = saved_attr;
        e.screen.background_colour = saved_background;
    }
}

// Returns the index of the first name that agrees with the text until either of them runs out, or
// -1. The order of the table therefore settles ambiguous abbreviations: BL finds BLACK, BLU finds
// BLUE, and L R finds LIGHT RED. An empty text matches the first name.
int match_name(const char* text, const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        const char* t = text;
        const char* m = names[i];
        bool match = true;
        while (*t && *m) {
            if (*t == ' ') {
                // Each word of the text may abbreviate the name's word.
                while (*t == ' ') ++t;
                while (*m && *m != ' ') ++m;
                while (*m == ' ') ++m;
                // Either string may have ended while blanks were skipped, so the loop condition
                // has to be tested again before the next comparison.
                continue;
            }
            char c = *t;
            // Just the text is folded to capitals; the names in the table must already be in
            // capitals.
            if (c >= 'a' && c <= 'z') c = char(c - 32);
            if (c != *m) {
                match = false;
                break;
            }
            ++t;
            ++m;
        }
        if (match) return i;
    }
    return -1;
}

int interrupt_check_full(console_layer& e) {
    // With escape checks off the waiting key is not taken, so it remains for the application to
    // read.
    if (!e.current.escape_check_on) return 0;
    if (!key_waiting_full(e)) return 0;
    // Takes the key that brought the prompt; the answer is a second keystroke, read below.
    read_key(e);
    new_line(e);
    write_text(e, "Press [ESC] to abort, any key else to continue");
    set_cursor(e, e.screen.cursor_row, e.screen.cursor_col);
    const uint16_t key = read_key(e);
    new_line(e);
    // The low byte holds the character, so Esc is recognised whatever scan code stands in the high
    // byte.
    if ((key & 0xFF) == 27) {
        // The request is recorded in the machine as well as returned as -1; quit_confirm clears it
        // when the user chooses to go on.
        e.m.break_requested = true;
        return -1;
    }
    return 0;
}

void quit_confirm(console_layer& e) {
    write_text(e, "Type [ESC] to QUIT, any other key to continue ");
    set_cursor(e, e.screen.cursor_row, e.screen.cursor_col);
    const uint16_t key = read_key(e);
    // Esc ends the application through the normal end, not as an error.
    if ((key & 0xFF) == 27) run::normal_end(e);
    new_line(e);
    // Going on withdraws the break request, which would otherwise still stand after the user
    // declined to quit.
    e.m.break_requested = false;
}

}  // namespace revive::console
