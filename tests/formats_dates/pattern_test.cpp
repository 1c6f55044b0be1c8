// DATE and TIME values matched against texts with wildcard components.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/dates.h"
#include "formats/formats.h"
#include "run/engine.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "support/engine_fixture.h"

namespace {

using namespace revive;

// All working fields are cleared first, so no era left by an earlier match gets into the day
// number.
int32_t day_of(engine& e, int year, int month, int day) {
    e.cal = {};
    e.cal.cal_year = year;
    e.cal.cal_month = month;
    e.cal.cal_day = day;
    return formats::calendar_to_day(e);
}

class Pattern : public revive::test::engine_fixture {
  protected:
    // The default year is fixed after the engine is set up, so that texts without a year do not
    // depend on the clock.
    void SetUp() override {
        run::engine_init_for_tests(e);
        e.current.default_year = 1991;
    }
    void TearDown() override { e.current = settings::settings_record{}; }

    values::vref date(int32_t d) { return values::make_fixed4(e, values::DATE, &d); }
    values::vref time(int32_t t) { return values::make_fixed4(e, values::TIME, &t); }
    // Pattern mode lets the date and time readers accept wildcards, so it has to be off again
    // after every match, refused texts included. EXPECT is used because an ASSERT cannot stand in
    // a function that returns a value.
    int match(const char* text, values::vref v) {
        values::vref t = values::make_text(e, text, uint16_t(std::strlen(text)));
        int r = formats::match_date_time_pattern(e, t, v);
        EXPECT_EQ(e.cal.pattern_mode, 0) << "pattern mode left on";
        return r;
    }
};

// The texts write ?\? before a slash because two question marks and a slash form a trigraph, which
// older C++ standards turn into a backslash. The reader sees plain question marks.
TEST_F(Pattern, Dates) {
    struct {
        const char* text;
        int year, month, day;
        int matches;
    } cases[] = {
        {"12/05/88", 1988, 12, 5, 1},
        {"12/05/88", 1988, 12, 6, 0},
        {"12/?\?/88", 1988, 12, 1, 1},
        {"12/?\?/88", 1988, 12, 31, 1},
        {"12/?\?/88", 1988, 11, 30, 0},
        {"12/?\?/88", 1989, 12, 5, 0},
        {"?\?/?\?/88", 1988, 2, 29, 1},
        {"?\?/?\?/88", 1987, 12, 31, 0},
        {"1?/05/88", 1988, 3, 5, 1},   // the wildcard takes the whole month
        {"1?/05/88", 1988, 3, 6, 0},
        {"*/*/*", 1, 1, 1, 1},
        {"12/5/*", 9999, 12, 5, 1},
        {"12?*?/5/88", 1988, 7, 5, 1},  // a run of wildcards is one
        {"Dec/?\?/88", 1988, 12, 24, 1},
        {"2/30/??", 1988, 2, 29, 0},   // impossible parts match nothing
        // A text that does not read as a date matches nothing, even where the
        // parts read before the refusal would agree.
        {"12", 1991, 12, 1, 0},
        {"12/05/88 xyz", 1988, 12, 5, 0},
        {"2/30/88", 1988, 3, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(match(c.text, date(day_of(e, c.year, c.month, c.day))), c.matches)
            << c.year << "-" << c.month << "-" << c.day;
        // Each row leaves a text and a date in the temporary area. They are released here, and
        // references from the row are invalid afterwards.
        values::temp_reset(e);
    }
    // The era is not compared: 5 December 88 BC matches «12/05/88».
    e.cal = {};
    // Set by hand because day_of clears the era.
    e.cal.cal_year = 1988;
    e.cal.cal_month = 12;
    e.cal.cal_day = 5;
    e.cal.cal_bc = 1;
    EXPECT_EQ(match("12/05/1988", date(formats::calendar_to_day(e))), 1);
}

// A component that the text leaves out counts as 0, so "*" matches 7200 (2:00:00) but not 7201. A
// wildcard frees its whole component whatever digits stand beside it: "1?:30" matches 3:30, and
// "10:6?" matches 10:07 although "10:60" is refused.
TEST_F(Pattern, Times) {
    struct {
        const char* text;
        int32_t seconds;
        int matches;
    } cases[] = {
        {"10:30", 10 * 3600 + 30 * 60, 1},
        {"10:30", 10 * 3600 + 30 * 60 + 15, 0},  // unread seconds are 0
        {"10:30:??", 10 * 3600 + 30 * 60 + 15, 1},
        {"1?:30", 13 * 3600 + 30 * 60, 1},
        {"1?:30", 3 * 3600 + 30 * 60, 1},
        {"1?:30", 13 * 3600 + 31 * 60, 0},
        {"??:??:??", 86399, 1},
        {"*", 7200, 1},
        {"*", 7201, 0},
        {"*:*:*", 0, 1},
        {"1?:30 pm", 13 * 3600 + 30 * 60, 1},
        {"1:30 pm", 13 * 3600 + 30 * 60, 1},
        {"10:6?", 10 * 3600 + 7 * 60, 1},
        {"10:60", 10 * 3600, 0},
        {"10:30 q", 10 * 3600 + 30 * 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(match(c.text, time(c.seconds)), c.matches) << c.seconds;
        values::temp_reset(e);
    }
}

// The wildcard characters are read from the current settings. Once they are changed, the question
// mark loses its meaning and the last text no longer reads as a date.
TEST_F(Pattern, WildcardsFollowTheSettings) {
    e.current.single_wildcard = '_';
    e.current.many_wildcard = '%';
    // This one value serves all three matches, so the temporary area must not be reset between
    // them.
    values::vref dec5 = date(day_of(e, 1988, 12, 5));
    EXPECT_EQ(match("12/__/88", dec5), 1);
    EXPECT_EQ(match("%/5/88", dec5), 1);
    EXPECT_EQ(match("12/?\?/88", dec5), 0);
}

TEST_F(Pattern, OnlyTextAgainstDateOrTime) {
    values::vref dec5 = date(day_of(e, 1988, 12, 5));
    // The note holds the very characters that match as a TEXT, so the type alone decides.
    values::vref note = values::make_value(e, values::NOTE, 8, "12/05/88");
    EXPECT_EQ(formats::match_date_time_pattern(e, note, dec5), 0);
    int32_t i = day_of(e, 1988, 12, 5);
    values::vref integer = values::make_fixed4(e, values::INTEGER, &i);
    // The integer has the same four bytes as the date and still does not match.
    EXPECT_EQ(match("12/05/88", integer), 0);
    // A null date or time matches nothing, not even a pattern made of wildcards alone.
    EXPECT_EQ(match("?\?/?\?/??", date(int32_t(values::NULL_MARK))), 0);
    EXPECT_EQ(match("??:??:??", time(int32_t(values::NULL_MARK))), 0);
    EXPECT_EQ(formats::match_date_time_pattern(e, values::null_constant(e, values::TEXT), dec5), 0);
    EXPECT_EQ(e.cal.pattern_mode, 0);
}

// Wildcards mean nothing outside a pattern match.
TEST_F(Pattern, WildcardsAreRefusedInPlainReading) {
    // Return code 0 means refused. The last argument is the text length, as the text is not read
    // up to its terminator.
    uint8_t out[4];
    EXPECT_EQ(formats::text_to_date(e, reinterpret_cast<const uint8_t*>("12/?\?/88"), out, 8), 0);
    EXPECT_EQ(formats::text_to_time(e, reinterpret_cast<const uint8_t*>("1?:30"), out, 5), 0);
}

}  // namespace
