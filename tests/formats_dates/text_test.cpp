// DATE and TIME values as text under the templates, and texts read back
// under the reading orders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/dates.h"
#include "formats/formats.h"
#include "core/settings.h"
#include "support/engine_fixture.h"

namespace {

using namespace revive;
using values::NULL_MARK;

// The weekday is the day number modulo 7 with Sunday as 0, and 2187046 % 7 is 1.
constexpr int32_t DEC_5_1988 = 2187046;  // a Monday

// Sets the four date fields and leaves the other working fields alone. Calls inside the tables run
// while the table is built, before the first row is tested.
int32_t day_of(engine& e, int year, int month, int day, bool bc = false) {
    e.cal.cal_year = year;
    e.cal.cal_month = month;
    e.cal.cal_day = day;
    e.cal.cal_bc = bc;
    return formats::calendar_to_day(e);
}

// The buffer is filled with 0x55 first, so a terminator that was not written shows up as a failure
// instead of passing on a lucky zero. The string is cut by the returned count, and a width of 0
// asks for the natural length. The width has to stay below the 300 bytes of the buffer.
std::string show_date(engine& e, int32_t day, int16_t width = 0) {
    uint8_t src[4], buf[300];
    std::memcpy(src, &day, 4);
    std::memset(buf, 0x55, sizeof buf);
    int16_t n = formats::date_to_text(e, src, buf, width);
    EXPECT_EQ(buf[n], 0) << "terminator";
    return std::string(reinterpret_cast<char*>(buf), size_t(n));
}

// Works as show_date does, under the time template.
std::string show_time(engine& e, int32_t seconds, int16_t width = 0) {
    uint8_t src[4], buf[300];
    std::memcpy(src, &seconds, 4);
    std::memset(buf, 0x55, sizeof buf);
    int16_t n = formats::time_to_text(e, src, buf, width);
    EXPECT_EQ(buf[n], 0) << "terminator";
    return std::string(reinterpret_cast<char*>(buf), size_t(n));
}

// The return code is 4 for a clean reading, -1 for a text that gives a value but is written
// loosely, and 0 for a refusal. After a refusal the datum is the null mark.
struct reading {
    int16_t rc;
    int32_t datum;
};

reading read_date(engine& e, const std::string& s) {
    // The four bytes are copied out whatever the return code is, so the tests rely on text_to_date
    // writing the null mark when it refuses.
    uint8_t out[4];
    int16_t rc = formats::text_to_date(e, reinterpret_cast<const uint8_t*>(s.data()), out,
                                       int16_t(s.size()));
    int32_t d;
    std::memcpy(&d, out, 4);
    return {rc, d};
}

reading read_time(engine& e, const std::string& s) {
    uint8_t out[4];
    int16_t rc = formats::text_to_time(e, reinterpret_cast<const uint8_t*>(s.data()), out,
                                       int16_t(s.size()));
    int32_t t;
    std::memcpy(&t, out, 4);
    return {rc, t};
}

// Showing a date follows the template and reading one follows the order derived from it, so both
// have to be changed together. The copy is unbounded: the template has to fit the settings field.
void use_date_template(engine& e, const char* t) {
    std::strcpy(e.current.date_template, t);
    formats::derive_date_order(e, t, int(std::strlen(t)));
}

// The same pairing for times: a new template without a new order would leave the reader on the old
// sequence.
void use_time_template(engine& e, const char* t) {
    std::strcpy(e.current.time_template, t);
    formats::derive_time_order(e, t, int(std::strlen(t)));
}

class DateText : public revive::test::engine_fixture {
  protected:
    // Starts from the default settings, with the default year fixed so that dates without a year
    // come out the same whenever the tests run.
    void SetUp() override {
        e.current = settings::settings_record{};
        e.current.default_year = 1991;
    }
    void TearDown() override { e.current = settings::settings_record{}; }
};

// An element needs at least two letters, so single ones are copied as text: in "Day DD" just the
// DD is replaced. Letter case in the template does not matter, and a plus sign asks for the full
// name instead of three letters.
TEST_F(DateText, Templates) {
    struct {
        const char* tmpl;
        int32_t day;
        const char* shown;
    } cases[] = {
        {"MM/DD/YY", DEC_5_1988, "12/05/88"},
        {"WWW+, MMM+ DD, YYYY CC", DEC_5_1988, "Monday, December 05, 1988 AD"},
        {"www dd mmm yyyy", DEC_5_1988, "Mon 05 Dec 1988"},
        {"DD.MM.YYYY", day_of(e, 5, 3, 7), "07.03.0005"},
        {"YYY-MM", DEC_5_1988, "88Y-12"},          // the third Y is copied
        {"MMMM", DEC_5_1988, "DecM"},              // one month element, then a copy
        {"MM MM DD DD", DEC_5_1988, "12 MM 05 DD"},  // each element once
        {"M/D/Y W", DEC_5_1988, "M/D/Y W"},        // single letters are text
        {"WW C", DEC_5_1988, "WW C"},
        {"MM/DD/YYYY CC", day_of(e, 44, 3, 15, true), "03/15/0044 BC"},
        {"MM/DD/YYYY CC", day_of(e, 0, 12, 31, true), "12/31/0000 BC"},
        {"MM/DD/YYYY CC", 1, "01/01/3999 BC"},
        {"MM/DD/YYYY CC", formats::MAX_DAY, "12/31/9999 AD"},
        {"YY", day_of(e, 2005, 1, 1), "05"},
        {"WWW+", day_of(e, 2000, 1, 1), "Saturday"},
        {"Day DD", DEC_5_1988, "Day 05"},
        {"", DEC_5_1988, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        // Setting the template alone is enough here, because showing a date does not use the
        // derived order.
        std::strcpy(e.current.date_template, c.tmpl);
        EXPECT_EQ(show_date(e, c.day), c.shown);
    }
}

// The template is taken apart once and reused: any change of its bytes,
// in place or by a new settings record, must show at the next date.
TEST_F(DateText, TemplateChangesTakeEffectAtOnce) {
    // The pointer leads into the settings record itself, so each write below changes the live
    // template without any call that could announce it.
    char* t = e.current.date_template;
    EXPECT_EQ(show_date(e, DEC_5_1988), "12/05/88");
    t[0] = t[1] = 'D';
    t[3] = t[4] = 'M';
    EXPECT_EQ(show_date(e, DEC_5_1988), "05/12/88");
    t[2] = '-';
    EXPECT_EQ(show_date(e, DEC_5_1988), "05-12/88");
    // Changing the case alters the bytes but not the meaning, so the text stays the same.
    t[6] = t[7] = 'y';
    EXPECT_EQ(show_date(e, DEC_5_1988), "05-12/88");
    t[20] = 'X';  // past the end: not part of the template
    EXPECT_EQ(show_date(e, DEC_5_1988), "05-12/88");
    // The end now falls after a single y, which is too short for an element and is copied as a
    // letter.
    t[7] = 0;
    EXPECT_EQ(show_date(e, DEC_5_1988), "05-12/y");
    e.current = settings::settings_record{};
    EXPECT_EQ(show_date(e, DEC_5_1988), "12/05/88");
}

// The width is compared with the length of the template, here 8. A narrower field is filled with
// stars, a wider one is padded with blanks on the right: 7 gives seven stars, 10 adds two blanks.
TEST_F(DateText, WidthRule) {
    struct {
        int16_t width;
        const char* shown;
    } cases[] = {
        {0, "12/05/88"},   {8, "12/05/88"},      {-8, "12/05/88"},
        {7, "*******"},    {-3, "***"},          {1, "*"},
        {10, "12/05/88  "}, {-10, "12/05/88  "},  // the sign is not looked at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(show_date(e, DEC_5_1988, c.width), c.shown);
    }
    // A wider field than the template cuts a longer result to the field.
    std::strcpy(e.current.date_template, "WWW+ DD");
    // "WWW+ DD" has 7 characters but its result has 9. A width of 8 therefore passes the test for
    // stars, and the text is cut to "Monday 0".
    EXPECT_EQ(show_date(e, DEC_5_1988, 0), "Monday 05");
    EXPECT_EQ(show_date(e, DEC_5_1988, 8), "Monday 0");
    EXPECT_EQ(show_date(e, DEC_5_1988, 12), "Monday 05   ");
    EXPECT_EQ(show_date(e, DEC_5_1988, 200).size(), 200u);
}

TEST_F(DateText, DaysOutsideTheCalendarShowStars) {
    // The stars are as many as the template has characters, and the field is then padded as usual.
    // The null mark is treated like any other number outside the calendar.
    for (int32_t day : {0, -1, INT32_MIN, formats::MAX_DAY + 1, int32_t(NULL_MARK)}) {
        SCOPED_TRACE(day);
        EXPECT_EQ(show_date(e, day), "********");
        EXPECT_EQ(show_date(e, day, 10), "********  ");
    }
}

// A single slash or dash between numbers reads cleanly; blanks, dots or a doubled slash between
// them still give the date, but with -1. A month name needs at least three letters and has to be
// the beginning of the real name, so "decem" is read while "De" and "Decembers" are refused. A
// short year gets 1900 added, so "0" is 1900, while "0000" is taken as written.
TEST_F(DateText, Reading) {
    const int32_t dec5 = DEC_5_1988;
    struct {
        const char* text;
        int16_t rc;
        int32_t day;
    } cases[] = {
        {"12/5/88", 4, dec5},
        {"12-05-1988", 4, dec5},
        {"120588", 4, dec5},
        {"  12/05/88  ", 4, dec5},
        {"12 5 88", -1, dec5},
        {"12//5/88", -1, dec5},
        {"12/5-88", 4, dec5},
        {"12.5.88", -1, dec5},
        {"Dec 5 88", 4, dec5},
        {"DECEMBER 5, 1988", 4, dec5},
        {"decem/5/88", 4, dec5},
        {"12/5/88 AD", 4, dec5},
        {"12/5/88ad", 4, dec5},
        {"2/29/88", 4, day_of(e, 1988, 2, 29)},
        {"2/29/2000", 4, day_of(e, 2000, 2, 29)},
        {"3/15/44 BC", 4, day_of(e, 44, 3, 15, true)},
        {"3/15/44 bc", 4, day_of(e, 44, 3, 15, true)},
        {"1/1/0", 4, day_of(e, 1900, 1, 1)},
        {"1/1/0000", 4, day_of(e, 0, 1, 1)},  // four digits: year 0 itself (shown as 0 BC)
        {"12/31/9999", 4, formats::MAX_DAY},
        {"12/5", 0, 0},
        {"De 5 88", 0, 0},
        {"Ma 5 88", 0, 0},
        {"Decembers 5 88", 0, 0},
        {"2/29/89", 0, 0},
        {"2/29/1900", 0, 0},
        {"13/1/88", 0, 0},
        {"0/1/88", 0, 0},
        {"1/32/88", 0, 0},
        {"4/31/88", 0, 0},
        {"1/1/10000", 0, 0},
        {"1/1/99999999999999999999", 0, 0},
        {"12/5/88 A", 0, 0},
        {"12/5/88 B", 0, 0},
        {"12/5/88 X", 0, 0},
        {"12/5/88/", 0, 0},
        {"/12/5/88", 0, 0},
        {"5 Dec 88", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reading r = read_date(e, c.text);
        EXPECT_EQ(r.rc, c.rc);
        // Refused rows carry a day of 0 that is not compared. The null mark is expected in its
        // place.
        EXPECT_EQ(r.datum, c.rc ? c.day : int32_t(NULL_MARK));
    }
}

// Components that the order does not contain are filled in: the year from the default year, month
// and day with 1. So "Dec" alone gives 1 December 1991, and a blank text under an order without
// components gives 1 January 1991. A month name is accepted where the order expects the month,
// which is why "5 dec 88" is clean here and refused under the default order.
TEST_F(DateText, ReadingUnderOtherOrders) {
    struct {
        const char* tmpl;
        const char* text;
        int16_t rc;
        int32_t day;
    } cases[] = {
        {"MM/DD/YYYY", "12/5/88", 4, day_of(e, 88, 12, 5)},  // Z: no century added
        {"MM/DD/YYYY", "12/5/1988", 4, DEC_5_1988},
        {"DD.MM.YYYY", "5.12.1988", -1, DEC_5_1988},
        {"DD.MM.YY", "05-12-88", 4, DEC_5_1988},
        {"DD.MM.YY", "5 dec 88", 4, DEC_5_1988},
        {"YY-MM-DD", "88-12-05", 4, DEC_5_1988},
        {"YY-MM-DD", "881205", 4, DEC_5_1988},
        {"MM/DD", "12/5", 4, day_of(e, 1991, 12, 5)},   // default year
        {"MM/DD", "12/5/88", 0, 0},
        {"MMM", "Dec", 4, day_of(e, 1991, 12, 1)},     // one component, but a name
        {"MMM", "12", -1, day_of(e, 1991, 12, 1)},
        {"ABC", "  ", -1, day_of(e, 1991, 1, 1)},      // no components at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + " " + c.text);
        use_date_template(e, c.tmpl);
        reading r = read_date(e, c.text);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.datum, c.rc ? c.day : int32_t(NULL_MARK));
    }
}

// Eight characters, two digits between single "/" or "-" three times, take
// a short road; with a blank after them the same text takes the general
// one. Both must give the same result, datum and working fields, under
// every order of three letters and for texts that are refused.
TEST_F(DateText, ShortDatesReadAsTheGeneralRoadReadsThem) {
    // The last two templates have orders of fewer than three letters. A text with three numbers is
    // refused under them, and the short road must not accept it.
    const char* templates[] = {"MM/DD/YY", "DD.MM.YY", "YY-MM-DD", "DD/MM/YYYY", "YYYY/DD/MM", "MM/DD", "MMM"};
    const char* texts[] = {"12/05/88", "12-05-88", "12/05-88", "05/12/88", "88/12/05", "02/29/88", "02/29/89",
                           "02/29/00", "00/05/88", "13/05/88", "12/00/88", "12/32/88", "04/31/88", "31/12/99",
                           "01/01/00", "12/05/8x", "12.05.88", "12//5/88", "1/05/088", "ab/cd/ef", "12/05/88"};
    for (const char* t : templates) {
        use_date_template(e, t);
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(t) + " " + text);
            // The fields are cleared before both readings. Otherwise a field that one road forgets
            // to set could still hold the right value from the other.
            e.cal = formats::calendar_fields{};
            // The added blank makes the text nine characters long, which forces the general road
            // without changing the meaning.
            const reading general = read_date(e, std::string(text) + " ");
            // This has to be a copy, because the next reading overwrites the working fields.
            const formats::calendar_fields fields = e.cal;
            e.cal = formats::calendar_fields{};
            const reading quick = read_date(e, text);
            EXPECT_EQ(quick.rc, general.rc);
            EXPECT_EQ(quick.datum, general.datum);
            // The whole record is compared, so a field added later is covered without being named
            // here.
            EXPECT_EQ(std::memcmp(&e.cal, &fields, sizeof fields), 0) << "working fields";
        }
    }
    // Under the default order: the two-digit years of the 1900s, day and
    // month limits.
    use_date_template(e, "MM/DD/YY");
    EXPECT_EQ(read_date(e, "12/05/88").datum, DEC_5_1988);
    EXPECT_EQ(read_date(e, "12-05-88").rc, 4);
    EXPECT_EQ(read_date(e, "02/29/89").rc, 0);
    EXPECT_EQ(read_date(e, "13/05/88").datum, int32_t(NULL_MARK));
}

// The templates carry the era and a four-digit year because the days run from 3999 BC to 9999 AD.
// With less, different days would give the same text.
TEST_F(DateText, RoundTripsUnderSeveralTemplates) {
    // Dots are not the separators of a clean date, so those read back as -1.
    struct {
        const char* tmpl;
        int16_t rc;
    } templates[] = {{"MM/DD/YYYY CC", 4}, {"DD.MM.YYYY CC", -1}, {"YYYY-MM-DD CC", 4},
                     {"MMM+ DD, YYYY CC", 4}, {"DD MMM YYYY CC", 4}};
    for (const auto& t : templates) {
        SCOPED_TRACE(t.tmpl);
        use_date_template(e, t.tmpl);
        for (int32_t day = 1; day <= formats::MAX_DAY; day += 9973) {
            std::string s = show_date(e, day);
            reading r = read_date(e, s);
            ASSERT_EQ(r.rc, t.rc) << s;
            ASSERT_EQ(r.datum, day) << s;
        }
    }
    // The default two-digit template reads back within the 1900s.
    e.current = settings::settings_record{};
    // The range has to end with 1999: 1 January 2000 is shown as "01/01/00", which reads back as
    // 1900. Steps of 37 days pass through all weekdays, as 37 is not a multiple of 7.
    for (int32_t day = day_of(e, 1900, 1, 1); day <= day_of(e, 1999, 12, 31); day += 37) {
        std::string s = show_date(e, day);
        reading r = read_date(e, s);
        ASSERT_EQ(r.rc, 4) << s;
        ASSERT_EQ(r.datum, day) << s;
    }
}

// Lengths are 16-bit counts: a text longer than 32,767 characters is read.
TEST_F(DateText, LongTextsAreRead) {
    // The length is 40,008, which turns into -25,528 when narrowed to int16_t in read_date. The
    // reader has to take the same bits as an unsigned count, or the text would look empty.
    std::string date = "12/05/88" + std::string(40000, ' ');
    reading r = read_date(e, date);
    EXPECT_EQ(r.rc, 4);
    EXPECT_EQ(r.datum, DEC_5_1988);
    r = read_time(e, "10:30" + std::string(40000, ' '));
    EXPECT_EQ(r.rc, 4);
    EXPECT_EQ(r.datum, 10 * 3600 + 30 * 60);
}

// cal_strong goes with the return code: 1 for the clean text, 0 for the one with blanks between
// numbers. cal_two_digit_year records that the century was added, since cal_year already holds
// 1988 by then.
TEST_F(DateText, ReadingFillsTheWorkingFields) {
    reading r = read_date(e, "Dec 5 1988");
    EXPECT_EQ(r.rc, 4);
    EXPECT_EQ(e.cal.cal_strong, 1);
    EXPECT_EQ(e.cal.cal_two_digit_year, 0);
    read_date(e, "12 5 88");
    EXPECT_EQ(e.cal.cal_strong, 0);
    EXPECT_EQ(e.cal.cal_two_digit_year, 1);
    EXPECT_EQ(e.cal.cal_year, 1988);
}

// Takes over the default settings and the clean-up of DateText. The separate class gives the time
// tests a suite name of their own.
class TimeText : public DateText {};

// A zero at the very start of the result becomes a blank, whichever element it belongs to, while
// later zeros stay: 9:05 shows as " 9:05:00". With AP the hours 0 and 12 both show as 12, and 13
// shows as 1, but 30 hours are not reduced.
TEST_F(TimeText, Templates) {
    struct {
        const char* tmpl;
        int32_t seconds;
        const char* shown;
    } cases[] = {
        {"HH:MM:SS", 9 * 3600 + 5 * 60, " 9:05:00"},
        {"HH:MM:SS", 23 * 3600 + 59 * 60 + 59, "23:59:59"},
        {"HH:MM:SS", 0, " 0:00:00"},
        {"HH:MM AP", 0, "12:00 AM"},
        {"HH:MM AP", 13 * 3600 + 30 * 60, " 1:30 PM"},
        {"HH:MM AP", 12 * 3600, "12:00 PM"},
        {"HH:MM AP", 11 * 3600 + 59 * 60, "11:59 AM"},
        {"hh.mm.ss ap", 22 * 3600 + 5, "10.00.05 PM"},
        {"MM:SS", 65, " 1:05"},                    // the leading zero goes whatever it is
        {"SS HH HH", 3600 + 7, " 7 01 HH"},
        {"H:M:S", 3661, "H:M:S"},
        {"HH:MM:SS", 30 * 3600, "30:00:00"},       // beyond a day, as far as two digits go
        {"HH:MM AP", 30 * 3600, "30:00 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        std::strcpy(e.current.time_template, c.tmpl);
        EXPECT_EQ(show_time(e, c.seconds), c.shown);
    }
}

// The width follows the same rule as for dates, measured against the 8 characters of "HH:MM:SS".
TEST_F(TimeText, WidthRuleAndOutOfRange) {
    EXPECT_EQ(show_time(e, 3600, 0), " 1:00:00");
    EXPECT_EQ(show_time(e, 3600, -8), " 1:00:00");
    EXPECT_EQ(show_time(e, 3600, 5), "*****");
    EXPECT_EQ(show_time(e, 3600, 11), " 1:00:00   ");
    EXPECT_EQ(show_time(e, 3600, -11), " 1:00:00   ");
    // Negative times, and times of 100 hours or more, which need a third digit, show as stars.
    for (int32_t s : {-1, -86400, 100 * 3600, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(show_time(e, s), "********");
    }
}

// Unlike in dates, a dot is a clean separator here. A single number is read as the hour with -1,
// so "1 pm" gives 46800. The suffix moves 12 am to hour 0 and leaves 12 pm and 13 pm as they are.
// Reading stops at 23:59:59, although showing goes further.
TEST_F(TimeText, Reading) {
    struct {
        const char* text;
        int16_t rc;
        int32_t seconds;
    } cases[] = {
        {"10:30", 4, 10 * 3600 + 30 * 60},
        {"10:30:15", 4, 10 * 3600 + 30 * 60 + 15},
        {"10.30.15", 4, 10 * 3600 + 30 * 60 + 15},
        {"  9:05:00  ", 4, 9 * 3600 + 5 * 60},
        {"10", -1, 10 * 3600},
        {"12:15 am", 4, 15 * 60},
        {"12:15 PM", 4, 12 * 3600 + 15 * 60},
        {"1 pm", -1, 13 * 3600},
        {"1:00PM", 4, 13 * 3600},
        {"13:00 pm", 4, 13 * 3600},
        {"0:0:0", 4, 0},
        {"23:59:59", 4, 86399},
        {"10:60", 0, 0},
        {"24:00", 0, 0},
        {"10:30:60", 0, 0},
        {"10:", 0, 0},
        {"10 : 30", 0, 0},
        {"10:30:15:20", 0, 0},
        {"10:30 a", 0, 0},
        {"10:30 xm", 0, 0},
        {"99999999999999999999", 0, 0},
        {":30", 0, 0},
        {"", 0, 0},
        {"  ", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reading r = read_time(e, c.text);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.datum, c.rc ? c.seconds : int32_t(NULL_MARK));
    }
    // Another order reads the components in its own sequence.
    use_time_template(e, "MM:SS");
    // Under the default order the same text would mean 5 hours 30 minutes, 19800 seconds; here it
    // is 330.
    reading r = read_time(e, "5:30");
    EXPECT_EQ(r.rc, 4);
    EXPECT_EQ(r.datum, 5 * 60 + 30);
}

TEST_F(TimeText, RoundTripsUnderSeveralTemplates) {
    // All four templates contain hours, minutes and seconds, so no part of the time is lost in the
    // text. With AP, second 0 shows as "12:00:00 AM" and has to come back as 0.
    const char* templates[] = {"HH:MM:SS", "HH:MM:SS AP", "HH.MM.SS", "SS:MM:HH"};
    for (const char* t : templates) {
        SCOPED_TRACE(t);
        use_time_template(e, t);
        // A step of 59 lowers the seconds part by one each time, so all sixty values occur,
        // together with every hour and minute.
        for (int32_t s = 0; s < 86400; s += 59) {
            std::string text = show_time(e, s);
            reading r = read_time(e, text);
            ASSERT_EQ(r.rc, 4) << text;
            ASSERT_EQ(r.datum, s) << text;
        }
    }
}

}  // namespace
