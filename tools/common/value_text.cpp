/*
 * Converts dates, times and currency amounts between text and the integers that stand for them,
 * and renders bytes as quoted strings. The parsers walk the text with a position and write their
 * result argument only after the checks have passed, so a false return leaves it as it was. Dates
 * go through a day number in both directions, and currency through a signed 64-bit scaled amount
 * that splits into four base-10000 groups. No state is kept between calls.
 */
#include "common/value_text.h"

#include <cstdarg>
#include <cstdio>

namespace revive::tools {

namespace {

// The first index is the result of leap(); column 0 is a filler so that months 1..12 index
// directly.
constexpr int MONTH_DAYS[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Day number of 1 January 1970, the epoch of the civil-date conversion.
constexpr int32_t DN_1970 = 2180133;

// Stops after max_digits and leaves pos on the first unread character, so a fifth year digit fails
// the caller's separator test. The digit cap also keeps out from overflowing.
bool read_uint(const std::string& s, size_t& pos, size_t max_digits, int& out) {
    size_t start = pos;
    out = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < max_digits) out = out * 10 + (s[pos++] - '0');
    return pos > start;
}

}  // namespace

int32_t day_number(int year, int month, int day) {
    // Counts the whole years before this one from a start 4000 years ahead of year 1: for 2000, s
    // is 5999, giving 2189635 + 1499 - 59 + 14 + 1 = 2191090.
    int64_t s = int64_t(year) + 4000 - 1;
    int64_t dn = 365 * s + s / 4 - s / 100 + s / 400 + day;
    for (int m = 1; m < month; ++m) dn += MONTH_DAYS[leap(year)][m];
    return int32_t(dn);
}

bool date_of_day_number(int32_t dn, int& year, int& month, int& day) {
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    int64_t z = int64_t(dn) - DN_1970 + 719468;
    // Division truncates towards zero, so a negative z is moved down first to get the floor; doe
    // then stays within 0..146096.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // The computed year starts in March, so January and February belong to the next civil year:
    // day 2191090 gives y = 1999, m = 1, hence 2000.
    if (m <= 2) ++y;
    if (y < 1 || y > 9999) return false;
    year = int(y);
    month = int(m);
    day = int(d);
    return true;
}

bool parse_date_text(const std::string& text, int32_t& dn) {
    size_t pos = 0;
    int y, m, d;
    if (!read_uint(text, pos, 4, y) || pos >= text.size() || text[pos++] != '-') return false;
    if (!read_uint(text, pos, 2, m) || pos >= text.size() || text[pos++] != '-') return false;
    if (!read_uint(text, pos, 2, d) || pos != text.size()) return false;
    // The month range is tested before it indexes MONTH_DAYS. Leading zeros are optional, so
    // "2024-2-9" passes.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > MONTH_DAYS[leap(y)][m]) return false;
    dn = day_number(y, m, d);
    return true;
}

bool parse_time_text(const std::string& text, int32_t& seconds) {
    size_t pos = 0;
    int h, m, s = 0;
    if (!read_uint(text, pos, 2, h) || pos >= text.size() || text[pos++] != ':') return false;
    if (!read_uint(text, pos, 2, m)) return false;
    // Seconds may be absent, but a second colon must be followed by digits: "7:5" gives 25500 and
    // "7:05:" fails.
    if (pos < text.size()) {
        if (text[pos++] != ':' || !read_uint(text, pos, 2, s) || pos != text.size()) return false;
    }
    if (h > 23 || m > 59 || s > 59) return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

bool parse_currency_amount(const std::string& text, int decimals, int64_t& scaled) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    int64_t n = 0;
    int digits = 0, fraction = -1;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        if (fraction >= 0 && ++fraction > decimals) return false;
        n = n * 10 + (c - '0');
        if (++digits > 16) return false;
    }
    if (digits == 0) return false;
    // Pads the missing fraction digits: "-12.5" with two decimals has n = 125 and becomes -1250.
    // Testing the limit at each step keeps n from overflowing.
    for (int i = fraction < 0 ? 0 : fraction; i < decimals; ++i) {
        n *= 10;
        if (n >= CURRENCY_LIMIT) return false;
    }
    if (n >= CURRENCY_LIMIT) return false;
    scaled = negative ? -n : n;
    return true;
}

void currency_groups(int64_t scaled, int16_t g[4]) {
    for (int i = 0; i < 4; ++i) {
        // The remainder takes the sign of the dividend, so -123456 yields -3456, -12, 0, 0.
        g[i] = int16_t(scaled % 10000);
        scaled /= 10000;
    }
}

bool currency_from_groups(const int16_t g[4], int64_t& scaled) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        if (g[i] < -9999 || g[i] > 9999) return false;
        int s = g[i] > 0 ? 1 : g[i] < 0 ? -1 : 0;
        // Zero groups carry no sign and fit either one; two non-zero groups of opposite sign are
        // refused.
        if (s != 0 && sign != 0 && s != sign) return false;
        if (s != 0) sign = s;
    }
    scaled = ((int64_t(g[3]) * 10000 + g[2]) * 10000 + g[1]) * 10000 + g[0];
    return true;
}

std::string format_scaled(int64_t scaled, int decimals) {
    std::string digits = std::to_string(scaled < 0 ? -scaled : scaled);
    if (decimals > 0) {
        const size_t d = size_t(decimals);
        // Pads so that one digit stays before the point: -5 with two decimals becomes "005", then
        // "-0.05".
        if (digits.size() <= d) digits = std::string(d + 1 - digits.size(), '0') + digits;
        digits = digits.substr(0, digits.size() - d) + "." + digits.substr(digits.size() - d);
    }
    return scaled < 0 ? "-" + digits : digits;
}

std::string quote_bytes(const uint8_t* p, size_t n) {
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s + "\"";
}

std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace revive::tools
