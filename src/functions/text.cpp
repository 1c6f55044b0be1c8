// Text functions: building, cutting, searching, justifying and recasing
// TEXT values, and the text form of any value.
#include <bit>
#include <cstring>

#include "formats/formats.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "functions/layer.h"

namespace revive::functions {

using values::INTEGER;
using values::TEXT;
using values::vref;

namespace {

constexpr int MAX_TEXT_LENGTH = values::MAX_TEXT;  // 4100

using run::type_error;

vref null_text(functions_layer& e) { return e.constants.null_of[TEXT]; }

void need_text(functions_layer& e, vref v) {
    if (!values::is_text_type(values::type_of(e, v))) type_error(e);
}
void need_integer(functions_layer& e, vref v) {
    if (values::type_of(e, v) != INTEGER) type_error(e);
}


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
    for (const auto& x : ext) {
        t.upper[x[0]] = x[1];
        t.lower[x[0]] = x[2];
    }
    return t;
}
constexpr case_tables case_map = make_case_tables();

int trimmed_length(const char* s, int n) {
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

// A text argument that may be null: its characters, or none.
int text_or_empty(functions_layer& e, vref v, const char*& s) {
    s = values::text_chars(e, v);
    return values::is_null(e, v) ? 0 : values::text_length(e, v);
}

int32_t clamp_count(int32_t v, int32_t limit) { return v < limit ? v : limit; }

// `text_overwrite`: the n characters s written into the t characters of
// target at position p (from 1, at least 1); the gap, if any, is blanks.
vref text_overwrite(functions_layer& e, const char* target, int t, const char* s, int n, int32_t p) {
    if (p > MAX_TEXT_LENGTH) p = MAX_TEXT_LENGTH;
    if (n > MAX_TEXT_LENGTH + 1 - p) n = MAX_TEXT_LENGTH + 1 - p;
    int len = t > p + n - 1 ? t : p + n - 1;
    std::memmove(e.fn.work, target, size_t(t));
    if (p > t + 1) std::memset(e.fn.work + t, ' ', size_t(p - 1 - t));
    std::memmove(e.fn.work + p - 1, s, size_t(n));
    return values::make_text(e, e.fn.work, uint16_t(len));
}

// The characters of a text as a new TEXT (a NOTE becomes a TEXT).
vref text_copy(functions_layer& e, vref v) {
    if (values::is_null(e, v)) return null_text(e);
    return values::make_text(e, values::text_chars(e, v), values::text_length(e, v));
}

}  // namespace

// CTXT. A TEXT is its own text form; it is handed back still allocated,
// since the pushed reference must stay valid.
vref fn_ctxt(functions_layer& e, int, const vref* a, int) {
    uint16_t t = values::type_of(e, a[0]);
    values::check_type_code(e, t);
    if (t == TEXT) return a[0];
    values::temp_release(e, a[0]);
    if (t == values::NOTE || values::is_null(e, a[0])) return null_text(e);
    int16_t width;
    if (t == values::CURRENCY)
        width = formats::DISPLAY_WIDTH[t];
    else if (t == values::DATE)
        width = int16_t(strnlen(e.current.date_template, sizeof e.current.date_template));
    else if (t == values::TIME)
        width = int16_t(strnlen(e.current.time_template, sizeof e.current.time_template));
    else
        width = formats::DEFAULT_WIDTH[t];
    uint8_t buf[formats::FORMAT_BUF_MIN + 4];
    int16_t n = values::convert_value(e, t, TEXT, machine::at(e, a[0]), buf, int16_t(-width));
    if (n < 0) n = 0;
    if (n > formats::FORMAT_BUF_MIN) n = formats::FORMAT_BUF_MIN;
    const char* s = reinterpret_cast<const char*>(buf);
    return values::make_text(e, s, uint16_t(trimmed_length(s, n)));
}

// ICHAR: the code of the first character (255 for the null TEXT).
vref fn_ichar(functions_layer& e, int, const vref* a, int) {
    need_text(e, a[0]);
    return values::make_integer(e, uint8_t(values::text_chars(e, a[0])[0]));
}

// CHAR: a one-character TEXT of the low 8 bits.
vref fn_char(functions_layer& e, int, const vref* a, int) {
    need_integer(e, a[0]);
    if (values::is_null(e, a[0])) return null_text(e);
    char c = char(values::get_int(e, a[0]) & 0xFF);
    return values::make_text(e, &c, 1);
}

// SLEN: the length without trailing blanks.
vref fn_slen(functions_layer& e, int, const vref* a, int) {
    const vref v = a[0];
    if (!values::is_text_type(values::type_of(e, v))) type_error(e);
    const uint8_t* const chars = machine::at(e, v + 2);
    const int n = machine::get32(chars) == values::NULL_MARK ? 0 : values::text_length(e, v);
    return values::make_integer(e, trimmed_length(reinterpret_cast<const char*>(chars), n));
}

// STRIM: without trailing blanks; leading blanks stay.
vref fn_strim(functions_layer& e, int, const vref* a, int) {
    need_text(e, a[0]);
    const char* s;
    int n = text_or_empty(e, a[0], s);
    return values::make_text(e, s, uint16_t(trimmed_length(s, n)));
}

namespace {

// The n characters at s mapped through the table map to d, which is s or
// lies wholly before or after it. Eight characters at a time while they are
// all below 0x80, where the table only moves the letters of `from` (A or a)
// by a blank's worth of code.
[[gnu::always_inline]] inline void map_case(uint8_t* d, const uint8_t* s, int n, const uint8_t (&map)[256], uint8_t from) {
    constexpr uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
    // A byte b below 0x80 plus 0x80 - k has its high bit set when b >= k,
    // without a carry into the next byte.
    const uint64_t at_least_first = ONES * uint8_t(0x80 - from), past_last = ONES * uint8_t(0x80 - (from + 26));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (w & HIGH) {
            for (int k = i; k < i + 8; ++k) d[k] = map[s[k]];
            continue;
        }
        const uint64_t letters = (w + at_least_first) & ~(w + past_last) & HIGH;
        w ^= letters >> 2;
        std::memcpy(d + i, &w, 8);
    }
    for (; i < n; ++i) d[i] = map[s[i]];
}

}  // namespace

// ULC, LUC, ICAP1, ICAP2.
vref fn_recase(functions_layer& e, int sel, const vref* a, int) {
    need_text(e, a[0]);
    if (values::is_null(e, a[0])) return null_text(e);
    const int n = values::text_length(e, a[0]);
    const uint8_t* const src = machine::at(e, a[0] + 2);
    if (sel <= 1 && n > 0) {
        // ULC and LUC map straight into the result when the text is the
        // released value the result is built over, or lies clear of the
        // result's words and characters (else the copy make_text makes comes
        // first, as below).
        const machine::addr start = e.temp.cursor;
        const uint8_t* const head = machine::at(e, start);
        uint8_t* const dst = machine::at(e, start + 4);
        if (src == dst || src + n <= head || src >= dst + n) {
            const vref r = values::reserve_text_chars(e, uint16_t(n));
            if (sel == 1) map_case(dst, src, n, case_map.upper, 'a');
            else map_case(dst, src, n, case_map.lower, 'A');
            if (n & 1) dst[n] = 0;
            return r;
        }
    }
    vref r = values::make_text(e, reinterpret_cast<const char*>(src), uint16_t(n));
    uint8_t* p = machine::at(e, r + 2);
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
vref fn_sfil(functions_layer& e, int, const vref* a, int) {
    need_text(e, a[0]);
    need_integer(e, a[1]);
    if (values::is_null(e, a[0]) || values::is_null(e, a[1]) || values::text_length(e, a[0]) == 0) return null_text(e);
    int32_t n = values::get_int(e, a[1]);
    if (n < 1) return null_text(e);
    n = clamp_count(n, MAX_TEXT_LENGTH);
    std::memset(e.fn.work, values::text_chars(e, a[0])[0], size_t(n));
    return values::make_text(e, e.fn.work, uint16_t(n));
}

// SGET(text, count, position).
vref fn_sget(functions_layer& e, int, const vref* a, int) {
    need_text(e, a[0]);
    need_integer(e, a[1]);
    need_integer(e, a[2]);
    int32_t count = values::get_int(e, a[1]);
    const int32_t pos = values::get_int(e, a[2]);
    // An INTEGER is null when it holds the null mark.
    if (values::is_null(e, a[0]) || uint32_t(count) == values::NULL_MARK || uint32_t(pos) == values::NULL_MARK)
        return null_text(e);
    const int32_t len = values::text_length(e, a[0]);
    if (len < 1 || pos < 1 || count < 1 || pos > len) return null_text(e);
    count = clamp_count(clamp_count(count, len - pos + 1), MAX_TEXT_LENGTH);
    return values::make_text(e, values::text_chars(e, a[0]) + pos - 1, uint16_t(count));
}

namespace {

static_assert(std::endian::native == std::endian::little, "the word searches take the first character as the lowest byte");

constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL, ONES = 0x0101010101010101ULL;

// 0x80 in every byte of w that is zero, nothing elsewhere (no borrow runs
// from one byte into the next).
inline uint64_t zero_bytes(uint64_t w) { return ~(((w & LOW7) + LOW7) | w | LOW7); }

// Eight characters from p. Texts lie in machine memory, whose slack lets any
// read run past a text's end.
inline uint64_t word_at(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Where the first code 0 among the n characters at s lies, or n.
[[gnu::always_inline]] inline int zero_or_end(const char* s, int n) {
    if (n <= 8) {
        const uint64_t z = zero_bytes(word_at(s));
        const int at = z ? std::countr_zero(z) >> 3 : 8;
        return at < n ? at : n;
    }
    if (n > 32) {
        const void* z = std::memchr(s, 0, size_t(n));
        return z ? int(static_cast<const char*>(z) - s) : n;
    }
    for (int i = 0; i < n; i += 8) {
        const uint64_t z = zero_bytes(word_at(s + i));
        if (z) {
            const int at = i + (std::countr_zero(z) >> 3);
            return at < n ? at : n;
        }
    }
    return n;
}

// A SLOC operand: at most 4100 characters, ended early by a code 0, trailing
// blanks trimmed, yet a text of blanks keeps one blank to search for.
[[gnu::always_inline]] inline int search_operand(functions_layer& e, vref v) {
    const char* s = values::text_chars(e, v);
    int n = values::text_length(e, v);
    if (n > MAX_TEXT_LENGTH) n = MAX_TEXT_LENGTH;
    n = zero_or_end(s, n);
    int t = trimmed_length(s, n);
    return t == 0 && n > 0 ? 1 : t;
}

// Position (from 1) of the first occurrence of the n characters s (1 <= n
// <= 8, none a code 0) in the hn characters h before the first code 0
// among them, 0 when absent: eight places at a time, those holding the
// pattern's first character compared whole.
int short_occurrence(const char* h, int hn, const char* s, int n) {
    const uint64_t pattern = word_at(s);  // the bytes past n are masked off
    const uint64_t keep = n == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
    const uint64_t first = ONES * uint8_t(s[0]);
    const int last = hn - n;  // the last place an occurrence can start
    for (int i = 0; i <= last; i += 8) {
        const uint64_t w = word_at(h + i);
        const uint64_t zero = zero_bytes(w);
        uint64_t starts = zero_bytes(w ^ first);
        // Only places before a code 0: an occurrence holds none, so one that
        // starts before it ends before it too.
        if (zero) starts &= (zero & (~zero + 1)) - 1;
        for (; starts; starts &= starts - 1) {
            const int p = i + (std::countr_zero(starts) >> 3);
            if (p > last) return 0;
            if (((word_at(h + p) ^ pattern) & keep) == 0) return p + 1;
        }
        if (zero) return 0;
    }
    return 0;
}

// Position (from 1) of the first occurrence of the n characters s in the
// hn characters h (1 <= n <= hn), 0 when absent. A short pattern is found
// by its first character and a comparison of the rest, at most 8 per place;
// a longer one by memmem, which is linear in the text whatever the two
// operands hold.
int first_occurrence(const char* h, int hn, const char* s, int n) {
    if (n == 0) return 1;
    if (n > 8) {
        const void* at = memmem(h, size_t(hn), s, size_t(n));
        return at ? int(static_cast<const char*>(at) - h) + 1 : 0;
    }
    const char* p = h;
    const char* last = h + (hn - n);  // the last place an occurrence can start
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, s[0], size_t(last - p + 1)));
        if (!p) return 0;
        if (std::memcmp(p + 1, s + 1, size_t(n - 1)) == 0) return int(p - h) + 1;
        ++p;
    }
    return 0;
}

}  // namespace

// SLOC(text, pattern): position of the first occurrence, 0 when absent.
vref fn_sloc(functions_layer& e, int, const vref* a, int) {
    need_text(e, a[0]);
    need_text(e, a[1]);
    bool na = values::is_null(e, a[0]), nb = values::is_null(e, a[1]);
    if (na || nb) return values::make_integer(e, na && nb ? 1 : 0);
    const char* h = values::text_chars(e, a[0]);
    const char* s = values::text_chars(e, a[1]);
    const int sn = search_operand(e, a[1]);
    if (sn > 0 && s[sn - 1] != ' ') {
        // The text's own end (a code 0, trailing blanks) need not be found:
        // the first occurrence in all of its characters is the answer when
        // no code 0 comes before its end (which, as the pattern's last
        // character is no blank, the blanks cannot cut), else there is none.
        const int hn = values::text_length(e, a[0]) < MAX_TEXT_LENGTH ? values::text_length(e, a[0]) : MAX_TEXT_LENGTH;
        if (sn <= 8) return values::make_integer(e, short_occurrence(h, hn, s, sn));
        const int at = sn <= hn ? first_occurrence(h, hn, s, sn) : 0;
        const bool cut = at && std::memchr(h, 0, size_t(at - 1 + sn)) != nullptr;
        return values::make_integer(e, cut ? 0 : at);
    }
    const int hn = search_operand(e, a[0]);
    return values::make_integer(e, sn <= hn ? first_occurrence(h, hn, s, sn) : 0);
}

// SPUT(text, insert, position).
vref fn_sput(functions_layer& e, int, const vref* a, int) {
    need_text(e, a[0]);
    need_text(e, a[1]);
    need_integer(e, a[2]);
    if (values::is_null(e, a[2]) || values::get_int(e, a[2]) <= 0) return null_text(e);
    if (values::is_null(e, a[1])) return text_copy(e, a[0]);
    const char* t;
    int tn = text_or_empty(e, a[0], t);
    return text_overwrite(e, t, tn, values::text_chars(e, a[1]), values::text_length(e, a[1]), values::get_int(e, a[2]));
}

// SMOVE(source, from, count, target, at).
vref fn_smove(functions_layer& e, int, const vref* a, int) {
    need_text(e, a[0]);
    need_integer(e, a[1]);
    need_integer(e, a[2]);
    need_text(e, a[3]);
    need_integer(e, a[4]);
    if (values::is_null(e, a[1]) || values::is_null(e, a[2])) return null_text(e);
    if (values::is_null(e, a[4])) return text_copy(e, a[0]);
    if (values::is_null(e, a[0])) return text_copy(e, a[3]);
    int32_t len = values::text_length(e, a[0]);
    int32_t from = values::get_int(e, a[1]), count = values::get_int(e, a[2]), at = values::get_int(e, a[4]);
    if (at < 1 || len < 1 || from < 1 || count < 1 || from > len) return null_text(e);
    count = clamp_count(count, len - from + 1);
    const char* t;
    int tn = text_or_empty(e, a[3], t);
    return text_overwrite(e, t, tn, values::text_chars(e, a[0]) + from - 1, count, clamp_count(at, MAX_TEXT_LENGTH));
}

// CTR, LJS, RJS(text, width).
vref fn_justify(functions_layer& e, int sel, const vref* a, int) {
    need_text(e, a[0]);
    need_integer(e, a[1]);
    if (values::is_null(e, a[1])) return null_text(e);
    int32_t w = values::get_int(e, a[1]);
    if (w < 1) return null_text(e);
    w = clamp_count(w, MAX_TEXT_LENGTH);
    const char* s;
    int n = text_or_empty(e, a[0], s);
    n = trimmed_length(s, n);
    while (n > 0 && *s == ' ') ++s, --n;
    if (n >= w) return values::make_text(e, s, uint16_t(w));
    int offset = sel == 1 ? 0 : (sel == 2 ? w - n : w / 2 - n / 2);
    std::memset(e.fn.work, ' ', size_t(w));
    std::memcpy(e.fn.work + offset, s, size_t(n));
    return values::make_text(e, e.fn.work, uint16_t(w));
}

}  // namespace revive::functions
