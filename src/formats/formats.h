// Text forms of values in both directions, under the settings record.
//
// Every routine of a conversion-matrix cell has the shape `convert_fn`:
//   value to text:   (datum, char buffer, width)   -> length written
//   text to value:   (characters, datum, count)    -> result code
//                    (size of the datum when clean, -1 read but not clean,
//                     0 rejected with NULL_MARK stored)
//   number to number:(datum, datum, unused)        -> 0
// A text buffer must hold max(|width|, FORMAT_BUF_MIN - 1) + 1 bytes.
#pragma once
#include "core/layers.h"
#include <cstdint>

#include "core/value.h"

namespace revive::formats {

using convert_fn = int16_t (*)(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t param);

inline constexpr int FORMAT_BUF_MIN = 128;

// "00" to "99", for two digits at a time.
inline constexpr char DIGIT_PAIRS[201] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";


// Field widths by type code.
inline constexpr int16_t DEFAULT_WIDTH[9] = {0, 10, 8, 8, 8, 8, 15, 15, 15};
inline constexpr int16_t DISPLAY_WIDTH[9] = {0, 10, 8, 8, 30, 20, 26, 22, 0};

// Numbers and currency.
int16_t integer_to_text(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t width);
int16_t real_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width);
int16_t double_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width);
int16_t currency_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width);
int16_t text_to_integer(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count);
int16_t text_to_real(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count);
int16_t text_to_double(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count);
int16_t text_to_currency(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count);
// text_to_integer, _real or _double (by type code) without the exact road
// for plain decimals, for tests that compare the two.
int16_t text_to_number_general(formats_layer& e, uint16_t type, const uint8_t* src, uint8_t* dst, int16_t count);
int16_t integer_to_real(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t);
int16_t integer_to_double(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t);
int16_t integer_to_currency(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t);
int16_t real_to_integer(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t);
int16_t real_to_double(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t);
int16_t real_to_currency(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t);
int16_t double_to_integer(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t);
int16_t double_to_real(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t);
int16_t double_to_currency(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t);
int16_t currency_to_integer(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t);
int16_t currency_to_real(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t);
int16_t currency_to_double(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t);

// Right-aligned field of exactly `width` characters (0 means 30), zero
// terminated; decimals -1 means automatic. Returns the width written.
int format_float(formats_layer& e, double x, int decimals, int width, char* buf);
// A finite x rounded to n significant decimal digits (1..18) as a correctly
// rounding conversion gives them: the digits and the decimal exponent of
// the first, and how many of the digits may differ from zero. exact_significant is the fast road for values whose exact
// decimal form has at most n digits (false when it does not apply);
// to_significant_general the conversion through the library.
struct significant_digits {
    bool negative;
    int exponent;
    int count;  // the digits from here on are zeros (at most n)
    char digits[18];
};
void to_significant(double x, int n, significant_digits& out);
bool exact_significant(double x, int n, significant_digits& out);
void to_significant_general(double x, int n, significant_digits& out);
// Significant-digit renderer: n significant digits, fixed or exponent
// notation, trailing zeros removed. Returns the length.
int render(double x, int n, char* out);

// Dates and times.
int16_t date_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width);
int16_t time_to_text(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t width);
int16_t text_to_date(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count);
int16_t text_to_time(formats_layer& e, const uint8_t* src, uint8_t* dst, int16_t count);

// Calendar working fields (one shared set, as the routines overwrite them).
struct calendar_fields {
    int32_t cal_year = 0;  // the absolute year y
    int32_t cal_month = 0, cal_day = 0;
    int32_t cal_bc = 0, cal_weekday = 0;
    int32_t cal_two_digit_year = 0, cal_strong = 0;
    int32_t clock_hour = 0, clock_minute = 0, clock_second = 0;
    int32_t pattern_mode = 0, pattern_bits = 0;
};

// The date template taken apart into the steps that write a date's text:
// kept while the template's bytes stay the same, so that the letters are
// not read again for every date.
struct date_steps {
    enum kind : uint8_t { TEXT, MONTH2, MONTH3, MONTH_NAME, DAY2, YEAR2, YEAR4, WEEKDAY3, WEEKDAY_NAME, ERA };
    struct step {
        kind what;
        char c;  // the character a TEXT step copies
    };
    bool made = false;
    char source[31] = {};  // the settings' template bytes the steps were made from
    int length = 0;        // the template's length
    int count = 0;
    step steps[30] = {};
};

int day_to_calendar(formats_layer& e, int32_t day);  // returns the weekday
int32_t calendar_to_day(formats_layer& e);
int check_calendar(formats_layer& e);  // 0 valid, 1 invalid
bool is_leap_year(formats_layer& e);
void derive_date_order(formats_layer& e, const char* tmpl, int n);
void derive_time_order(formats_layer& e, const char* tmpl, int n);
int32_t current_date(formats_layer& e);
int32_t current_time(formats_layer& e);
// 1 when the DATE or TIME value matches the text with wildcard components.
int match_date_time_pattern(formats_layer& e, values::vref text, values::vref value);

// Generic helpers.
struct text_view {
    const char* chars;
    uint16_t length;
};
// Null gives null_text; texts give their own characters; others the type's
// routine with width 0. buf: FORMAT_BUF_MIN bytes.
text_view value_to_text(formats_layer& e, values::vref v, char* buf);
// Cut to `limit`, copied into buf (limit + 1 bytes) and zero terminated.
text_view value_to_text_limited(formats_layer& e, int limit, char* buf, values::vref v);
text_view value_to_upper_text(formats_layer& e, values::vref v, char* buf, int limit);
int32_t value_to_integer(formats_layer& e, values::vref v);
// Type of the text by the guessing order; datum receives 8 bytes. Returns
// TEXT when nothing reads cleanly.
uint16_t guess_value_type(formats_layer& e, const char* s, uint16_t n, uint8_t* datum);

}  // namespace revive::formats
