// Date and time functions.
#include <cstring>

#include "fn_helpers.h"

namespace fntest {
namespace {

using values::DATE;
using values::INTEGER;
using values::TEXT;
using values::TIME;

// Checks the functions that build dates and times and those that take them apart, each called
// through its opcode. Most cases are table rows whose lambdas build the arguments only when the
// row runs, since the temporary area is emptied between calls. Dates are compared as day numbers
// and times as seconds. Operands of a wrong type are tested apart from the tables, because they
// abandon the run instead of giving a result.
TEST_F(Fn, RdateBuildsValidDatesOnly) {
    auto RDATE = OP("RDATE");
    // Parts that name no real day give a null DATE and are not carried into the next month or
    // year. February 29 exists in 2000 but not in 1900, which is divisible by 100 and not by 400.
    // The large negative parts are valid ones less 65536: -63536 would become 2000 if cut to 16
    // bits, and -65535 would become 1.
    expect_rows(e, {
        {"RDATE(1,1,2000)", [&] { return call(RDATE, {I(e, 1), I(e, 1), I(e, 2000)}); }, DATE, false, 2191090},
        {"RDATE(12,31,1999)", [&] { return call(RDATE, {I(e, 12), I(e, 31), I(e, 1999)}); }, DATE, false, 2191089},
        {"RDATE(1,1,1900)", [&] { return call(RDATE, {I(e, 1), I(e, 1), I(e, 1900)}); }, DATE, false, 2154566},
        {"RDATE(1,1,1)", [&] { return call(RDATE, {I(e, 1), I(e, 1), I(e, 1)}); }, DATE, false, 1460971},
        {"RDATE(2,29,2000)", [&] { return call(RDATE, {I(e, 2), I(e, 29), I(e, 2000)}); }, DATE, false,
         double(day_number(2000, 2, 29))},
        {"RDATE(12,31,9999)", [&] { return call(RDATE, {I(e, 12), I(e, 31), I(e, 9999)}); }, DATE, false, 5113029},
        {"RDATE(2,29,1900)", [&] { return call(RDATE, {I(e, 2), I(e, 29), I(e, 1900)}); }, DATE, true},
        {"RDATE(13,1,2000)", [&] { return call(RDATE, {I(e, 13), I(e, 1), I(e, 2000)}); }, DATE, true},
        {"RDATE(1,32,2000)", [&] { return call(RDATE, {I(e, 1), I(e, 32), I(e, 2000)}); }, DATE, true},
        {"RDATE(1,1,10000)", [&] { return call(RDATE, {I(e, 1), I(e, 1), I(e, 10000)}); }, DATE, true},
        {"RDATE(4,31,2000)", [&] { return call(RDATE, {I(e, 4), I(e, 31), I(e, 2000)}); }, DATE, true},
        {"RDATE(0,1,2000)", [&] { return call(RDATE, {I(e, 0), I(e, 1), I(e, 2000)}); }, DATE, true},
        {"RDATE(1,0,2000)", [&] { return call(RDATE, {I(e, 1), I(e, 0), I(e, 2000)}); }, DATE, true},
        // Negative parts do not wrap round to valid ones through 16 bits.
        {"RDATE(1,1,-63536)", [&] { return call(RDATE, {I(e, 1), I(e, 1), I(e, -63536)}); }, DATE, true},
        {"RDATE(1,-65535,2000)", [&] { return call(RDATE, {I(e, 1), I(e, -65535), I(e, 2000)}); }, DATE, true},
        {"RDATE(-65535,1,2000)", [&] { return call(RDATE, {I(e, -65535), I(e, 1), I(e, 2000)}); }, DATE, true},
        {"RDATE(null,1,2000)", [&] { return call(RDATE, {NUL(e, INTEGER), I(e, 1), I(e, 2000)}); }, DATE, true},
    });
    // A double 1 and the text "2000" are refused, not converted, although their values would make
    // a valid date.
    EXPECT_TRUE(type_error(RDATE, {D(e, 1), I(e, 1), I(e, 2000)}));
    EXPECT_TRUE(type_error(RDATE, {I(e, 1), I(e, 1), T(e, "2000")}));
}

TEST_F(Fn, RtimeWrapsAtMidnight) {
    auto RTIME = OP("RTIME");
    // The total in seconds is reduced by a remainder of 86400 that keeps its sign: 25 hours is
    // 90000 seconds and gives 3600, but -1 stays -1. For a million hours, 3600000000 wraps to
    // -694967296 in 32 bits, which leaves -52096.
    expect_rows(e, {
        {"RTIME(1,1,1)", [&] { return call(RTIME, {I(e, 1), I(e, 1), I(e, 1)}); }, TIME, false, 3661},
        {"RTIME(25,0,0)", [&] { return call(RTIME, {I(e, 25), I(e, 0), I(e, 0)}); }, TIME, false, 3600},
        {"RTIME(0,0,-1)", [&] { return call(RTIME, {I(e, 0), I(e, 0), I(e, -1)}); }, TIME, false, -1},
        {"RTIME(0,0,86400)", [&] { return call(RTIME, {I(e, 0), I(e, 0), I(e, 86400)}); }, TIME, false, 0},
        // 32-bit wrap-around, then the remainder.
        {"RTIME(1e6,0,0)", [&] { return call(RTIME, {I(e, 1000000), I(e, 0), I(e, 0)}); }, TIME, false,
         double(int32_t(uint32_t(1000000) * 3600u) % 86400)},
        {"RTIME(null,0,0)", [&] { return call(RTIME, {I(e, 0), NUL(e, INTEGER), I(e, 0)}); }, TIME, true},
    });
    EXPECT_TRUE(type_error(RTIME, {I(e, 1), R(e, 1), I(e, 1)}));
}

TEST_F(Fn, DateParts) {
    const int32_t sat = day_number(2000, 1, 1);  // a Saturday
    // JDATE is (year - 1900) * 1000 plus the day of the year: 2 Feb 1990 gives 90 * 1000 + 33, and
    // 1 Mar 1850 gives -50 * 1000 + 60 = -49940. IDWK counts from Monday as 1 to Sunday as 7. IYR
    // takes off 1900 only for years after 1900, so 2001 gives 101 while 1900 and 1850 come back
    // whole.
    expect_rows(e, {
        {"JDATE(2 Feb 1990)", [&] { return call(OP("JDATE"), {DT(e, 1990, 2, 2)}); }, INTEGER, false, 90033},
        {"JDATE(1 Jan 2005)", [&] { return call(OP("JDATE"), {DT(e, 2005, 1, 1)}); }, INTEGER, false, 105001},
        {"JDATE(31 Dec 2000)", [&] { return call(OP("JDATE"), {DT(e, 2000, 12, 31)}); }, INTEGER, false, 100366},
        {"JDATE(1 Mar 1850)", [&] { return call(OP("JDATE"), {DT(e, 1850, 3, 1)}); }, INTEGER, false, -49940},
        {"IDAY", [&] { return call(OP("IDAY"), {DT(e, 1988, 12, 5)}); }, INTEGER, false, 5},
        {"IMON", [&] { return call(OP("IMON"), {DT(e, 1988, 12, 5)}); }, INTEGER, false, 12},
        {"IDWK(Saturday)", [&] { return call(OP("IDWK"), {DAY(e, sat)}); }, INTEGER, false, 6},
        {"IDWK(Sunday)", [&] { return call(OP("IDWK"), {DAY(e, sat + 1)}); }, INTEGER, false, 7},
        {"IDWK(Monday)", [&] { return call(OP("IDWK"), {DAY(e, sat + 2)}); }, INTEGER, false, 1},
        {"IYR(1995)", [&] { return call(OP("IYR"), {DT(e, 1995, 6, 1)}); }, INTEGER, false, 95},
        {"IYR(2001)", [&] { return call(OP("IYR"), {DT(e, 2001, 6, 1)}); }, INTEGER, false, 101},
        {"IYR(1850)", [&] { return call(OP("IYR"), {DT(e, 1850, 6, 1)}); }, INTEGER, false, 1850},
        {"IYR(1900)", [&] { return call(OP("IYR"), {DT(e, 1900, 6, 1)}); }, INTEGER, false, 1900},
        {"IMON(null)", [&] { return call(OP("IMON"), {NUL(e, DATE)}); }, INTEGER, true},
        {"JDATE(null)", [&] { return call(OP("JDATE"), {NUL(e, DATE)}); }, INTEGER, true},
        {"TMON(null)", [&] { return call(OP("TMON"), {NUL(e, DATE)}); }, TEXT, true},
        {"TDWK(null)", [&] { return call(OP("TDWK"), {NUL(e, DATE)}); }, TEXT, true},
    });
    EXPECT_EQ(as_text(e, call(OP("TDWK"), {DAY(e, sat)})), "Saturday");
    EXPECT_EQ(as_text(e, call(OP("TDWK"), {DAY(e, sat + 1)})), "Sunday");
    EXPECT_EQ(as_text(e, call(OP("TMON"), {DT(e, 1988, 12, 5)})), "December");
    EXPECT_EQ(as_text(e, call(OP("TMON"), {DT(e, 2000, 2, 29)})), "February");

    // IYR also depends on the date template: four year letters in a row make it return the full
    // year. The second template has five of them, but no run longer than three, so 1995 is 95
    // again.
    std::strcpy(e.current.date_template, "dd.mm.yyyy");
    EXPECT_EQ(as_int(e, call(OP("IYR"), {DT(e, 1995, 6, 1)})), 1995);
    EXPECT_EQ(as_int(e, call(OP("IYR"), {DT(e, 1850, 6, 1)})), 1850);
    std::strcpy(e.current.date_template, "YY-YYY");  // no four in a row
    EXPECT_EQ(as_int(e, call(OP("IYR"), {DT(e, 1995, 6, 1)})), 95);

    // 2191090 is the day number of 1 Jan 2000, and a TIME is built from a 32-bit word just as a
    // DATE is. The type code alone must cause the refusal.
    for (const char* name : {"JDATE", "IDAY", "IDWK", "TDWK", "IMON", "TMON", "IYR"}) {
        EXPECT_TRUE(type_error(OP(name), {I(e, 2191090)})) << name;
        EXPECT_TRUE(type_error(OP(name), {TM(e, 1)})) << name;
    }
}

TEST_F(Fn, DatePartsOfDayNumbersOutsideTheCalendar) {
    // Day numbers below 1 or far beyond 9999 come from raw data; every
    // function must still answer without reading outside its tables.
    for (int32_t n : {0, -1, -6, -7, INT32_MIN, 5113030, INT32_MAX - 1}) {
        for (const char* name : {"JDATE", "IDAY", "IDWK", "TDWK", "IMON", "TMON", "IYR"}) {
            vref v = call(OP(name), {DAY(e, n)});
            uint16_t t = type(e, v);
            // Only the type is checked here, since these days have no calendar date to compare
            // with. 5113030 is the day after 31 Dec 9999, and the values from 0 to -7 exercise
            // zero and negative remainders of a week.
            EXPECT_TRUE(t == INTEGER || t == TEXT) << name << " " << n;
            // Without this, the arguments and results of every pass would pile up in the temporary
            // area.
            values::temp_reset(e);
        }
    }
    // The week runs on unbroken below day 1: 2191090, a Saturday, leaves 6 when divided by 7, and
    // -1 falls at the same place in the cycle.
    EXPECT_EQ(as_text(e, call(OP("TDWK"), {DAY(e, -1)})), "Saturday");
    EXPECT_EQ(as_text(e, call(OP("TDWK"), {DAY(e, 0)})), "Sunday");
}

TEST_F(Fn, TimeParts) {
    // Negative times divide toward zero, so -61 seconds has minute -1 and second -1. 86399 is the
    // last second of a day, 23:59:59.
    expect_rows(e, {
        {"IHR(3661)", [&] { return call(OP("IHR"), {TM(e, 3661)}); }, INTEGER, false, 1},
        {"IMIN(3661)", [&] { return call(OP("IMIN"), {TM(e, 3661)}); }, INTEGER, false, 1},
        {"ISEC(3661)", [&] { return call(OP("ISEC"), {TM(e, 3661)}); }, INTEGER, false, 1},
        {"IHR(86399)", [&] { return call(OP("IHR"), {TM(e, 86399)}); }, INTEGER, false, 23},
        {"IMIN(86399)", [&] { return call(OP("IMIN"), {TM(e, 86399)}); }, INTEGER, false, 59},
        {"ISEC(-61)", [&] { return call(OP("ISEC"), {TM(e, -61)}); }, INTEGER, false, -1},
        {"IMIN(-61)", [&] { return call(OP("IMIN"), {TM(e, -61)}); }, INTEGER, false, -1},
        {"IHR(null)", [&] { return call(OP("IHR"), {NUL(e, TIME)}); }, INTEGER, true},
    });
    EXPECT_TRUE(type_error(OP("IHR"), {DT(e, 2000, 1, 1)}));
    EXPECT_TRUE(type_error(OP("ISEC"), {I(e, 1)}));
}

}  // namespace
}  // namespace fntest
