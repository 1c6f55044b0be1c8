// Text functions: building, cutting, searching, justifying and recasing
// TEXT values, and the text form of any value.
#include <cstring>

#include "formats/formats.h"
#include "run/errors.h"
#include "settings/settings.h"
#include "values/operators.h"
#include "values/temp_area.h"

namespace revive::functions {

using values::INTEGER;
using values::TEXT;
using values::vref;

namespace {

constexpr int MAX_TEXT_LENGTH = values::MAX_TEXT;  // 4100

[[noreturn]] void type_error() {
    run::set_error_code(2179);
    run::abort_run();
}

vref null_text() { return values::constants.null_of[TEXT]; }

void need_text(vref v) {
    if (!values::is_text_type(values::type_of(v))) type_error();
}
void need_integer(vref v) {
    if (values::type_of(v) != INTEGER) type_error();
}

// Working space for the results that are assembled before they are made:
// the longest text a value can hold plus the slack the builders ask for.
char work[65536 + 16];

// The character table of the PC character set: upper and lower case of
// every code, with the accented letters 0x81..0xA5 mapped as the system
// always has (some lose their accent in upper case).
struct case_tables {
    uint8_t upper[256], lower[256];
};
constexpr case_tables make_case_tables() {
    case_tables t{};
    for (int k = 0; k < 256; ++k) {
        t.upper[k] = uint8_t(k >= 'a' && k <= 'z' ? k - 32 : k);
        t.lower[k] = uint8_t(k >= 'A' && k <= 'Z' ? k + 32 : k);
    }
    t.lower[255] = ' ';
    // code, upper, lower for 0x81..0xA5.
    constexpr uint8_t ext[][3] = {
        {0x81, 0x9A, 0x81}, {0x82, 0x45, 0x82}, {0x83, 0x41, 0x83}, {0x84, 0x8E, 0x84}, {0x85, 0x41, 0x83},
        {0x86, 0x8F, 0x86}, {0x87, 0x43, 0x43}, {0x88, 0x45, 0x82}, {0x89, 0x45, 0x89}, {0x8A, 0x45, 0x89},
        {0x8B, 0x49, 0x8B}, {0x8C, 0x49, 0x8B}, {0x8D, 0x49, 0x8D}, {0x8E, 0x8E, 0x84}, {0x8F, 0x8F, 0x86},
        {0x90, 0x90, 0x90}, {0x91, 0x92, 0x91}, {0x92, 0x92, 0x91}, {0x93, 0x4F, 0x93}, {0x94, 0x99, 0x94},
        {0x95, 0x4F, 0x93}, {0x96, 0x55, 0x96}, {0x97, 0x55, 0x96}, {0x98, 0x59, 0x59}, {0x99, 0x99, 0x94},
        {0x9A, 0x9A, 0x81}, {0x9B, 0x9B, 0x9B}, {0x9C, 0x9C, 0x9C}, {0x9D, 0x9D, 0x9D}, {0x9E, 0x9E, 0x9E},
        {0x9F, 0x9F, 0x9F}, {0xA0, 0x41, 0x41}, {0xA1, 0x49, 0x8D}, {0xA2, 0x4F, 0x4F}, {0xA3, 0x55, 0x55},
        {0xA4, 0xA5, 0xA4}, {0xA5, 0xA5, 0xA4},
    };
    for (const auto& e : ext) {
        t.upper[e[0]] = e[1];
        t.lower[e[0]] = e[2];
    }
    return t;
}
constexpr case_tables case_map = make_case_tables();

int trimmed_length(const char* s, int n) {
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

// A text argument that may be null: its characters, or none.
int text_or_empty(vref v, const char*& s) {
    s = values::text_chars(v);
    return values::is_null(v) ? 0 : values::text_length(v);
}

int32_t clamp_count(int32_t v, int32_t limit) { return v < limit ? v : limit; }

// `text_overwrite`: the n characters s written into the t characters of
// target at position p (from 1, at least 1); the gap, if any, is blanks.
vref text_overwrite(const char* target, int t, const char* s, int n, int32_t p) {
    if (p > MAX_TEXT_LENGTH) p = MAX_TEXT_LENGTH;
    if (n > MAX_TEXT_LENGTH + 1 - p) n = MAX_TEXT_LENGTH + 1 - p;
    int len = t > p + n - 1 ? t : p + n - 1;
    std::memmove(work, target, size_t(t));
    if (p > t + 1) std::memset(work + t, ' ', size_t(p - 1 - t));
    std::memmove(work + p - 1, s, size_t(n));
    return values::make_text(work, uint16_t(len));
}

// The characters of a text as a new TEXT (a NOTE becomes a TEXT).
vref text_copy(vref v) {
    if (values::is_null(v)) return null_text();
    return values::make_text(values::text_chars(v), values::text_length(v));
}

}  // namespace

// CTXT. A TEXT is its own text form; it is handed back still allocated,
// since the pushed reference must stay valid.
vref fn_ctxt(int, const vref* a, int) {
    uint16_t t = values::type_of(a[0]);
    values::check_type_code(t);
    if (t == TEXT) return a[0];
    values::temp_release(a[0]);
    if (t == values::NOTE || values::is_null(a[0])) return null_text();
    int16_t width;
    if (t == values::CURRENCY)
        width = formats::DISPLAY_WIDTH[t];
    else if (t == values::DATE)
        width = int16_t(strnlen(settings::current.date_template, sizeof settings::current.date_template));
    else if (t == values::TIME)
        width = int16_t(strnlen(settings::current.time_template, sizeof settings::current.time_template));
    else
        width = formats::DEFAULT_WIDTH[t];
    uint8_t buf[formats::FORMAT_BUF_MIN + 4];
    int16_t n = values::convert_value(t, TEXT, machine::at(a[0]), buf, int16_t(-width));
    if (n < 0) n = 0;
    if (n > formats::FORMAT_BUF_MIN) n = formats::FORMAT_BUF_MIN;
    const char* s = reinterpret_cast<const char*>(buf);
    return values::make_text(s, uint16_t(trimmed_length(s, n)));
}

// ICHAR: the code of the first character (255 for the null TEXT).
vref fn_ichar(int, const vref* a, int) {
    need_text(a[0]);
    return values::make_integer(uint8_t(values::text_chars(a[0])[0]));
}

// CHAR: a one-character TEXT of the low 8 bits.
vref fn_char(int, const vref* a, int) {
    need_integer(a[0]);
    if (values::is_null(a[0])) return null_text();
    char c = char(values::get_int(a[0]) & 0xFF);
    return values::make_text(&c, 1);
}

// SLEN: the length without trailing blanks.
vref fn_slen(int, const vref* a, int) {
    need_text(a[0]);
    const char* s;
    int n = text_or_empty(a[0], s);
    return values::make_integer(trimmed_length(s, n));
}

// STRIM: without trailing blanks; leading blanks stay.
vref fn_strim(int, const vref* a, int) {
    need_text(a[0]);
    const char* s;
    int n = text_or_empty(a[0], s);
    return values::make_text(s, uint16_t(trimmed_length(s, n)));
}

// ULC, LUC, ICAP1, ICAP2.
vref fn_recase(int sel, const vref* a, int) {
    need_text(a[0]);
    if (values::is_null(a[0])) return null_text();
    int n = values::text_length(a[0]);
    vref r = values::make_text(values::text_chars(a[0]), uint16_t(n));
    uint8_t* p = machine::at(r + 2);
    bool capital_given = false;  // ICAP1: the first word start has been seen
    uint8_t before = ' ';         // the original character before this one
    for (int i = 0; i < n; ++i) {
        uint8_t c = p[i];
        bool up;
        if (sel <= 1) {
            up = sel == 1;
        } else {
            up = before == ' ' && c != ' ' && !capital_given;
            if (up && sel == 2) capital_given = true;
        }
        p[i] = up ? case_map.upper[c] : case_map.lower[c];
        before = c;
    }
    return r;
}

// SFIL(text, count): copies of the first character.
vref fn_sfil(int, const vref* a, int) {
    need_text(a[0]);
    need_integer(a[1]);
    if (values::is_null(a[0]) || values::is_null(a[1]) || values::text_length(a[0]) == 0) return null_text();
    int32_t n = values::get_int(a[1]);
    if (n < 1) return null_text();
    n = clamp_count(n, MAX_TEXT_LENGTH);
    std::memset(work, values::text_chars(a[0])[0], size_t(n));
    return values::make_text(work, uint16_t(n));
}

// SGET(text, count, position).
vref fn_sget(int, const vref* a, int) {
    need_text(a[0]);
    need_integer(a[1]);
    need_integer(a[2]);
    for (int k = 0; k < 3; ++k)
        if (values::is_null(a[k])) return null_text();
    int32_t len = values::text_length(a[0]);
    int32_t count = values::get_int(a[1]), pos = values::get_int(a[2]);
    if (len < 1 || pos < 1 || count < 1 || pos > len) return null_text();
    count = clamp_count(clamp_count(count, len - pos + 1), MAX_TEXT_LENGTH);
    return values::make_text(values::text_chars(a[0]) + pos - 1, uint16_t(count));
}

namespace {

// A SLOC operand: at most 4100 characters, ended early by a code 0, trailing
// blanks trimmed, yet a text of blanks keeps one blank to search for.
int search_operand(vref v) {
    const char* s = values::text_chars(v);
    int n = values::text_length(v);
    if (n > MAX_TEXT_LENGTH) n = MAX_TEXT_LENGTH;
    const void* z = std::memchr(s, 0, size_t(n));
    if (z) n = int(static_cast<const char*>(z) - s);
    int t = trimmed_length(s, n);
    return t == 0 && n > 0 ? 1 : t;
}

}  // namespace

// SLOC(text, pattern): position of the first occurrence, 0 when absent.
vref fn_sloc(int, const vref* a, int) {
    need_text(a[0]);
    need_text(a[1]);
    bool na = values::is_null(a[0]), nb = values::is_null(a[1]);
    if (na || nb) return values::make_integer(na && nb ? 1 : 0);
    const char* h = values::text_chars(a[0]);
    const char* s = values::text_chars(a[1]);
    int hn = search_operand(a[0]), sn = search_operand(a[1]);
    // memmem is linear in the text, whatever the two operands hold.
    const void* at = sn <= hn ? memmem(h, size_t(hn), s, size_t(sn)) : nullptr;
    return values::make_integer(at ? int(static_cast<const char*>(at) - h) + 1 : 0);
}

// SPUT(text, insert, position).
vref fn_sput(int, const vref* a, int) {
    need_text(a[0]);
    need_text(a[1]);
    need_integer(a[2]);
    if (values::is_null(a[2]) || values::get_int(a[2]) <= 0) return null_text();
    if (values::is_null(a[1])) return text_copy(a[0]);
    const char* t;
    int tn = text_or_empty(a[0], t);
    return text_overwrite(t, tn, values::text_chars(a[1]), values::text_length(a[1]), values::get_int(a[2]));
}

// SMOVE(source, from, count, target, at).
vref fn_smove(int, const vref* a, int) {
    need_text(a[0]);
    need_integer(a[1]);
    need_integer(a[2]);
    need_text(a[3]);
    need_integer(a[4]);
    if (values::is_null(a[1]) || values::is_null(a[2])) return null_text();
    if (values::is_null(a[4])) return text_copy(a[0]);
    if (values::is_null(a[0])) return text_copy(a[3]);
    int32_t len = values::text_length(a[0]);
    int32_t from = values::get_int(a[1]), count = values::get_int(a[2]), at = values::get_int(a[4]);
    if (at < 1 || len < 1 || from < 1 || count < 1 || from > len) return null_text();
    count = clamp_count(count, len - from + 1);
    const char* t;
    int tn = text_or_empty(a[3], t);
    return text_overwrite(t, tn, values::text_chars(a[0]) + from - 1, count, clamp_count(at, MAX_TEXT_LENGTH));
}

// CTR, LJS, RJS(text, width).
vref fn_justify(int sel, const vref* a, int) {
    need_text(a[0]);
    need_integer(a[1]);
    if (values::is_null(a[1])) return null_text();
    int32_t w = values::get_int(a[1]);
    if (w < 1) return null_text();
    w = clamp_count(w, MAX_TEXT_LENGTH);
    const char* s;
    int n = text_or_empty(a[0], s);
    n = trimmed_length(s, n);
    while (n > 0 && *s == ' ') ++s, --n;
    if (n >= w) return values::make_text(s, uint16_t(w));
    int offset = sel == 1 ? 0 : (sel == 2 ? w - n : w / 2 - n / 2);
    std::memset(work, ' ', size_t(w));
    std::memcpy(work + offset, s, size_t(n));
    return values::make_text(work, uint16_t(w));
}

}  // namespace revive::functions
