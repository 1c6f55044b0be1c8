// Calendar arithmetic of the day-number encoding, checked against the
// standard library's proleptic Gregorian calendar, and the clock.
#include <memory>
#include <gtest/gtest.h>

#include <chrono>

#include "formats/dates.h"
#include "formats/formats.h"
#include "platform/clock.h"
#include "core/settings.h"
#include "support/engine_fixture.h"

namespace {

using namespace revive;

// Day number of an astronomical year, month and day by an independent road.
int64_t reference_day(int astro_year, unsigned month, unsigned day) {
    using namespace std::chrono;
    // 2191090 is the day number of 2000-01-01. The 30 years before it hold 30 * 365 + 7 leap days
    // = 10957 days, which leads back to the zero point of sys_days.
    constexpr int64_t epoch = 2191090 - 10957;  // 1970-01-01: 2000-01-01 less 10957 days
    // Years of std::chrono are astronomical: year 0 exists and earlier years are negative. The
    // caller has to turn the era flag into a sign first.
    sys_days d = year{astro_year} / month / day;
    return d.time_since_epoch().count() + epoch;
}

// Stores the fields unchecked, so tests can plant impossible dates. Other working fields, such as
// the weekday, keep what an earlier call left.
void set_fields(engine& e, int year, int month, int day, bool bc) {
    e.cal.cal_year = year;
    e.cal.cal_month = month;
    e.cal.cal_day = day;
    e.cal.cal_bc = bc;
}

struct Calendar : revive::test::engine_fixture {};

// Each row is checked in both directions. The weekday equals the number modulo 7 with Sunday as 0:
// 2187046 % 7 is 1, a Monday. The era before year 1 has a year 0, so 31 December 0 BC (1460970) is
// directly followed by 1 January 1 AD (1460971).
TEST_F(Calendar, KnownDays) {
    struct {
        int year, month, day;
        bool bc;
        int32_t number;
        int weekday;
    } cases[] = {
        {3999, 1, 1, true, 1, 1},
        {1, 1, 1, false, 1460971, 1},
        {0, 12, 31, true, 1460970, 0},
        {1900, 1, 1, false, 2154566, 1},
        {1999, 12, 31, false, 2191089, 5},
        {2000, 1, 1, false, 2191090, 6},
        {2000, 2, 29, false, 2191149, 2},
        {1988, 12, 5, false, 2187046, 1},
        {9999, 12, 31, false, formats::MAX_DAY, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        set_fields(e, c.year, c.month, c.day, c.bc);
        EXPECT_EQ(formats::check_calendar(e), 0);
        EXPECT_EQ(formats::calendar_to_day(e), c.number);
        // Cleared so that the fields checked below come from day_to_calendar and are not left over
        // from set_fields.
        e.cal = {};
        EXPECT_EQ(formats::day_to_calendar(e, c.number), c.weekday);
        EXPECT_EQ(e.cal.cal_year, c.year);
        EXPECT_EQ(e.cal.cal_month, c.month);
        EXPECT_EQ(e.cal.cal_day, c.day);
        EXPECT_EQ(e.cal.cal_bc, c.bc);
        EXPECT_EQ(e.cal.cal_weekday, c.weekday);
    }
}

// Every day of the calendar's range in steps that visit every residue of
// the 400-year cycle, plus every day around the year and century edges.
TEST_F(Calendar, RoundTripsAgreeWithTheReferenceCalendar) {
    // The ASSERT macros return from the enclosing function, here the lambda. A failed day ends its
    // own check, while the loops below go on to the next day.
    auto check = [&](int32_t n) {
        formats::day_to_calendar(e, n);
        // Year 0 BC needs no special case, since minus 0 is 0, and 1 BC becomes -1.
        int astro = e.cal.cal_bc ? -e.cal.cal_year : e.cal.cal_year;
        ASSERT_EQ(reference_day(astro, unsigned(e.cal.cal_month), unsigned(e.cal.cal_day)), n) << n;
        ASSERT_EQ(formats::check_calendar(e), 0) << n;
        ASSERT_EQ(formats::calendar_to_day(e), n) << n;
        ASSERT_EQ(e.cal.cal_weekday, n % 7) << n;
    };
    for (int32_t n = 1; n <= formats::MAX_DAY; n += 97) check(n);
    // The years lie around the 4, 100 and 400 year rules on both sides of year 0. For -3999 the
    // first day is number 1, so n runs from -2 to 4 and the range test keeps 1 to 4.
    for (int astro : {-3999, -401, -400, -101, -100, -1, 0, 1, 100, 400, 1900, 2000, 9999}) {
        int64_t first = reference_day(astro, 1, 1);
        for (int64_t n = first - 3; n <= first + 3; ++n)
            if (n >= 1 && n <= formats::MAX_DAY) check(int32_t(n));
    }
}

// Outside the calendar the parts are still exact and the weekday stays a
// valid index, so callers can never index past a table.
TEST_F(Calendar, DaysOutsideTheRangeSplitSafely) {
    // Negative numbers matter because % keeps the sign in C++: -1 % 7 is -1, while the weekday
    // returned must still lie in 0 to 6.
    for (int32_t n : {0, -1, -7, -1000000, INT32_MIN, formats::MAX_DAY + 1, INT32_MAX}) {
        SCOPED_TRACE(n);
        int wd = formats::day_to_calendar(e, n);
        EXPECT_GE(wd, 0);
        EXPECT_LE(wd, 6);
        EXPECT_GE(e.cal.cal_month, 1);
        EXPECT_LE(e.cal.cal_month, 12);
        EXPECT_GE(e.cal.cal_day, 1);
        EXPECT_LE(e.cal.cal_day, 31);
        // check_calendar refuses these dates, yet the conversion back stays exact, even at both
        // ends of the 32-bit range.
        EXPECT_EQ(formats::check_calendar(e), 1);
        EXPECT_EQ(formats::calendar_to_day(e), n);
    }
    // Day 0 is 31 December 4000 BC.
    formats::day_to_calendar(e, 0);
    EXPECT_EQ(e.cal.cal_year, 4000);
    EXPECT_EQ(e.cal.cal_bc, 1);
    EXPECT_EQ(e.cal.cal_month, 12);
    EXPECT_EQ(e.cal.cal_day, 31);
}

// Years BC follow the same leap rule by their number: 0, 44 and 400 BC are leap years, 100 BC is
// not.
TEST_F(Calendar, LeapYearsAndValidity) {
    struct {
        int year;
        bool bc;
        bool leap;
    } leaps[] = {{1988, false, true}, {1989, false, false}, {1900, false, false},
                 {2000, false, true}, {0, true, true},      {44, true, true},
                 {100, true, false},  {400, true, true}};
    for (const auto& c : leaps) {
        // 29 February serves both checks: is_leap_year looks at the year, and check_calendar
        // accepts the day just in leap years.
        set_fields(e, c.year, 2, 29, c.bc);
        EXPECT_EQ(formats::is_leap_year(e), c.leap) << c.year;
        EXPECT_EQ(formats::check_calendar(e), c.leap ? 0 : 1) << c.year;
    }
    struct {
        int year, month, day;
        bool bc;
        int invalid;
    } checks[] = {
        {2000, 1, 31, false, 0}, {2000, 4, 31, false, 1}, {2000, 1, 0, false, 1},
        {2000, 0, 1, false, 1},  {2000, 13, 1, false, 1}, {9999, 12, 31, false, 0},
        {10000, 1, 1, false, 1}, {3999, 1, 1, true, 0},   {4000, 1, 1, true, 1},
        {-5, 1, 1, false, 1},
    };
    // check_calendar returns 1 for an invalid date and 0 for a valid one. The era belongs in
    // cal_bc, so the negative year -5 is refused, and so is 4000 BC, which lies before day 1.
    for (const auto& c : checks) {
        set_fields(e, c.year, c.month, c.day, c.bc);
        EXPECT_EQ(formats::check_calendar(e), c.invalid) << c.year << "-" << c.month << "-" << c.day;
    }
}

// Absurd working fields (as a caller could leave them) give a defined day
// number and never index past the month tables.
TEST_F(Calendar, CalendarToDayToleratesAbsurdFields) {
    // Month 13 counts as one full leap year after 1 January 2000, that is 1 January 2001. A month
    // below 1 gives the same day as January.
    set_fields(e, 2000, 13, 1, false);
    EXPECT_EQ(formats::calendar_to_day(e), 2191090 + 366);
    set_fields(e, 2000, -4, 1, false);
    EXPECT_EQ(formats::calendar_to_day(e), 2191090);
    // A year whose day number cannot be held in 32 bits gives the null mark instead of a wrapped
    // number.
    set_fields(e, INT32_MAX, 1, 1, false);
    EXPECT_EQ(uint32_t(formats::calendar_to_day(e)), values::NULL_MARK);
}

// Z stands for a four-digit year and Y for a two-digit one. A component counts at its first
// appearance, so "YYYY MM DD YY" gives ZMD. MM means month in one order and minute in the other,
// which is why a pure time template still has the date order "M".
TEST_F(Calendar, DerivedOrders) {
    struct {
        const char* tmpl;
        const char* date_order;
        const char* time_order;
    } cases[] = {
        {"MM/DD/YY", "MDY", "M"},       {"dd.mm.yyyy", "DMZ", "M"},
        {"YY-MM-DD", "YMD", "M"},       {"YYYY MM DD YY", "ZMD", "M"},
        {"YYY/MM", "YM", "M"},          {"HH:MM:SS", "M", "HMS"},
        {"ss.mm.hh AP", "M", "SMH"},    {"WWW+, MMM+ DD, YYYY CC", "MDZ", "M"},
        {"", "", ""},                   {"ABC", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        formats::derive_date_order(e, c.tmpl, int(strlen(c.tmpl)));
        EXPECT_STREQ(e.current.date_order, c.date_order);
        formats::derive_time_order(e, c.tmpl, int(strlen(c.tmpl)));
        EXPECT_STREQ(e.current.time_order, c.time_order);
    }
    // Only the given count of characters is looked at.
    formats::derive_date_order(e, "YYYYMM", 3);
    // The first three characters are YYY: one two-digit year and a leftover letter, so the order
    // is "Y" and not "Z".
    EXPECT_STREQ(e.current.date_order, "Y");
    e.current = settings::settings_record{};
}

struct Clock : revive::test::engine_fixture {};

TEST_F(Clock, FrozenMomentIsValidatedStrictly) {
    ASSERT_TRUE(platform::set_frozen_clock(e, "1988-12-05T09:05:07"));
    // "+988" has the right length and would pass a lenient number parser, so each place has to be
    // tested for a digit. Second 60 is refused as well, so there are no leap seconds.
    for (const char* bad :
         {"", "1988-12-05", "1988-12-05T09:05:07Z", "1988-12-05 09:05:07", "1988-13-05T09:05:07",
          "1988-00-05T09:05:07", "1989-02-29T00:00:00", "1900-02-29T00:00:00",
          "2001-04-31T00:00:00", "1988-12-05T24:00:00", "1988-12-05T23:60:00",
          "1988-12-05T23:59:60", "0000-01-01T00:00:00", "+988-12-05T09:05:07",
          "1988-12-5T09:05:07", "1988-12-05t09:05:07"}) {
        EXPECT_FALSE(platform::set_frozen_clock(e, bad)) << bad;
    }
    EXPECT_FALSE(platform::set_frozen_clock(e, nullptr));
    // A refused moment leaves the frozen one in place.
    platform::clock_moment m = platform::clock_now(e);
    EXPECT_EQ(m.year, 1988);
    EXPECT_EQ(m.month, 12);
    EXPECT_EQ(m.day, 5);
    EXPECT_EQ(m.hour, 9);
    EXPECT_EQ(m.minute, 5);
    EXPECT_EQ(m.second, 7);
    EXPECT_TRUE(platform::set_frozen_clock(e, "2000-02-29T23:59:59"));
    EXPECT_TRUE(platform::set_frozen_clock(e, "9999-12-31T00:00:00"));
}

TEST_F(Clock, CurrentDateTimeAndDefaultYear) {
    ASSERT_TRUE(platform::set_frozen_clock(e, "1988-12-05T13:30:15"));
    // The era is set wrongly on purpose: current_date has to clear it along with filling in the
    // date.
    e.cal.cal_bc = 1;
    EXPECT_EQ(formats::current_date(e), 2187046);
    EXPECT_EQ(e.cal.cal_bc, 0);
    EXPECT_EQ(e.cal.cal_year, 1988);
    // A time is the count of seconds since midnight, here 48615.
    EXPECT_EQ(formats::current_time(e), 13 * 3600 + 30 * 60 + 15);
    // The default year comes from the clock too, so it follows the frozen moment.
    formats::init_default_year(e);
    EXPECT_EQ(e.current.default_year, 1988);

    // A new engine reads the host's clock: a plausible moment.
    const auto fresh = std::make_unique<revive::engine>();
    // A frozen moment belongs to the engine it was set on, so this second engine is not affected
    // by the one above.
    platform::clock_moment m = platform::clock_now(*fresh);
    EXPECT_GE(m.year, 2000);
    EXPECT_GE(m.month, 1);
    EXPECT_LE(m.month, 12);
    int32_t t = formats::current_time(e);
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 86400);
    e.current = settings::settings_record{};
}

}  // namespace
