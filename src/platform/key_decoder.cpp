#include "platform/key_decoder.h"

#include <cstring>

#include "platform/keyscript.h"

namespace revive::platform {

namespace {

constexpr char ESC = 0x1B;
constexpr uint16_t KEY_ESC = 0x011B;

// How a sequence ends. CSI sequences (Esc [ ... final) and SS3 sequences
// (Esc O final) that end in the same letter are the same key (the cursor
// keys, Home, End, F1..F4 come either way, by the cursor-key mode); "~"
// sequences are told apart by their number; the Linux console's F1..F5 are
// Esc [ [ A..E.
enum class form : uint8_t { letter, ss3_only, tilde, linux_fkey };

// The PC key codes a key gives plain and with Shift, Ctrl and Alt (as the
// terminal's modifier parameter says). 0: the plain code (Shift-Up is Up),
// or, for the plain code, no PC key at all (keypad 5 with NumLock off).
struct key_row {
    form how;
    uint8_t id;  // the final letter, or the number before "~"
    uint16_t plain, shift, ctrl, alt;
    bool linux_only = false;  // the Linux console's meaning of the sequence
};

const key_row KEYS[] = {
    // Cursor and editing keys. Home and End also come as Esc [ 1 ~ / 4 ~
    // (tmux, screen, the Linux console) and Esc [ 7 ~ / 8 ~ (rxvt); the
    // keypad's centre key (NumLock off) as Esc [ E or Esc [ G.
    {form::letter, 'A', 0x4800, 0, 0x8D00, 0},
    {form::letter, 'B', 0x5000, 0, 0x9100, 0},
    {form::letter, 'C', 0x4D00, 0, 0x7400, 0},
    {form::letter, 'D', 0x4B00, 0, 0x7300, 0},
    {form::letter, 'H', 0x4700, 0, 0x7700, 0},
    {form::letter, 'F', 0x4F00, 0, 0x7500, 0},
    {form::letter, 'E', 0, 0, 0, 0},
    {form::letter, 'G', 0, 0, 0, 0},
    {form::letter, 'Z', 0x0F00, 0, 0, 0},  // Shift-Tab
    {form::tilde, 1, 0x4700, 0, 0x7700, 0},
    {form::tilde, 7, 0x4700, 0, 0x7700, 0},
    {form::tilde, 4, 0x4F00, 0, 0x7500, 0},
    {form::tilde, 8, 0x4F00, 0, 0x7500, 0},
    {form::tilde, 2, 0x5200, 0, 0, 0},
    {form::tilde, 3, 0x5300, 0, 0, 0},
    {form::tilde, 5, 0x4900, 0, 0x8400, 0},
    {form::tilde, 6, 0x5100, 0, 0x7600, 0},
    // Function keys: F1..F4 as SS3 letters (xterm family), Esc [ 11..14 ~
    // (rxvt, PuTTY), Esc [ [ A..E (Linux console); F5..F12 by number.
    {form::letter, 'P', 0x3B00, 0x5400, 0x5E00, 0x6800},
    {form::letter, 'Q', 0x3C00, 0x5500, 0x5F00, 0x6900},
    {form::letter, 'R', 0x3D00, 0x5600, 0x6000, 0x6A00},
    {form::letter, 'S', 0x3E00, 0x5700, 0x6100, 0x6B00},
    {form::tilde, 11, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {form::tilde, 12, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {form::tilde, 13, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {form::tilde, 14, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {form::tilde, 15, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {form::tilde, 17, 0x4000, 0x5900, 0x6300, 0x6D00},
    {form::tilde, 18, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {form::tilde, 19, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {form::tilde, 20, 0x4300, 0x5C00, 0x6600, 0x7000},
    {form::tilde, 21, 0x4400, 0x5D00, 0x6700, 0x7100},
    {form::tilde, 23, 0x8500, 0x8700, 0x8900, 0x8B00},
    {form::tilde, 24, 0x8600, 0x8800, 0x8A00, 0x8C00},
    {form::linux_fkey, 'A', 0x3B00, 0, 0, 0},
    {form::linux_fkey, 'B', 0x3C00, 0, 0, 0},
    {form::linux_fkey, 'C', 0x3D00, 0, 0, 0},
    {form::linux_fkey, 'D', 0x3E00, 0, 0, 0},
    {form::linux_fkey, 'E', 0x3F00, 0, 0, 0},
    // The numeric keypad in application mode (Esc O p .. y and friends):
    // what it types with NumLock on, the keypad's own scan codes with the
    // character. With NumLock off terminals send the cursor keys above.
    {form::ss3_only, 'p', 0x5230, 0, 0, 0},
    {form::ss3_only, 'q', 0x4F31, 0, 0, 0},
    {form::ss3_only, 'r', 0x5032, 0, 0, 0},
    {form::ss3_only, 's', 0x5133, 0, 0, 0},
    {form::ss3_only, 't', 0x4B34, 0, 0, 0},
    {form::ss3_only, 'u', 0x4C35, 0, 0, 0},
    {form::ss3_only, 'v', 0x4D36, 0, 0, 0},
    {form::ss3_only, 'w', 0x4737, 0, 0, 0},
    {form::ss3_only, 'x', 0x4838, 0, 0, 0},
    {form::ss3_only, 'y', 0x4939, 0, 0, 0},
    {form::ss3_only, 'n', 0x532E, 0, 0, 0},  // .
    {form::ss3_only, 'k', 0x4E2B, 0, 0, 0},  // +
    {form::ss3_only, 'l', 0x4E2B, 0, 0, 0},  // + (Linux console; the xterm family's keypad comma)
    {form::ss3_only, 'm', 0x4A2D, 0, 0, 0},  // -
    {form::ss3_only, 'j', 0x372A, 0, 0, 0},  // *
    {form::ss3_only, 'o', 0x352F, 0, 0, 0},  // /
    {form::ss3_only, 'X', 0x003D, 0, 0, 0},  // = (keypads that have one)
    {form::ss3_only, 'M', 0x1C0D, 0, 0, 0},  // Enter
    {form::ss3_only, 'Q', 0x352F, 0, 0, 0, true},
    {form::ss3_only, 'R', 0x372A, 0, 0, 0, true},
    {form::ss3_only, 'S', 0x4A2D, 0, 0, 0, true},
    {form::ss3_only, 'P', 0, 0, 0, 0, true},  // NumLock itself
};

// Alt with a key of the main block: Esc and the character at once. The PC
// gives the key's scan code with character 0, the same for both of the
// key's characters (Alt-! is Alt-1). The letters come from LETTER_SCAN.
struct alt_row {
    const char* chars;
    uint16_t code;
};
const alt_row ALT_KEYS[] = {
    {"1!", 0x7800}, {"2@", 0x7900}, {"3#", 0x7A00}, {"4$", 0x7B00}, {"5%", 0x7C00}, {"6^", 0x7D00},
    {"7&", 0x7E00}, {"8*", 0x7F00}, {"9(", 0x8000}, {"0)", 0x8100}, {"-_", 0x8200}, {"=+", 0x8300},
    {"[{", 0x1A00}, {"]}", 0x1B00}, {";:", 0x2700}, {"'\"", 0x2800}, {"`~", 0x2900}, {"\\|", 0x2B00},
    {",<", 0x3300}, {".>", 0x3400}, {"/?", 0x3500}, {"\r", 0x1C00}, {"\t", 0xA500}, {"\x7F\b", 0x0E00},
};

const key_row* find_row(form how, int id, key_family family) {
    const key_row* found = nullptr;
    for (const key_row& r : KEYS) {
        const bool form_fits = r.how == how || (how == form::ss3_only && r.how == form::letter);
        if (!form_fits || r.id != id) continue;
        if (r.linux_only) {
            if (family == key_family::linux_console) return &r;
            continue;
        }
        if (!found) found = &r;
    }
    return found;
}

// The code for the modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4).
int32_t code_of(const key_row* r, int modifier) {
    if (!r) return -1;
    const int bits = modifier > 1 ? modifier - 1 : 0;
    uint16_t code = 0;
    if ((bits & 2) && r->alt) code = r->alt;
    else if ((bits & 4) && r->ctrl) code = r->ctrl;
    else if ((bits & 1) && r->shift) code = r->shift;
    if (!code) code = r->plain;
    return code ? int32_t(code) : -1;
}

int32_t alt_code(unsigned char c) {
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return int32_t(LETTER_SCAN[(c | 0x20) - 'a']) << 8;
    for (const alt_row& a : ALT_KEYS)
        if (c && std::strchr(a.chars, c)) return a.code;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Esc and what follows it is no sequence: Alt with the key, or Esc alone.
key_decoded alt_or_escape(std::string_view b) {
    if (b.size() >= 2) {
        const int32_t alt = alt_code(static_cast<unsigned char>(b[1]));
        if (alt >= 0) return {2, alt};
    }
    return {1, KEY_ESC};
}

}  // namespace

key_family key_family_of_term(const char* term) {
    return term && std::strncmp(term, "linux", 5) == 0 ? key_family::linux_console : key_family::xterm;
}

key_decoded decode_key_sequence(std::string_view b, key_family family, bool complete) {
    if (b.empty() || b[0] != ESC) return {b.empty() ? 0 : 1, -1};
    if (b.size() == 1) return complete ? key_decoded{1, KEY_ESC} : key_decoded{0, -1};
    const size_t n = b.size();
    if (b[1] == 'O') {
        // SS3: Esc O, an optional modifier digit (older xterms), the final.
        size_t at = 2;
        int modifier = 1;
        if (at < n && is_digit(b[at])) modifier = b[at++] - '0';
        if (at >= n) return complete ? alt_or_escape(b) : key_decoded{0, -1};
        const char final = b[at];
        if (final < 0x40 || final > 0x7E) return alt_or_escape(b);
        return {int(at + 1), code_of(find_row(form::ss3_only, final, family), modifier)};
    }
    if (b[1] == '[') {
        if (n == 2) return complete ? alt_or_escape(b) : key_decoded{0, -1};
        if (b[2] == '[') {  // the Linux console's F1..F5
            if (n == 3) return complete ? key_decoded{3, -1} : key_decoded{0, -1};
            return {4, code_of(find_row(form::linux_fkey, b[3], family), 1)};
        }
        // CSI: parameter bytes (digits, ';', private markers), intermediate
        // bytes, one final byte. Unknown complete sequences (focus reports,
        // answers to queries) are dropped whole rather than typed.
        int params[2] = {0, 0};
        int count = 0;
        bool private_marker = false;
        size_t at = 2;
        for (; at < n && at < size_t(KEY_SEQUENCE_MAX); ++at) {
            const char c = b[at];
            if (is_digit(c)) {
                if (count < 2 && params[count] < 10000) params[count] = params[count] * 10 + (c - '0');
            } else if (c == ';' || c == ':') {
                ++count;
            } else if (c >= 0x3C && c <= 0x3F) {
                private_marker = true;
            } else if (c >= 0x20 && c <= 0x2F) {
                // intermediate byte
            } else {
                break;
            }
        }
        if (at >= size_t(KEY_SEQUENCE_MAX)) return {1, KEY_ESC};
        if (at >= n) return complete ? key_decoded{int(n), -1} : key_decoded{0, -1};
        const char final = b[at];
        const int length = int(at + 1);
        if (final < 0x40 || final > 0x7E) return {1, KEY_ESC};  // a control byte breaks it off
        if (private_marker || final == 'M') return {length, -1};
        const int modifier = count >= 1 ? params[1] : 1;
        if (final == '~') return {length, code_of(find_row(form::tilde, params[0], family), modifier)};
        // A letter key: the number is 1 or absent (Esc [ 1 ; 5 D).
        if (params[0] > 1 && count == 0) return {length, -1};
        return {length, code_of(find_row(form::letter, final, family), modifier)};
    }
    return alt_or_escape(b);
}

}  // namespace revive::platform
