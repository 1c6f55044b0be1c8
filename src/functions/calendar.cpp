// Date and time functions: DATE and TIME values built from numbers and taken
// apart, on the calendar arithmetic of the formats.
#include "formats/formats.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "functions/layer.h"

namespace revive::functions {

using values::DATE;
using values::INTEGER;
using values::TEXT;
using values::TIME;
using values::vref;

namespace {

using run::type_error;

vref null_of(functions_layer& e, uint16_t t) { return e.constants.null_of[t]; }

constexpr const char* MONTH_NAMES[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                         "July", "August",  "September", "October", "November", "December"};
constexpr const char* DAY_NAMES[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The template asks for four-digit years: four consecutive Y in either case.
bool template_has_long_year(const char* t) {
    int run = 0;
    for (int i = 0; i < 31 && t[i]; ++i) {
        run = (t[i] == 'Y' || t[i] == 'y') ? run + 1 : 0;
        if (run == 4) return true;
    }
    return false;
}

}  // namespace

// RDATE(month, day, year).
vref fn_rdate(functions_layer& e, int, const vref* a, int) {
    for (int k = 0; k < 3; ++k)
        if (values::type_of(e, a[k]) != INTEGER) type_error(e);
    for (int k = 0; k < 3; ++k)
        if (values::is_null(e, a[k])) return null_of(e, DATE);
    int32_t month = values::get_int(e, a[0]), day = values::get_int(e, a[1]), year = values::get_int(e, a[2]);
    // Negative parts are refused outright: taken by their low 16 bits they
    // would alias valid dates.
    if (year > 9999 || day > 31 || month > 12 || year < 0 || day < 1 || month < 1) return null_of(e, DATE);
    e.cal.cal_year = year;
    e.cal.cal_month = month;
    e.cal.cal_day = day;
    e.cal.cal_bc = 0;
    if (formats::check_calendar(e) != 0) return null_of(e, DATE);
    int32_t n = formats::calendar_to_day(e);
    return values::make_fixed4(e, DATE, &n);
}

// RTIME(hours, minutes, seconds).
vref fn_rtime(functions_layer& e, int, const vref* a, int) {
    for (int k = 0; k < 3; ++k)
        if (values::type_of(e, a[k]) != INTEGER) type_error(e);
    for (int k = 0; k < 3; ++k)
        if (values::is_null(e, a[k])) return null_of(e, TIME);
    // 32-bit arithmetic with wrap-around, as the engine computes it.
    uint32_t total = uint32_t(values::get_int(e, a[0])) * 3600u + uint32_t(values::get_int(e, a[1])) * 60u +
                     uint32_t(values::get_int(e, a[2]));
    int32_t t = int32_t(total) % 86400;
    return values::make_fixed4(e, TIME, &t);
}

// JDATE, IDAY, IDWK, TDWK, IMON, TMON, IYR.
vref fn_date_part(functions_layer& e, int sel, const vref* a, int) {
    if (values::type_of(e, a[0]) != DATE) type_error(e);
    bool text_result = sel == 3 || sel == 5;
    if (values::is_null(e, a[0])) return null_of(e, text_result ? TEXT : INTEGER);
    int32_t n = values::get_int(e, a[0]);
    if (sel == 2) {
        int32_t w = int32_t((int64_t(n) - 1) % 7) + 1;
        return values::make_integer(e, w);
    }
    if (sel == 3) {
        int w = int(n % 7);
        if (w < 0) w += 7;  // day numbers below 1 lie outside the calendar
        return values::make_text_cstr(e, DAY_NAMES[w]);
    }
    formats::day_to_calendar(e, n);
    const int32_t year = e.cal.cal_year, month = e.cal.cal_month, day = e.cal.cal_day;
    switch (sel) {
        case 0: {
            e.cal.cal_year = year;
            e.cal.cal_month = 1;
            e.cal.cal_day = 1;
            e.cal.cal_bc = 0;
            int64_t d0 = formats::calendar_to_day(e);
            return values::make_integer(e, int32_t((int64_t(year) - 1900) * 1000 + (int64_t(n) - d0 + 1)));
        }
        case 1: return values::make_integer(e, day);
        case 4: return values::make_integer(e, month);
        case 5:
            if (month < 1 || month > 12) return null_of(e, TEXT);
            return values::make_text_cstr(e, MONTH_NAMES[month]);
        default:
            if (template_has_long_year(e.current.date_template)) return values::make_integer(e, year);
            return values::make_integer(e, year > 1900 ? year - 1900 : year);
    }
}

// IHR, IMIN, ISEC.
vref fn_time_part(functions_layer& e, int sel, const vref* a, int) {
    if (values::type_of(e, a[0]) != TIME) type_error(e);
    if (values::is_null(e, a[0])) return null_of(e, INTEGER);
    int32_t t = values::get_int(e, a[0]);
    int32_t r = sel == 0 ? t / 3600 : (sel == 1 ? (t / 60) % 60 : t % 60);
    return values::make_integer(e, r);
}

}  // namespace revive::functions
