// Numbers and currency amounts as text and back, and the conversions between
// the numeric types. Every routine reads the live settings record, works in
// fixed buffers and never writes past the field it was asked for.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "platform/float_chars.h"
#include "core/settings.h"
#include "formats/layer.h"

namespace revive::formats {

using machine::get16;
using machine::get32;
using machine::put16;
using machine::put32;
using values::NULL_MARK;

namespace {

// Powers of ten up to the largest currency scale.
constexpr const double (&POW10)[24] = values::DECIMAL_POWERS;
constexpr int64_t IPOW10[19] = {1,
                                10,
                                100,
                                1000,
                                10000,
                                100000,
                                1000000,
                                10000000,
                                100000000,
                                1000000000,
                                10000000000,
                                100000000000,
                                1000000000000,
                                10000000000000,
                                100000000000000,
                                1000000000000000,
                                10000000000000000,
                                100000000000000000,
                                1000000000000000000};

// A CURRENCY holds at most this many decimal digits.
constexpr int CURRENCY_DIGITS = 16;
constexpr int64_t CURRENCY_LIMIT = 10000000000000000;  // 10^16

// The currency scale. SET keeps it in 0..23; the clamp protects the tables
// from a record changed by other means.
int currency_decimals(formats_layer& e) {
    int d = e.current.currency_decimals;
    return d > 23 ? 23 : d;
}

char decimal_point(formats_layer& e) { return char(uint8_t(e.current.decimal_point)); }
char thousands_separator(formats_layer& e) { return char(uint8_t(e.current.thousands_separator)); }

// The characters of the currency symbol that are in use.
int currency_symbol_length(formats_layer& e) {
    int n = e.current.currency_symbol_length;
    int avail = 0;  // at most 4 characters: a loop costs less than a call
    while (avail < 4 && e.current.currency_symbol[avail]) ++avail;
    return n < avail ? n : avail;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

double get_double(const uint8_t* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}
float get_float(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
void put_double(uint8_t* p, double d) { std::memcpy(p, &d, 8); }
void put_float(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

void put_null8(uint8_t* p) {
    put32(p, NULL_MARK);
    put32(p + 4, 0);
}

// Splits |u| < 10^16 into the four base-10000 groups with the given sign.
void store_currency(uint8_t* dst, uint64_t u, bool negative) {
    for (int k = 0; k < 4; ++k) {
        int16_t g = int16_t(u % 10000);
        u /= 10000;
        put16(dst + 2 * k, uint16_t(negative ? int16_t(-g) : g));
    }
}

// Rounds |x|·10^d half away from zero into groups; null when it does not fit.
void currency_from_double(formats_layer& e, double x, uint8_t* dst) {
    double s = POW10[currency_decimals(e)];
    double a = std::fabs(x);
    if (!(a < 1e16 / s)) {
        put_null8(dst);
        return;
    }
    a *= s;
    double i = std::floor(a);
    if (a - i >= 0.5) i += 1.0;
    // The product can round up to 10^16 just below the limit.
    if (!(i < 1e16)) {
        put_null8(dst);
        return;
    }
    store_currency(dst, uint64_t(i), x < 0);
}

// Writes the decimal digits of u so that they end at `end`, two at a time;
// returns where they begin.
char* digits_before(char* end, uint64_t u) {
    while (u >= 100) {
        end -= 2;
        std::memcpy(end, DIGIT_PAIRS + 2 * (u % 100), 2);
        u /= 100;
    }
    if (u >= 10) {
        end -= 2;
        std::memcpy(end, DIGIT_PAIRS + 2 * u, 2);
    } else {
        *--end = char('0' + u);
    }
    return end;
}

}  // namespace

// --- to text -----------------------------------------------------------------

int16_t integer_to_text(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t width) {
    char* out = reinterpret_cast<char*>(dst);
    int field = width == 0 ? DEFAULT_WIDTH[values::INTEGER] : std::abs(int(width));
    int32_t v = int32_t(get32(src));
    // The sign and digits end at buf + 12, two digits at a time.
    char buf[12];
    char* text = digits_before(buf + 12, v < 0 ? 0u - uint32_t(v) : uint32_t(v));
    if (v < 0) *--text = '-';
    const int len = int(buf + 12 - text);

    const char* from = text;
    int n = len;
    if (n > field) {
        from = text + (n - field);
        n = field;
    }
    std::memcpy(out, from, n);
    if (len > field) out[0] = '*';
    if (width > 0) {
        std::memset(out + n, ' ', width - n);
        n = width;
    }
    out[n] = 0;
    return int16_t(n);
}

namespace {

// 5^k for the exact decimal form of a binary fraction of k bits.
constexpr uint64_t POW5[28] = {1ULL,
                               5ULL,
                               25ULL,
                               125ULL,
                               625ULL,
                               3125ULL,
                               15625ULL,
                               78125ULL,
                               390625ULL,
                               1953125ULL,
                               9765625ULL,
                               48828125ULL,
                               244140625ULL,
                               1220703125ULL,
                               6103515625ULL,
                               30517578125ULL,
                               152587890625ULL,
                               762939453125ULL,
                               3814697265625ULL,
                               19073486328125ULL,
                               95367431640625ULL,
                               476837158203125ULL,
                               2384185791015625ULL,
                               11920928955078125ULL,
                               59604644775390625ULL,
                               298023223876953125ULL,
                               1490116119384765625ULL,
                               7450580596923828125ULL};

}  // namespace

bool exact_significant(double x, int n, significant_digits& out) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    out.negative = (bits >> 63) != 0;
    const int biased = int(bits >> 52) & 0x7FF;
    uint64_t m = bits & ((uint64_t(1) << 52) - 1);
    if (biased == 0x7FF || (biased == 0 && m != 0)) return false;  // not finite, or subnormal
    if (biased == 0) {
        std::memset(out.digits, '0', size_t(n));
        out.exponent = 0;
        out.count = 0;
        return true;
    }
    // x = m * 2^e2 with m odd; as a decimal, D / 10^frac with D = m * 5^-e2.
    m |= uint64_t(1) << 52;
    int e2 = biased - 1075;
    const int tz = std::countr_zero(m);
    m >>= tz;
    e2 += tz;
    uint64_t d;
    int frac = 0;
    if (e2 >= 0) {
        if (std::bit_width(m) + e2 > 63) return false;
        d = m << e2;
    } else {
        frac = -e2;
        if (frac >= int(sizeof POW5 / sizeof POW5[0]) || __builtin_mul_overflow(m, POW5[frac], &d)) return false;
    }
    // The digits of d end at text + 20, two at a time.
    char text[20];
    const char* p = digits_before(text + 20, d);
    const int nd = int(text + 20 - p);
    int significant = nd;
    while (significant > 1 && p[significant - 1] == '0') --significant;
    if (significant > n) return false;  // more digits than asked for: rounding needed
    std::memcpy(out.digits, p, size_t(significant));
    std::memset(out.digits + significant, '0', size_t(n - significant));
    out.exponent = nd - 1 - frac;
    out.count = significant;
    return true;
}

void to_significant_general(double x, int n, significant_digits& out) {
    char sci[48];
    *platform::double_to_scientific(sci, sci + sizeof sci - 1, x, n - 1) = 0;
    const char* p = sci;
    out.negative = *p == '-';
    if (out.negative) ++p;
    int nd = 0;
    for (; *p && *p != 'e'; ++p)
        if (is_digit(*p) && nd < n) out.digits[nd++] = *p;
    while (nd < n) out.digits[nd++] = '0';
    int ex = 0;
    if (*p == 'e') {
        ++p;
        const bool negative_exponent = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        while (is_digit(*p)) ex = ex * 10 + (*p++ - '0');
        if (negative_exponent) ex = -ex;
    }
    out.exponent = ex;
    out.count = n;
}

void to_significant(double x, int n, significant_digits& out) {
    if (!exact_significant(x, n, out)) to_significant_general(x, n, out);
}

// Significant-digit renderer. The digits come from a correctly rounding
// conversion; the fixed or exponent layout is derived from them.
int render(double x, int n, char* out) {
    if (!std::isfinite(x)) {
        out[0] = '*';
        out[1] = 0;
        return 1;
    }
    if (x == 0) x = 0.0;  // no "-0."
    if (n < 0) n = 0;
    if (n > 17) n = 17;
    significant_digits sd;
    int len = 0;

    if (n >= 1) {
        // n significant digits decide between the layouts.
        to_significant(x, n, sd);
        const char* dig = sd.digits;
        const int nd = n;
        const int ex = sd.exponent;
        // Fraction digits past the count are zeros that the point's rule
        // drops again, so they are not copied.
        const int shown = sd.count < nd ? sd.count : nd;
        if (ex >= -1 && ex < n) {
            if (sd.negative) out[len++] = '-';
            bool point = false;
            if (ex == -1) {
                out[len++] = '0';
                out[len++] = '.';
                point = true;
                for (int k = 0; k < shown; ++k) out[len++] = dig[k];
            } else {
                for (int k = 0; k <= ex; ++k) out[len++] = dig[k];
                if (nd > ex + 1) {
                    out[len++] = '.';
                    point = true;
                    for (int k = ex + 1; k < shown; ++k) out[len++] = dig[k];
                }
            }
            if (point)
                while (out[len - 1] == '0') --len;
            out[len] = 0;
            return len;
        }
    }

    // Exponent notation: one digit, the point, n digits, a three-digit exponent.
    to_significant(x, n + 1, sd);
    if (sd.negative) out[len++] = '-';
    out[len++] = sd.digits[0];
    out[len++] = '.';
    for (int k = 1; k <= n; ++k) out[len++] = sd.digits[k];
    // Trailing zeros go, and the point with them when no digit is left.
    while (out[len - 1] == '0') --len;
    if (out[len - 1] == '.') --len;
    int ex = sd.exponent;
    out[len++] = 'e';
    out[len++] = ex < 0 ? '-' : '+';
    if (ex < 0) ex = -ex;
    out[len++] = char('0' + ex / 100 % 10);
    out[len++] = char('0' + ex / 10 % 10);
    out[len++] = char('0' + ex % 10);
    out[len] = 0;
    return len;
}

namespace {

// The point-and-digits placement of a fixed-notation text into the field;
// false when the text does not fit, so that the caller falls back to the
// exponent form.
bool place_fixed(char* field, int width, char* t, int tl, int decimals, bool shift) {
    int ip = -1;
    for (int k = 0; k < tl; ++k)
        if (t[k] == '.') {
            ip = k;
            break;
        }
    if (shift) {
        // The added 1 stands for the leading "0." of a value below one.
        int k = (ip >= 0 ? ip : tl) - 1;
        if (k >= 0) {
            if (t[k] == '1')
                t[k] = '0';
            else if (t[k] == '2')
                t[k] = '1';
        }
    }
    if (decimals > 0) {
        int p = width - decimals - 1;  // position of the point
        if (p < 0) return false;
        int start = p - (ip >= 0 ? ip : tl);
        int frac = ip >= 0 ? tl - ip - 1 : 0;
        if (start < 0 || frac > decimals) return false;
        std::memset(field + p + 1, '0', decimals);
        if (ip < 0) field[p] = '.';
        std::memcpy(field + start, t, tl);
        return true;
    }
    int end = ip >= 0 ? width : width - 1;
    int start = end - tl;
    if (start < 0) return false;
    if (ip < 0) field[width - 1] = '.';
    std::memcpy(field + start, t, tl);
    return true;
}

}  // namespace

int format_float(formats_layer& e, double x, int decimals, int width, char* buf) {
    if (width <= 0) width = 30;
    if (decimals < -1) decimals = -1;
    if (decimals > 1000) decimals = 1000;
    std::memset(buf, ' ', width);
    buf[width] = 0;
    if (width < 2) {
        buf[0] = '*';  // no number fits one position with its point
        return width;
    }
    if (!std::isfinite(x)) {
        std::memset(buf, '*', width);
        return width;
    }
    if (x == 0) x = 0.0;
    const bool neg = x < 0;
    const double a = std::fabs(x);

    // Minimal width of the exponent form.
    int m = x > 0 ? 1 : 2;
    if (a != 0) {
        m += a < 1;
        m += a >= 10 || a <= 0.1;
        m += a >= 1e10 || a <= 1e-10;
        m += a >= 1e100 || a <= 1e-100;
    }

    char t[48];
    bool exponent = a != 0 && (a >= 1e15 || a < 1e-15);
    if (!exponent) {
        int k = 1;
        if (decimals >= 0) {
            while (k <= 15 && POW10[k] <= a) ++k;
            exponent = k + 1 >= width;
        }
        if (!exponent) {
            int n = width - 1 - (neg ? 1 : 0);
            if (decimals >= 0) n = k + decimals;
            double y = x;
            bool shift = false;
            if (x != 0) {
                if (n + 1 + (neg ? 1 : 0) > width) {
                    exponent = true;
                } else if (decimals >= 1 && decimals <= 15) {
                    exponent = a < 5 / POW10[decimals + 1];
                } else {
                    int h = n / 2 > 8 ? 8 : n / 2;
                    exponent = a < 1 / POW10[h + 1];
                }
                if (!exponent && decimals == 0 && a < 1) exponent = true;
                if (!exponent && a < 1) {
                    y = neg ? x - 1 : x + 1;
                    shift = true;
                }
            }
            if (!exponent) {
                int tl = render(y, n > 15 ? 15 : n, t);
                if (std::memchr(t, 'e', tl) != nullptr || !place_fixed(buf, width, t, tl, decimals, shift)) {
                    std::memset(buf, ' ', width);
                    exponent = true;
                }
            }
        }
    }

    if (exponent) {
        ++m;
        int n = width - 4 - (neg ? 1 : 0);
        if (a < 1)
            n -= 1 + (a < 1e-9 ? 1 : 0) + (a < 1e-99 ? 1 : 0);
        else
            n -= (a >= 1e10 ? 1 : 0) + (a >= 1e100 ? 1 : 0);
        if (n < 0) n = 0;
        if (n > 15) n = 15;
        int tl = render(x, n, t);
        char* epos = static_cast<char*>(std::memchr(t, 'e', tl));
        if (epos != nullptr) {
            // «1.5e+020» becomes «1.5E20», «1.5e-005» becomes «1.5E-5».
            int ep = int(epos - t);
            char tail[8];
            int nt = 0;
            tail[nt++] = 'E';
            if (t[ep + 1] == '-') tail[nt++] = '-';
            const char* d = t + ep + 2;
            int skip = 0;
            while (skip < 2 && d[skip] == '0') ++skip;
            for (int k = skip; k < 3; ++k) tail[nt++] = d[k];
            // When the field is short, digits before the "E" give way.
            int keep = ep;
            if (keep + nt > width) keep = width - nt > 0 ? width - nt : 0;
            std::memcpy(t + keep, tail, nt);
            tl = keep + nt;
        }
        const char* from = t;
        if (tl > width) {
            from = t + (tl - width);
            tl = width;
        }
        std::memcpy(buf + width - tl, from, tl);
    }

    if (m > width) buf[0] = '*';
    char dp = decimal_point(e);
    if (dp != 0) {
        char* p = static_cast<char*>(std::memchr(buf, '.', width));
        if (p != nullptr) *p = dp;
    }
    return width;
}

namespace {

// REAL and DOUBLE fields: the width rule with the cap of 100, leading blanks
// kept only for an exact field.
int16_t float_to_text(formats_layer& e, double x, uint8_t* dst, int16_t width, int default_width) {
    char* out = reinterpret_cast<char*>(dst);
    int field = width == 0 ? default_width : std::abs(int(width));
    if (field > 100) field = 100;
    format_float(e, x, -1, field, out);
    if (width > 0) return int16_t(field);
    int lead = 0;
    while (lead < field && out[lead] == ' ') ++lead;
    std::memmove(out, out + lead, field - lead + 1);
    return int16_t(field - lead);
}

}  // namespace

int16_t real_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width) {
    return float_to_text(e, double(get_float(src)), dst, width, DEFAULT_WIDTH[values::REAL]);
}

int16_t double_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width) {
    return float_to_text(e, get_double(src), dst, width, DEFAULT_WIDTH[values::DOUBLE]);
}

int16_t currency_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width) {
    char* out = reinterpret_cast<char*>(dst);
    int field = width == 0 ? DEFAULT_WIDTH[values::CURRENCY] : std::abs(int(width));
    const int d = currency_decimals(e);

    // The sign is the sign of the first non-zero group from the lowest.
    bool neg = false;
    uint64_t total = 0, scale = 1;
    bool signed_yet = false;
    for (int k = 0; k < 4; ++k) {
        int g = int16_t(get16(src + 2 * k));
        if (!signed_yet && g != 0) {
            neg = g < 0;
            signed_yet = true;
        }
        total += uint64_t(g < 0 ? -g : g) * scale;
        scale *= 10000;
    }
    // The digits of total, at least d + 1 of them, ending at digits + 24.
    char digits[24];
    int start = total > 0 ? int(digits_before(digits + 24, total) - digits) : 24;
    while (start > 24 - (d + 1)) digits[--start] = '0';
    const int whole = 24 - start - d;

    char text[64];
    int len = 0;
    const char* symbol = e.current.currency_symbol;
    const int sl = currency_symbol_length(e);
    const bool after = e.current.currency_after != 0;
    const char ts = thousands_separator(e);
    if (neg) text[len++] = '-';
    int sym_at = len;
    if (!after) {
        std::memcpy(text + len, symbol, sl);
        len += sl;
    }
    if (ts == 0) {
        std::memcpy(text + len, digits + start, size_t(whole));
        len += whole;
    } else {
        // A separator before every group of three from the right.
        int j = whole % 3 == 0 ? 3 : whole % 3;
        std::memcpy(text + len, digits + start, size_t(j));
        len += j;
        for (; j < whole; j += 3) {
            text[len++] = ts;
            std::memcpy(text + len, digits + start + j, 3);
            len += 3;
        }
    }
    if (d > 0) {
        char dp = decimal_point(e);
        if (dp != 0) text[len++] = dp;
        std::memcpy(text + len, digits + start + whole, d);
        len += d;
    }
    if (after) {
        sym_at = len;
        std::memcpy(text + len, symbol, sl);
        len += sl;
    }

    // Too long: drop the symbol, then the separators, then cut with a "*".
    if (len > field && sl > 0) {
        std::memmove(text + sym_at, text + sym_at + sl, len - sym_at - sl);
        len -= sl;
    }
    if (len > field && ts != 0) {
        int w = 0;
        for (int r = 0; r < len; ++r)
            if (text[r] != ts) text[w++] = text[r];
        len = w;
    }
    const char* from = text;
    bool cut = false;
    if (len > field) {
        from = text + (len - field);
        len = field;
        cut = true;
    }
    std::memcpy(out, from, len);
    if (cut) out[0] = '*';
    if (width > 0) {
        std::memset(out + len, ' ', width - len);
        len = width;
    }
    out[len] = 0;
    return int16_t(len);
}

// --- from text ---------------------------------------------------------------

namespace {

// True when a decimal text of the reader's alphabet (sign, digits, point,
// "e", exponent) names a number of magnitude 1 or more.
bool is_large_number(const char* s) {
    if (*s == '+' || *s == '-') ++s;
    while (*s == '0') ++s;
    int whole = 0, zeros = 0;
    while (is_digit(*s)) ++whole, ++s;
    if (*s == '.') {
        ++s;
        if (whole == 0)
            while (*s == '0') ++zeros, ++s;
        while (is_digit(*s)) ++s;
    }
    long ex = 0;
    if (*s == 'e') {
        ++s;
        bool en = *s == '-';
        if (*s == '+' || *s == '-') ++s;
        while (is_digit(*s)) {
            if (ex < 100000) ex = ex * 10 + (*s - '0');
            ++s;
        }
        if (en) ex = -ex;
    }
    return (whole > 0 ? whole + ex : ex - zeros) > 0;
}

// Reads the longest number at the start of s, as the C library's atof does;
// no number gives 0. False when the number lies beyond the DOUBLE range.
bool read_double(const char* s, int n, double& out) {
    const char* p = s;
    if (n > 1 && p[0] == '+' && p[1] != '+' && p[1] != '-') ++p;
    double v = 0;
    auto r = platform::double_from_chars(p, s + n, v);
    if (r.ec == std::errc::invalid_argument) v = 0;
    if (r.ec == std::errc::result_out_of_range) {
        if (is_large_number(p)) return false;
        v = 0;
    }
    out = v;
    return std::isfinite(v);
}

// Sign and digits at the start of s, as atol does, saturating far above the
// INTEGER range.
int32_t read_integer(const char* s) {
    bool neg = false;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    int64_t v = 0;
    while (is_digit(*s)) {
        if (v < 10000000000) v = v * 10 + (*s - '0');
        ++s;
    }
    if (v > 2147483647) v = 2147483647;
    return int32_t(neg ? -v : v);
}

// The longest text the number reader looks at.
constexpr int NUMBER_SCAN = 254;

// Stores the number read as the kind's datum, or rejects it when out of
// range; an INTEGER arrives as its value already. The size of the datum, or
// 0 when rejected.
template <class Reject>
int16_t store_number(uint8_t* dst, double v, int kind, Reject&& reject) {
    switch (kind) {
        case 0:
            if (!(std::fabs(v) < 1e9)) return reject();
            put32(dst, uint32_t(int32_t(v)));
            return 4;
        case 1:
            if (std::fabs(v) > 9e37) return reject();
            put_float(dst, float(v));
            return 4;
        default:
            if (!(std::fabs(v) < 1e308)) return reject();
            values::guard_double(v);
            put_double(dst, v);
            return 8;
    }
}

// The exact road of the number reader: the text, without its leading and
// trailing blanks, is an optional sign, digits and (REAL and DOUBLE) at
// most one decimal point, with no more digits than an exact conversion
// allows. Such a text is a clean number whose value the general road would
// find by a correctly rounding conversion; both operands of the one
// division here are exact, so its rounding gives that value. False leaves
// the text to the general road; true gives the result code in rc.
inline bool read_plain_number(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count, int kind,
                              int16_t& rc) {
    const char* s = reinterpret_cast<const char*>(src);
    int i = 0, last = uint16_t(count);
    while (i < last && s[i] == ' ') ++i;
    while (last > i && s[last - 1] == ' ') --last;
    const bool neg = i < last && s[i] == '-';
    if (i < last && (s[i] == '-' || s[i] == '+')) ++i;
    const int first = i;
    uint64_t w = 0;
    while (i < last && is_digit(s[i])) w = w * 10 + uint64_t(s[i++] - '0');
    int digits = i - first, frac = 0;
    if (kind > 0 && i < last) {
        // A sign or a digit is never the point (the general road tests them first).
        const char dp = decimal_point(e);
        if (s[i] != dp || dp == '+' || dp == '-') return false;
        const int from = ++i;
        while (i < last && is_digit(s[i])) w = w * 10 + uint64_t(s[i++] - '0');
        frac = i - from;
        digits += frac;
    }
    if (i != last || digits == 0 || digits > 19 || frac > 22 || w > (uint64_t(1) << 53)) return false;
    double x = double(w);
    if (frac > 0) x /= POW10[frac];
    rc = store_number(dst, neg ? -x : x, kind, [&]() -> int16_t {
        put32(dst, NULL_MARK);  // only an INTEGER can be out of range here
        return 0;
    });
    return true;
}

// kind 0 INTEGER, 1 REAL, 2 DOUBLE: the general road.
int16_t text_to_number(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count, int kind) {
    const char* s = reinterpret_cast<const char*>(src);
    const int size = kind == 2 ? 8 : 4;
    auto reject = [&]() -> int16_t {
        if (size == 8)
            put_null8(dst);
        else
            put32(dst, NULL_MARK);
        return 0;
    };
    int i = 0, last = uint16_t(count);  // lengths above 32767 arrive negative
    while (i < last && s[i] == ' ') ++i;
    while (last > i && s[last - 1] == ' ') --last;
    if (last > i && s[last - 1] == '-') return reject();

    const char dp = decimal_point(e), ts = thousands_separator(e);
    double v;
    char kept[NUMBER_SCAN + 2];
    int nk = 0;
    bool clean = true, digit = false, point = false, in_exp = false, exp_digit = false;
    int end = last - i > NUMBER_SCAN ? i + NUMBER_SCAN : last;
    if (end < last) clean = false;  // a text that was cut is no clean number
    for (; i < end; ++i) {
        char c = s[i];
        if (is_digit(c)) {
            kept[nk++] = c;
            (in_exp ? exp_digit : digit) = true;
        } else if (c == '+' || c == '-') {
            // Normal only in front, or right after the exponent mark.
            if (in_exp ? kept[nk - 1] != 'e' : nk != 0) clean = false;
            kept[nk++] = c;
        } else if (kind > 0 && c == dp) {
            if (point || in_exp) clean = false;
            point = true;
            kept[nk++] = '.';
        } else if (kind > 0 && (c == 'E' || c == 'e')) {
            if (in_exp || !digit) clean = false;
            in_exp = true;
            exp_digit = false;
            kept[nk++] = 'e';
        } else if (c == ' ') {
            clean = false;
        } else if (c == ts) {
            // thousands separators are skipped anywhere
        } else {
            return reject();
        }
    }
    kept[nk] = 0;
    if (!digit || (in_exp && !exp_digit)) clean = false;

    if (!read_double(kept, nk, v)) return reject();
    if (kind == 0 && std::fabs(v) < 1e9) v = read_integer(kept);
    const int16_t rc = store_number(dst, v, kind, reject);
    return rc != 0 && !clean ? int16_t(-1) : rc;
}

// The currency symbol at s[i..n), compared without regard to letter case.
bool symbol_at(formats_layer& e, const char* s, int i, int n) {
    const int sl = currency_symbol_length(e);
    if (i + sl > n) return false;
    for (int k = 0; k < sl; ++k)
        if (upper(s[i + k]) != upper(e.current.currency_symbol[k])) return false;
    return true;
}

}  // namespace

int16_t text_to_integer(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count) {
    int16_t rc;
    return read_plain_number(e, src, dst, count, 0, rc) ? rc : text_to_number(e, src, dst, count, 0);
}
int16_t text_to_real(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count) {
    int16_t rc;
    return read_plain_number(e, src, dst, count, 1, rc) ? rc : text_to_number(e, src, dst, count, 1);
}
int16_t text_to_double(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count) {
    int16_t rc;
    return read_plain_number(e, src, dst, count, 2, rc) ? rc : text_to_number(e, src, dst, count, 2);
}
int16_t text_to_number_general(formats_layer& e, uint16_t type, const uint8_t* src, uint8_t* dst, int16_t count) {
    return text_to_number(e, src, dst, count, type == values::INTEGER ? 0 : type == values::REAL ? 1 : 2);
}

int16_t text_to_currency(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count) {
    const char* s = reinterpret_cast<const char*>(src);
    const int n = uint16_t(count);
    const char dp = decimal_point(e), ts = thousands_separator(e);
    const int d = currency_decimals(e);
    auto reject = [&]() -> int16_t {
        put_null8(dst);
        return 0;
    };
    int i = 0;
    auto blanks = [&] {
        while (i < n && s[i] == ' ') ++i;
    };
    auto starts_number = [&](char c) { return is_digit(c) || c == ts || c == dp; };
    bool neg = false;

    blanks();
    if (i >= n) return reject();
    if (s[i] == '-' || s[i] == '+') {
        neg = s[i++] == '-';
        blanks();
        if (i >= n) return reject();
    }
    if (!starts_number(s[i])) {
        if (!symbol_at(e, s, i, n)) return reject();
        i += currency_symbol_length(e);
        blanks();
        if (i >= n) return reject();
        if (s[i] == '-' || s[i] == '+') {
            if (s[i++] == '-') neg = !neg;
            blanks();
        }
        if (i >= n || !starts_number(s[i])) return reject();
    }

    // Whole digits (leading zeros carry no weight), then at most d fraction
    // digits; further fraction digits are cut off. The amount in units is
    // built as they come; `significant` counts its digits from the first
    // that is not 0 (with more decimals than the layout has digits, the
    // leading fraction digits must be zeros). Every refusal gives the same
    // null, whichever comes first.
    uint64_t u = 0;
    int whole = 0, frac = 0, significant = 0;
    bool any = false, in_frac = false;
    for (; i < n; ++i) {
        char c = s[i];
        if (is_digit(c)) {
            any = true;
            if (in_frac) {
                if (frac < d) {
                    ++frac;
                    if (significant || c != '0') {
                        if (++significant > CURRENCY_DIGITS) return reject();
                        u = u * 10 + uint64_t(c - '0');
                    }
                }
            } else if (whole > 0 || c != '0') {
                if (whole + 1 > CURRENCY_DIGITS - d) return reject();
                ++whole;
                ++significant;
                u = u * 10 + uint64_t(c - '0');
            }
        } else if (c == dp) {
            in_frac = true;
        } else if (c == ' ' || c == ts) {
            // skipped anywhere
        } else {
            break;
        }
    }
    if (i < n) {
        if (!symbol_at(e, s, i, n)) return reject();
        for (i += currency_symbol_length(e); i < n; ++i)
            if (s[i] != ' ') return reject();
    }
    if (significant) {
        for (; frac < d; ++frac) {
            if (++significant > CURRENCY_DIGITS) return reject();
            u *= 10;
        }
    }
    store_currency(dst, u, neg);
    return any ? int16_t(8) : int16_t(-1);
}

// --- number to number --------------------------------------------------------

int16_t integer_to_real(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t) {
    put_float(dst, float(int32_t(get32(src))));
    return 0;
}

int16_t integer_to_double(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t) {
    put_double(dst, double(int32_t(get32(src))));
    return 0;
}

int16_t integer_to_currency(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t) {
    uint32_t raw = get32(src);
    const int d = currency_decimals(e);
    if (raw == NULL_MARK) {
        put_null8(dst);
        return 0;
    }
    int64_t v = int32_t(raw);
    uint64_t a = uint64_t(v < 0 ? -v : v);
    // Exact: |v|·10^d as long as it stays within 16 digits.
    if (a != 0 && (d > CURRENCY_DIGITS || a > uint64_t((CURRENCY_LIMIT - 1) / IPOW10[d]))) {
        put_null8(dst);
        return 0;
    }
    store_currency(dst, a * uint64_t(IPOW10[d > CURRENCY_DIGITS ? 0 : d]), v < 0);
    return 0;
}

int16_t real_to_integer(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t) {
    double x = get_float(src);
    put32(dst, std::fabs(x) < 1e9 ? uint32_t(int32_t(x)) : NULL_MARK);
    return 0;
}

int16_t real_to_double(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t) {
    put_double(dst, double(get_float(src)));
    return 0;
}

int16_t real_to_currency(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t) {
    currency_from_double(e, double(get_float(src)), dst);
    return 0;
}

int16_t double_to_integer(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t) {
    double x = get_double(src);
    put32(dst, std::fabs(x) < 1e9 ? uint32_t(int32_t(x)) : NULL_MARK);
    return 0;
}

int16_t double_to_real(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t) {
    double x = get_double(src);
    if (std::fabs(x) <= 9e37)
        put_float(dst, float(x));
    else
        put32(dst, NULL_MARK);  // also for NaNs
    return 0;
}

int16_t double_to_currency(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t) {
    currency_from_double(e, get_double(src), dst);
    return 0;
}

int16_t currency_to_integer(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t) {
    const int d = currency_decimals(e);
    int64_t amount = values::currency_units(src);
    int64_t whole = d <= 18 ? amount / IPOW10[d] : 0;  // truncates toward zero
    put32(dst, (whole < 1000000000 && whole > -1000000000) ? uint32_t(int32_t(whole)) : NULL_MARK);
    return 0;
}

int16_t currency_to_real(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t) {
    double x;
    currency_to_double(e, src, reinterpret_cast<uint8_t*>(&x), 0);
    put_float(dst, float(x));
    return 0;
}

int16_t currency_to_double(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t) {
    put_double(dst, values::currency_as_double(values::currency_units(src), e.current.currency_decimals));
    return 0;
}

}  // namespace revive::formats
