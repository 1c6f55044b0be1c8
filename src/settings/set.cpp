// The SET instruction (opcode 0x8D): one selector byte says which setting
// changes; the values it needs are on the operand stack, top first.
//
//   selector = kind << 5 | item << 1 | flag
//
// A failed check records its error and changes nothing; a SET that passes
// every check clears any error still pending from earlier in the statement.
#include <cmath>
#include <cstring>

#include "console/console.h"
#include "formats/formats.h"
#include "core/registers.h"
#include "core/errors.h"
#include "settings/set.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "settings/layer.h"

namespace revive::settings {

namespace {

using values::vref;

// Key words that scramble a password operand, one per character position.
// Their high bytes are non-zero, so every character round-trips; their low
// bytes lie in 0xE0..0xFF, so a printable password never scrambles to a zero
// byte, a quote or the null mark. The no-password marker is
// NO_PASSWORD_MARKER (settings.h).
constexpr uint16_t PASSWORD_KEYS[8] = {0x5AE3, 0x17F1, 0x6CE8, 0x3BFE, 0x29E5, 0x74F9, 0x0DEC, 0x46F2};

consteval bool password_keys_round_trip() {
    for (uint16_t k : PASSWORD_KEYS)
        if ((k >> 8) == 0 || (k & 0xFF) < 0xE0) return false;
    return true;
}
static_assert(password_keys_round_trip(), "scramble_password relies on these key properties");

constexpr int PASSWORD_LENGTH = 8;
constexpr int PASSWORD_OPERAND_LIMIT = 10;
constexpr uint16_t KEY_ENTER = 0x1C0D;

// Error numbers.
constexpr uint16_t ERR_SEPARATOR_CLASH = 398;
constexpr uint16_t ERR_FIXED_SWITCH = 93;
constexpr uint16_t ERR_SETTING_4_1_RANGE = 747;
constexpr uint16_t ERR_NEGATIVE_TOLERANCE = 732;
constexpr uint16_t ERR_SETTING_4_5_RANGE = 207;

struct currency_convention {
    char letter;
    uint16_t thousands_separator, decimal_point;
};
constexpr currency_convention CONVENTIONS[3] = {{'A', '.', ','}, {'B', ',', '.'}, {'C', ' ', ','}};

vref operand(settings_layer& e, uint32_t k) { return machine::operand_view{e}.top(k); }

uint8_t first_char(settings_layer& e, vref v) {
    char buf[formats::FORMAT_BUF_MIN];
    formats::text_view t = formats::value_to_text(e, v, buf);
    return t.length > 0 ? uint8_t(t.chars[0]) : 0;
}

// The switch of kind 2 by item, or null for an item without one.
uint16_t* switch_field(settings_layer& e, int item) {
    settings_record& s = e.current;
    switch (item) {
        case 1: return &s.setting_2_1;
        case 2: return &s.bell_on;
        case 3: return &s.case_sensitive;
        case 4: return &s.setting_2_4;
        case 5: return &s.setting_2_5;
        case 6: return &s.escape_check_on;
        case 7: return &s.messages_on;
        case 8: return &s.setting_2_8;
        case 9: return &s.setting_2_9;
        case 10: return &s.setting_2_10;
        case 11: return &s.setting_2_11;
        case 12: return &s.null_as_zero;
        case 13: return &s.setting_2_13;
        case 14: return &s.setting_2_14;
        default: return nullptr;
    }
}

// Kind 1: returns false when the check fails.
bool set_character(settings_layer& e, int item, int flag) {
    if (item < 1 || item > 7) return true;
    const uint8_t ch = flag ? first_char(e, operand(e, 0)) : 0;
    settings_record& s = e.current;
    switch (item) {
        case 1: s.blank_char = ch; break;
        case 2:
            if (ch == s.decimal_point) {
                run::set_error_code(e, ERR_SEPARATOR_CLASH);
                return false;
            }
            s.delimiter_char = ch;
            break;
        case 3: s.plus_char = ch; break;
        case 4: s.quote_char = ch; break;
        case 5: s.line_end_char = ch; break;
        case 6: s.single_wildcard = ch; break;
        case 7: s.many_wildcard = ch; break;
    }
    return true;
}

bool set_switch(settings_layer& e, int item, int flag) {
    uint16_t* field = switch_field(e, item);
    if (field == nullptr) return true;
    if (item == 10) {
        run::set_error_code(e, ERR_FIXED_SWITCH);
        return false;
    }
    *field = flag ? 0 : 1;
    return true;
}

// Operands, top first: convention letter, number of decimals, symbol.
bool set_currency(settings_layer& e, int flag) {
    uint8_t letter = first_char(e, operand(e, 0));
    if (letter >= 'a' && letter <= 'z') letter = uint8_t(letter - 32);
    const currency_convention* conv = &CONVENTIONS[1];
    for (const auto& c : CONVENTIONS)
        if (c.letter == letter) conv = &c;

    settings_record& s = e.current;
    if (conv->decimal_point == s.delimiter_char) {
        run::set_error_code(e, ERR_SEPARATOR_CLASH);
        return false;
    }

    const int16_t decimals = int16_t(uint16_t(formats::value_to_integer(e, operand(e, 1))));
    s.currency_decimals = decimals < 0 || decimals > 23 ? 0 : uint16_t(decimals);
    s.thousands_separator = conv->thousands_separator;
    s.decimal_point = conv->decimal_point;

    // A null symbol means no symbol (its text form would be the null text).
    const vref symbol = operand(e, 2);
    char buf[formats::FORMAT_BUF_MIN];
    uint16_t n = 0;
    if (!values::is_null(e, symbol)) {
        formats::text_view t = formats::value_to_text_limited(e, 4, buf, symbol);
        n = t.length;
        std::memcpy(s.currency_symbol, t.chars, n);
    }
    s.currency_symbol[n] = 0;
    s.currency_symbol_length = n;
    s.currency_after = uint16_t(flag);
    return true;
}

// Kind 3 items 3 (date) and 4 (time).
void set_date_time(settings_layer& e, bool date, int flag) {
    char buf[formats::FORMAT_BUF_MIN];
    const vref v = operand(e, 0);
    if (flag) {
        formats::text_view t = formats::value_to_text_limited(e, 40, buf, v);
        if (date)
            formats::derive_date_order(e, t.chars, t.length);
        else
            formats::derive_time_order(e, t.chars, t.length);
        return;
    }
    formats::text_view t = formats::value_to_text_limited(e, date ? 30 : 20, buf, v);
    const char* chars = t.chars;
    int n = t.length;
    const uint16_t quote = e.current.quote_char;
    if (n >= 2 && quote != 0 && uint8_t(chars[0]) == quote && uint8_t(chars[n - 1]) == quote) {
        ++chars;
        n -= 2;
    }
    char* field = date ? e.current.date_template : e.current.time_template;
    std::memcpy(field, chars, size_t(n));
    field[n] = 0;
}

// Reads the password from the keyboard without echo: up to 8 characters,
// ended early by Enter.
void ask_password(settings_layer& e) {
    console::new_line(e);
    console::write_text(e, "Enter your password:");
    console::set_cursor(e, e.screen.cursor_row, e.screen.cursor_col);
    char entered[PASSWORD_LENGTH + 1];
    int n = 0;
    while (n < PASSWORD_LENGTH) {
        const uint16_t key = console::read_key(e);
        if (key == KEY_ENTER) break;
        entered[n++] = char(key & 0xFF);
    }
    entered[n] = 0;
    console::new_line(e);
    std::memcpy(e.current.user_password, entered, sizeof entered);
}

uint8_t unscramble(uint8_t c, int i) {
    const uint16_t r = uint16_t(c ^ PASSWORD_KEYS[i]);
    const int shifted = int(r) - 32;
    return uint8_t(shifted >= 64 && shifted <= 95 ? shifted : r + 32);
}

void set_password(settings_layer& e, int flag) {
    if (!flag) {
        ask_password(e);
        return;
    }
    char buf[formats::FORMAT_BUF_MIN];
    formats::text_view t = formats::value_to_text_limited(e, PASSWORD_OPERAND_LIMIT, buf, operand(e, 0));
    char plain[PASSWORD_LENGTH + 1];
    int n = t.length < PASSWORD_LENGTH ? t.length : PASSWORD_LENGTH;
    for (int i = 0; i < n; ++i) plain[i] = char(unscramble(uint8_t(t.chars[i]), i));
    while (n > 0 && plain[n - 1] == ' ') --n;
    plain[n] = 0;
    std::memcpy(e.current.user_password, plain, size_t(n) + 1);
}

// The operand read as REAL; false when it is null or not a finite number.
bool operand_as_real(settings_layer& e, vref v, float& out) {
    if (values::is_null(e, v)) return false;
    const uint16_t t = values::type_of(e, v);
    double d;
    if (values::is_text_type(t)) {
        uint8_t datum[8];
        if (formats::text_to_double(e, values::data_of(e, v) + 2, datum, int16_t(values::text_length(e, v) & 0x7FFF)) <= 0)
            return false;
        std::memcpy(&d, datum, 8);
    } else if (values::is_numeric_type(t)) {
        d = values::to_double(e, v);
    } else {
        d = double(formats::value_to_integer(e, v));
    }
    if (!std::isfinite(d) || std::fabs(d) > 3.4e38) return false;
    out = float(d);
    return true;
}

bool set_number(settings_layer& e, int item) {
    settings_record& s = e.current;
    switch (item) {
        case 1: {
            const int32_t x = formats::value_to_integer(e, operand(e, 0));
            if (x < 0 || x > 32767) {
                run::set_error_code(e, ERR_SETTING_4_1_RANGE);
                return false;
            }
            s.setting_4_1 = uint16_t(x);
            return true;
        }
        case 2: {
            char buf[formats::FORMAT_BUF_MIN];
            formats::text_view t = formats::value_to_text(e, operand(e, 0), buf);
            std::memset(s.null_text, ' ', 4);
            std::memcpy(s.null_text, t.chars, t.length < 4 ? t.length : 4);
            s.null_text[4] = 0;
            return true;
        }
        case 3: {
            float x = 0;
            bool ok = operand_as_real(e, operand(e, 0), x) && x >= 0;
            if (ok) s.compare_tolerance = x;
            s.compare_tolerance_zero = s.compare_tolerance == 0.0f;
            if (!ok) run::set_error_code(e, ERR_NEGATIVE_TOLERANCE);
            return ok;
        }
        case 4:
            s.setting_4_4 = uint16_t(2u * uint16_t(formats::value_to_integer(e, operand(e, 0))));
            return true;
        case 5: {
            const int32_t x = formats::value_to_integer(e, operand(e, 0));
            if (x < 40 || x > 256) {
                run::set_error_code(e, ERR_SETTING_4_5_RANGE);
                return false;
            }
            s.setting_4_5 = uint16_t(x);
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

void set_instruction(settings_layer& e, uint8_t selector) {
    const int kind = selector >> 5, item = (selector >> 1) & 15, flag = selector & 1;
    bool ok = true;
    switch (kind) {
        case 1: ok = set_character(e, item, flag); break;
        case 2: ok = set_switch(e, item, flag); break;
        case 3:
            switch (item) {
                case 2: ok = set_currency(e, flag); break;
                case 3: set_date_time(e, true, flag); break;
                case 4: set_date_time(e, false, flag); break;
                case 5: set_password(e, flag); break;
                case 6: e.current.setting_3_6 = uint16_t(flag); break;
                default: break;
            }
            break;
        case 4: ok = set_number(e, item); break;
        default: break;
    }
    if (ok) run::set_error_code(e, 0);
    values::temp_reset(e);
}

void scramble_password(const char* plain, char out[9]) {
    int n = 0;
    while (n < PASSWORD_LENGTH && plain[n] != 0) ++n;
    for (int i = 0; i < PASSWORD_LENGTH; ++i) {
        const uint8_t p = i < n ? uint8_t(plain[i]) : uint8_t(' ');
        // The inverse of unscramble for key words with a non-zero high byte:
        // the character comes back as (c ^ key) + 32.
        out[i] = char(uint8_t(p - 32) ^ uint8_t(PASSWORD_KEYS[i]));
    }
    out[PASSWORD_LENGTH] = 0;
}

}  // namespace revive::settings
