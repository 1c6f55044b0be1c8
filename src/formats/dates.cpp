// DATE and TIME values as text and back, through the date and time templates
// and reading orders of the settings record, and the calendar arithmetic of
// the day-number encoding.
//
// Day numbers: internal year Y = astronomical year + 4000 (so AD y is
// y + 4000 and BC y is 4000 - y, year 0 being 0 BC), and a date's day number
// is the count of days before 1 January of Y plus its day of the year. The
// arithmetic below uses floor division in 64 bits, so every 32-bit day number
// splits into parts and back without overflow, although only days 1 to
// MAX_DAY are dates that a text can name.
#include <cstring>

#include "formats/dates.h"
#include "formats/formats.h"
#include "platform/clock.h"
#include "core/settings.h"
#include "formats/layer.h"

namespace revive::formats {

using machine::get32;
using machine::put32;
using values::NULL_MARK;

const char* const MONTH_NAMES[13] = {"",     "January", "February",  "March",   "April",
                                     "May",  "June",    "July",      "August",  "September",
                                     "October", "November", "December"};
const char* const DAY_NAMES[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const uint8_t MONTH_LENGTH[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                     {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

namespace {

// Days before the first day of each month, by leap row; entry m counts
// months 1..m-1, entry 13 the whole year.
constexpr int16_t DAYS_BEFORE_MONTH[2][14] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

constexpr int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Day number of 31 December of internal year Y - 1.
constexpr int64_t days_before_year(int64_t Y) {
    int64_t s = Y - 1;
    if (s >= 0) {
        // Every year of a date: floor division is the plain one.
        const uint64_t u = uint64_t(s);
        return int64_t(365 * u + u / 4 - u / 100 + u / 400);
    }
    return 365 * s + floor_div(s, 4) - floor_div(s, 100) + floor_div(s, 400);
}
static_assert(days_before_year(4001) + 1 == DAY_OFFSET + 1);
static_assert(days_before_year(6000) + 1 == 2191090);
static_assert(days_before_year(14000) == MAX_DAY);

constexpr bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A wildcard character counts only while a pattern is being read.
bool is_wild(formats_layer& e, uint8_t c) {
    return e.cal.pattern_mode &&
           (c == e.current.single_wildcard || c == e.current.many_wildcard);
}

// The last two digits of v.
void put2(char* p, int v) {
    if (v >= 0) {
        std::memcpy(p, DIGIT_PAIRS + 2 * (v % 100), 2);
        return;
    }
    p[0] = char('0' + v / 10 % 10);
    p[1] = char('0' + v % 10);
}

int append(char* out, int o, const char* s, int n) {
    std::memcpy(out + o, s, size_t(n));
    return o + n;
}

int append_name(char* out, int o, const char* name) { return append(out, o, name, int(std::strlen(name))); }

// Length of a template field of the settings record.
int template_length(const char* t, size_t cap) {
    size_t n = 0;  // a short template: a loop costs less than a call
    while (n < cap && t[n]) ++n;
    return int(n);
}

// The width rule of the date and time fields: the sign is ignored, 0 means
// the template's length. Returns the field width.
int field_width(int16_t width, int tlen) {
    int w = width < 0 ? -int(width) : int(width);
    return w == 0 ? tlen : w;
}

// Writes the text built in `out` (length o) into dst under the field width
// w >= tlen: padded or cut to w when w is wider, whole otherwise.
int16_t finish_field(const char* out, int o, int w, int tlen, uint8_t* dst) {
    int len = o;
    if (w > tlen) {
        len = w;
        int copy = o < w ? o : w;
        std::memcpy(dst, out, size_t(copy));
        std::memset(dst + copy, ' ', size_t(w - copy));
    } else {
        std::memcpy(dst, out, size_t(o));
    }
    dst[len] = 0;
    return int16_t(len);
}

int16_t star_field(int n, uint8_t* dst) {
    std::memset(dst, '*', size_t(n));
    dst[n] = 0;
    return int16_t(n);
}

// Count of consecutive characters from i that equal u ignoring case.
int run_of(const char* t, int i, int n, char u) {
    int k = i;
    while (k < n && upper(t[k]) == u) ++k;
    return k - i;
}

// Reads consecutive digits from s[i..n), saturating far above any accepted
// component so that long digit runs cannot overflow.
int read_number(const uint8_t* s, int n, int& i, int& count) {
    int v = 0;
    count = 0;
    while (i < n && is_digit(s[i])) {
        if (v < 1000000) v = v * 10 + (s[i] - '0');
        ++i;
        ++count;
    }
    return v;
}

void skip_wild(formats_layer& e, const uint8_t* s, int n, int& i) {
    while (i < n && is_wild(e, s[i])) ++i;
}

// Matches up to 80 letters against the month names; 0 when no month begins
// with them or there are fewer than three.
int read_month_name(const uint8_t* s, int n, int& i) {
    char word[80];
    int k = 0;
    while (i < n && k < 80 && is_letter(s[i])) word[k++] = upper(char(s[i++]));
    if (k < 3) return 0;
    for (int m = 1; m <= 12; ++m) {
        const char* name = MONTH_NAMES[m];
        int len = int(std::strlen(name));
        if (k > len) continue;
        int j = 0;
        while (j < k && upper(name[j]) == word[j]) ++j;
        if (j == k) return m;
    }
    return 0;
}

// One date component for order letter L (M, D, Y or Z). False refuses the text.
bool read_date_component(formats_layer& e, const uint8_t* s, int n, int& i, char L, int& value, bool& wild) {
    wild = false;
    if (is_digit(s[i]) || is_wild(e, s[i])) {
        int digits;
        value = read_number(s, n, i, digits);
        if (i < n && is_wild(e, s[i])) {
            wild = true;
            skip_wild(e, s, n, i);
            e.cal.pattern_bits |= L == 'D' ? 4 : L == 'M' ? 2 : 1;
        }
        if (L == 'Y' && digits <= 2) e.cal.cal_two_digit_year = 1;
        if (wild) return true;
    } else if (L == 'M' && is_letter(s[i])) {
        value = read_month_name(s, n, i);
        if (value == 0) return false;
        e.cal.cal_strong = 1;
    } else {
        return false;
    }
    int limit = L == 'D' ? 31 : L == 'M' ? 12 : 9999;
    return value <= limit;
}

// Reads a date under the current order; fills the working fields. The
// result code as text_to_date; the datum goes to *day.
// The working fields as every reading of a date starts them.
void start_date_fields(formats_layer& e) {
    e.cal.cal_year = e.current.default_year;
    e.cal.cal_month = 1;
    e.cal.cal_day = 1;
    e.cal.cal_bc = 0;
    e.cal.cal_two_digit_year = 0;
    e.cal.cal_strong = 0;
    e.cal.pattern_bits = 0;
}

int16_t read_date(formats_layer& e, const uint8_t* s, int n, int32_t* day) {
    start_date_fields(e);
    bool separators = true;
    int read = 0;
    int32_t* field[3];
    bool was_wild[3] = {};
    int i = 0;
    const char* order = e.current.date_order;
    for (int c = 0; c < 3 && order[c]; ++c) {
        char L = order[c];
        if (c == 0) {
            while (i < n && s[i] == ' ') ++i;
        } else {
            int from = i;
            while (i < n && !is_letter(s[i]) && !is_digit(s[i]) && !is_wild(e, s[i])) ++i;
            if (!(i - from == 1 && (s[from] == '/' || s[from] == '-'))) separators = false;
        }
        if (i >= n) return 0;
        int value = 0;
        bool wild;
        if (!read_date_component(e, s, n, i, L, value, wild)) return 0;
        int32_t* f = L == 'D' ? &e.cal.cal_day : L == 'M' ? &e.cal.cal_month : &e.cal.cal_year;
        *f = value;
        field[read] = f;
        was_wild[read] = wild;
        ++read;
    }
    while (i < n) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= n) return 0;
        char a = upper(char(s[i])), b = upper(char(s[i + 1]));
        if (a == 'B' && b == 'C')
            e.cal.cal_bc = 1;
        else if (!(a == 'A' && b == 'D'))
            return 0;
        i += 2;
    }
    if (e.cal.cal_two_digit_year && !e.cal.cal_bc) e.cal.cal_year += 1900;
    for (int k = 0; k < read; ++k)
        if (was_wild[k]) *field[k] = -1;
    if (e.cal.pattern_bits == 0) {
        if (check_calendar(e)) return 0;
        *day = calendar_to_day(e);
    } else {
        *day = int32_t(NULL_MARK);
    }
    if (read >= 2 && separators) e.cal.cal_strong = 1;
    return e.cal.cal_strong ? 4 : -1;
}

// Reads a time under the current order into the clock fields.
int16_t read_time(formats_layer& e, const uint8_t* s, int n, int32_t* seconds) {
    e.cal.clock_hour = e.cal.clock_minute = e.cal.clock_second = 0;
    e.cal.pattern_bits = 0;
    bool separator = false;
    int i = 0;
    const char* order = e.current.time_order;
    for (int c = 0; c < 3 && order[c]; ++c) {
        char L = order[c];
        if (c == 0) {
            while (i < n && s[i] == ' ') ++i;
        } else {
            if (i >= n || (s[i] != ':' && s[i] != '.')) break;
            ++i;
            separator = true;
        }
        if (i >= n || !(is_digit(s[i]) || is_wild(e, s[i]))) return 0;
        int digits;
        int value = read_number(s, n, i, digits);
        int32_t* f = L == 'H' ? &e.cal.clock_hour : L == 'M' ? &e.cal.clock_minute : &e.cal.clock_second;
        if (i < n && is_wild(e, s[i])) {
            skip_wild(e, s, n, i);
            e.cal.pattern_bits |= L == 'H' ? 1 : L == 'M' ? 2 : 4;
            *f = -1;
            continue;
        }
        if (value > (L == 'H' ? 23 : 59)) return 0;
        *f = value;
    }
    while (i < n) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= n) return 0;
        char a = upper(char(s[i])), b = upper(char(s[i + 1]));
        if (b != 'M' || (a != 'A' && a != 'P')) return 0;
        if (e.cal.clock_hour >= 0) {
            if (a == 'A' && e.cal.clock_hour == 12) e.cal.clock_hour = 0;
            if (a == 'P' && e.cal.clock_hour < 12) e.cal.clock_hour += 12;
        }
        i += 2;
    }
    if (e.cal.pattern_bits)
        *seconds = int32_t(NULL_MARK);
    else
        *seconds = (e.cal.clock_hour * 60 + e.cal.clock_minute) * 60 + e.cal.clock_second;
    return separator ? 4 : -1;
}

}  // namespace

// ---- calendar ----

bool is_leap_year(formats_layer& e) { return leap(e.cal.cal_year); }

int day_to_calendar(formats_layer& e, int32_t day) {
    int64_t N = day;
    // Estimate by the mean Gregorian year, then settle on the year whose
    // span holds N.
    int64_t Y = (N >= 1 ? int64_t(uint64_t(N - 1) * 400 / 146097) : floor_div((N - 1) * 400, 146097)) + 1;
    while (days_before_year(Y) >= N) --Y;
    while (days_before_year(Y + 1) < N) ++Y;
    int64_t d = N - days_before_year(Y);
    int64_t y = Y - 4000;
    e.cal.cal_bc = y <= 0;
    e.cal.cal_year = int32_t(y <= 0 ? -y : y);
    // No month is longer than 31 days, so the estimate is never past the
    // month that holds d.
    const int16_t* before = DAYS_BEFORE_MONTH[is_leap_year(e)];
    int month = int((d - 1) / 31) + 1;
    while (month < 12 && before[month + 1] < d) ++month;
    e.cal.cal_month = month;
    e.cal.cal_day = int32_t(d - before[month]);
    e.cal.cal_weekday = int32_t(N >= 0 ? N % 7 : floor_mod(N, 7));
    return e.cal.cal_weekday;
}

int32_t calendar_to_day(formats_layer& e) {
    int64_t Y = e.cal.cal_bc ? 4000 - int64_t(e.cal.cal_year) : int64_t(e.cal.cal_year) + 4000;
    int64_t m = e.cal.cal_month < 1 ? 1 : e.cal.cal_month > 13 ? 13 : e.cal.cal_month;
    int64_t N = days_before_year(Y) + DAYS_BEFORE_MONTH[is_leap_year(e)][m] + e.cal.cal_day;
    if (N < INT32_MIN || N > INT32_MAX) return int32_t(NULL_MARK);
    return int32_t(N);
}

int check_calendar(formats_layer& e) {
    if (e.cal.cal_year < 0) return 1;
    if (e.cal.cal_bc ? e.cal.cal_year >= 4000 : e.cal.cal_year >= 10000) return 1;
    if (e.cal.cal_day <= 0) return 1;
    int month_len = e.cal.cal_month >= 1 && e.cal.cal_month <= 12
                        ? MONTH_LENGTH[is_leap_year(e)][e.cal.cal_month]
                        : 0;
    return e.cal.cal_day > month_len ? 1 : 0;
}

// ---- reading orders ----

namespace {

// Up to three distinct letters of `letters` in the order of their first
// appearance; with `years`, four Y in a row give Z and Y/Z count as one.
void derive_order(const char* tmpl, int n, const char* letters, bool years, char* order) {
    int k = 0;
    order[0] = 0;
    for (int i = 0; i < n && k < 3; ++i) {
        char c = upper(tmpl[i]);
        if (!std::strchr(letters, c) || c == 0) continue;
        if (years && c == 'Y' && i + 3 < n && upper(tmpl[i + 1]) == 'Y' &&
            upper(tmpl[i + 2]) == 'Y' && upper(tmpl[i + 3]) == 'Y')
            c = 'Z';
        bool present = false;
        for (int j = 0; j < k; ++j) {
            char o = order[j];
            if (o == c || (years && (o == 'Y' || o == 'Z') && (c == 'Y' || c == 'Z'))) present = true;
        }
        if (present) continue;
        order[k++] = c;
        order[k] = 0;
    }
}

}  // namespace

void derive_date_order(formats_layer& e, const char* tmpl, int n) {
    derive_order(tmpl, n < 0 ? 0 : n, "MDY", true, e.current.date_order);
}

void derive_time_order(formats_layer& e, const char* tmpl, int n) {
    derive_order(tmpl, n < 0 ? 0 : n, "HMS", false, e.current.time_order);
}

// ---- value to text ----

namespace {

// Takes the template t (tlen characters) apart: each field letter run the
// first time it appears, every other character copied.
void make_date_steps(date_steps& d, const char* t, int tlen) {
    using k = date_steps::kind;
    int n = 0;
    auto add = [&](k what, char c = 0) { d.steps[n++] = {what, c}; };
    bool month_done = false, day_done = false, year_done = false, weekday_done = false, era_done = false;
    for (int i = 0; i < tlen;) {
        const char u = upper(t[i]);
        if (u != 'M' && u != 'D' && u != 'Y' && u != 'W' && u != 'C') {
            add(k::TEXT, t[i++]);  // not a field letter
            continue;
        }
        const int run = run_of(t, i, tlen, u);
        const bool plus = i + 3 < tlen && t[i + 3] == '+';
        if (u == 'M' && !month_done && run >= 2) {
            month_done = true;
            if (run == 2) {
                add(k::MONTH2);
                i += 2;
            } else if (plus) {
                add(k::MONTH_NAME);
                i += 4;
            } else {
                add(k::MONTH3);
                i += 3;
            }
        } else if (u == 'D' && !day_done && run >= 2) {
            day_done = true;
            add(k::DAY2);
            i += 2;
        } else if (u == 'Y' && !year_done && run >= 2) {
            year_done = true;
            add(run >= 4 ? k::YEAR4 : k::YEAR2);
            i += run >= 4 ? 4 : 2;
        } else if (u == 'W' && !weekday_done && run >= 3) {
            weekday_done = true;
            add(plus ? k::WEEKDAY_NAME : k::WEEKDAY3);
            i += plus ? 4 : 3;
        } else if (u == 'C' && !era_done && run >= 2) {
            era_done = true;
            add(k::ERA);
            i += 2;
        } else {
            add(k::TEXT, t[i++]);
        }
    }
    d.count = n;
    d.length = tlen;
}

// The steps of the current date template, made again when it changed.
const date_steps& current_date_steps(formats_layer& e) {
    date_steps& d = e.date_template_steps;
    static_assert(sizeof d.source == sizeof e.current.date_template);
    if (!d.made || std::memcmp(d.source, e.current.date_template, sizeof d.source) != 0) {
        std::memcpy(d.source, e.current.date_template, sizeof d.source);
        make_date_steps(d, d.source, template_length(d.source, sizeof d.source - 1));
        d.made = true;
    }
    return d;
}

}  // namespace

int16_t date_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width) {
    const date_steps& steps = current_date_steps(e);
    const int tlen = steps.length;
    int w = field_width(width, tlen);
    if (w < tlen) return star_field(w, dst);

    char out[FORMAT_BUF_MIN];
    int o = 0;
    int32_t day = int32_t(get32(src));
    if (day < 1 || day > MAX_DAY) {
        // Outside the calendar: no year of four digits can name it.
        std::memset(out, '*', size_t(tlen));
        return finish_field(out, tlen, w, tlen, dst);
    }
    day_to_calendar(e, day);
    for (int k = 0; k < steps.count; ++k) {
        const date_steps::step& s = steps.steps[k];
        switch (s.what) {
            case date_steps::TEXT: out[o++] = s.c; break;
            case date_steps::MONTH2:
                put2(out + o, e.cal.cal_month);
                o += 2;
                break;
            case date_steps::MONTH3: o = append(out, o, MONTH_NAMES[e.cal.cal_month], 3); break;
            case date_steps::MONTH_NAME: o = append_name(out, o, MONTH_NAMES[e.cal.cal_month]); break;
            case date_steps::DAY2:
                put2(out + o, e.cal.cal_day);
                o += 2;
                break;
            case date_steps::YEAR2:
                put2(out + o, e.cal.cal_year);
                o += 2;
                break;
            case date_steps::YEAR4:
                put2(out + o, e.cal.cal_year / 100);
                put2(out + o + 2, e.cal.cal_year);
                o += 4;
                break;
            case date_steps::WEEKDAY3: o = append(out, o, DAY_NAMES[e.cal.cal_weekday], 3); break;
            case date_steps::WEEKDAY_NAME: o = append_name(out, o, DAY_NAMES[e.cal.cal_weekday]); break;
            case date_steps::ERA: o = append(out, o, e.cal.cal_bc ? "BC" : "AD", 2); break;
        }
    }
    return finish_field(out, o, w, tlen, dst);
}

int16_t time_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width) {
    const char* t = e.current.time_template;
    int tlen = template_length(t, sizeof e.current.time_template - 1);
    int w = field_width(width, tlen);
    if (w < tlen) return star_field(w, dst);

    char out[FORMAT_BUF_MIN];
    int32_t seconds = int32_t(get32(src));
    if (seconds < 0 || seconds >= 100 * 3600) {
        // No two-digit hour can show it.
        std::memset(out, '*', size_t(tlen));
        return finish_field(out, tlen, w, tlen, dst);
    }
    int hour = seconds / 3600;
    int o = 0, hour_at = -1;
    bool hour_done = false, minute_done = false, second_done = false, ampm_done = false;
    bool twelve = false;
    for (int i = 0; i < tlen;) {
        char u = upper(t[i]);
        int run = run_of(t, i, tlen, u);
        if (u == 'H' && !hour_done && run >= 2) {
            hour_done = true;
            hour_at = o;
            o += 2;
            i += 2;
        } else if (u == 'M' && !minute_done && run >= 2) {
            minute_done = true;
            put2(out + o, seconds / 60 % 60);
            o += 2;
            i += 2;
        } else if (u == 'S' && !second_done && run >= 2) {
            second_done = true;
            put2(out + o, seconds % 60);
            o += 2;
            i += 2;
        } else if (u == 'A' && !ampm_done && i + 1 < tlen && upper(t[i + 1]) == 'P') {
            ampm_done = true;
            twelve = true;
            o = append(out, o, hour <= 11 ? "AM" : "PM", 2);
            i += 2;
        } else {
            out[o++] = t[i++];
        }
    }
    if (twelve) {
        if (hour >= 13 && hour <= 23) hour -= 12;
        if (hour == 0) hour = 12;
    }
    if (hour_at >= 0) put2(out + hour_at, hour);
    if (o > 0 && out[0] == '0') out[0] = ' ';
    return finish_field(out, o, w, tlen, dst);
}

// ---- text to value ----

namespace {

// The commonest date text, three two-digit components between single "/"
// or "-" («01/25/50») under an order of three letters, read as read_date
// reads it: the same working fields, result and datum. False (nothing
// changed) for any other text or order, which read_date reads.
bool read_short_date(formats_layer& e, const uint8_t* s, int16_t& rc, int32_t& day) {
    const char* order = e.current.date_order;
    if (e.cal.pattern_mode || !order[0] || !order[1] || !order[2] || order[3]) return false;
    if ((s[2] != '/' && s[2] != '-') || (s[5] != '/' && s[5] != '-')) return false;
    int value[3];
    for (int c = 0; c < 3; ++c) {
        const uint8_t a = s[3 * c], b = s[3 * c + 1];
        if (!is_digit(a) || !is_digit(b)) return false;
        value[c] = (a - '0') * 10 + (b - '0');
    }
    start_date_fields(e);
    rc = 0;
    for (int c = 0; c < 3; ++c) {
        const char L = order[c];
        const int v = value[c];
        if (L == 'D') {
            if (v > 31) return true;
            e.cal.cal_day = v;
        } else if (L == 'M') {
            if (v > 12) return true;
            e.cal.cal_month = v;
        } else {  // Y, or Z: two digits are a two-digit year only for Y
            if (L == 'Y') e.cal.cal_two_digit_year = 1;
            e.cal.cal_year = v;
        }
    }
    if (e.cal.cal_two_digit_year) e.cal.cal_year += 1900;
    if (check_calendar(e)) return true;
    day = calendar_to_day(e);
    e.cal.cal_strong = 1;
    rc = 4;
    return true;
}

}  // namespace

int16_t text_to_date(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count) {
    int n = uint16_t(count);  // a text length is a 16-bit count
    if (n == 8) {
        int16_t rc;
        int32_t day = int32_t(NULL_MARK);
        if (read_short_date(e, src, rc, day)) {
            put32(dst, rc == 0 ? NULL_MARK : uint32_t(day));
            return rc;
        }
    }
    uint8_t six[8];
    if (n == 6) {
        bool all_digits = true;
        for (int k = 0; k < 6; ++k) all_digits = all_digits && is_digit(src[k]);
        if (all_digits) {
            // «120588» reads as «12/05/88».
            const uint8_t form[8] = {src[0], src[1], '/', src[2], src[3], '/', src[4], src[5]};
            std::memcpy(six, form, 8);
            src = six;
            n = 8;
        }
    }
    int32_t day = int32_t(NULL_MARK);
    int16_t rc = read_date(e, src, n, &day);
    put32(dst, rc == 0 ? NULL_MARK : uint32_t(day));
    return rc;
}

int16_t text_to_time(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count) {
    int32_t seconds = int32_t(NULL_MARK);
    int16_t rc = read_time(e, src, uint16_t(count), &seconds);
    put32(dst, rc == 0 ? NULL_MARK : uint32_t(seconds));
    return rc;
}

// ---- clock ----

int32_t current_date(formats_layer& e) {
    platform::clock_moment now = platform::clock_now(e);
    e.cal = calendar_fields{};
    e.cal.cal_year = now.year;
    e.cal.cal_month = now.month;
    e.cal.cal_day = now.day;
    return calendar_to_day(e);
}

int32_t current_time(formats_layer& e) {
    platform::clock_moment now = platform::clock_now(e);
    return (now.hour * 60 + now.minute) * 60 + now.second;
}

void init_default_year(formats_layer& e) {
    e.current.default_year = int16_t(platform::clock_now(e).year);
}

// ---- patterns ----

int match_date_time_pattern(formats_layer& e, values::vref text, values::vref value) {
    using namespace values;
    if (type_of(e, text) != TEXT) return 0;
    uint16_t vt = type_of(e, value);
    if ((vt != DATE && vt != TIME) || is_null(e, value)) return 0;
    const uint8_t* chars = reinterpret_cast<const uint8_t*>(text_chars(e, text));
    int16_t n = int16_t(text_length(e, text));
    int32_t v = get_int(e, value);
    uint8_t datum[4];
    int result = 0;
    e.cal.pattern_mode = 1;
    if (vt == TIME) {
        if (text_to_time(e, chars, datum, n) != 0) {
            auto agrees = [](int32_t read, int32_t part) { return read == -1 || read == part; };
            result = agrees(e.cal.clock_hour, v / 3600 % 60) && agrees(e.cal.clock_minute, v / 60 % 60) &&
                     agrees(e.cal.clock_second, v % 60);
        }
    } else {
        if (text_to_date(e, chars, datum, n) != 0) {
            int32_t year = e.cal.cal_year, month = e.cal.cal_month, day = e.cal.cal_day;
            day_to_calendar(e, v);
            auto agrees = [](int32_t read, int32_t part) { return read == -1 || read == part; };
            result = agrees(year, e.cal.cal_year) && agrees(month, e.cal.cal_month) &&
                     agrees(day, e.cal.cal_day);
        }
    }
    e.cal.pattern_mode = 0;
    return result;
}

}  // namespace revive::formats
