// The generic helpers over values in machine memory: text of any value,
// integer of any value, screen rows, and the type a text looks like.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "formats/formats.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "support/engine_fixture.h"

namespace {

using namespace revive;
using namespace revive::values;

// Checks how values become text, integers and screen rows, and how a typed text is classed as a
// type. Helpers build CURRENCY, DATE and TIME values in the engine's memory, and the tests pass
// these to the formats and console functions. The current settings are shared state: a test may
// change the null text there, so teardown puts a default record back.
class TextOf : public revive::test::engine_fixture {
  protected:
    void SetUp() override { run::engine_init_for_tests(e); }
    void TearDown() override { e.current = settings::settings_record{}; }

    // An amount is four base-10000 groups, lowest first, each carrying the sign of the whole.
    // 123450 hundredths gives 3450, 12, 0, 0; -1999 gives -1999 and three zeros.
    vref currency_value(int64_t hundredths) {
        int16_t g[4];
        bool neg = hundredths < 0;
        uint64_t u = uint64_t(neg ? -hundredths : hundredths);
        for (auto& x : g) {
            x = int16_t(u % 10000);
            if (neg) x = int16_t(-x);
            u /= 10000;
        }
        return make_fixed8(e, CURRENCY, g);
    }
    vref fixed4(uint16_t t, int32_t v) { return make_fixed4(e, t, &v); }
};

// Copies the characters out before returning, because the view may point into buf, which ends with
// this call.
std::string text_of(engine& e, vref v) {
    char buf[formats::FORMAT_BUF_MIN];
    formats::text_view tv = formats::value_to_text(e, v, buf);
    return std::string(tv.chars, tv.length);
}

TEST_F(TextOf, ValueToText) {
    EXPECT_EQ(text_of(e, make_integer(e, -42)), "-42");
    // A whole double keeps its decimal point, and a real is rounded to five significant digits.
    EXPECT_EQ(text_of(e, make_double(e, 5)), "5.");
    EXPECT_EQ(text_of(e, make_real(e, 12345678.0f)), "1.2346E7");
    EXPECT_EQ(text_of(e, currency_value(123450)), "$1,234.50");
    EXPECT_EQ(text_of(e, make_integer(e, 1234567890)), "1234567890");
    // Nulls of every type show the null text, without a width.
    for (uint16_t t = 1; t <= 8; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(text_of(e, null_constant(e, t)), "-0-");
    }
    std::strcpy(e.current.null_text, "none");
    EXPECT_EQ(text_of(e, null_constant(e, DOUBLE)), "none");
}

TEST_F(TextOf, TextsAreSeenInPlace) {
    const std::string big(3000, 'q');
    vref v = make_text(e, big.data(), uint16_t(big.size()));
    char buf[formats::FORMAT_BUF_MIN];
    formats::text_view tv = formats::value_to_text(e, v, buf);
    // Equal pointers show that the view refers to the value's own characters, with no copy made in
    // buf.
    EXPECT_EQ(tv.chars, text_chars(e, v));
    EXPECT_EQ(tv.length, 3000);
    vref note = make_value(e, NOTE, 3, "abc");
    tv = formats::value_to_text(e, note, buf);
    EXPECT_EQ(std::string(tv.chars, tv.length), "abc");
    EXPECT_EQ(tv.chars, text_chars(e, note));
}

TEST_F(TextOf, LimitedAndUpper) {
    char buf[9];
    // Eight characters and a terminator fill buf exactly. With nonzero bytes there beforehand, a
    // missing terminator makes the comparison fail instead of being hidden by a leftover zero.
    std::memset(buf, 0x55, sizeof buf);
    vref v = make_text_cstr(e, "customers");
    formats::text_view tv = formats::value_to_text_limited(e, 8, buf, v);
    EXPECT_EQ(tv.chars, buf);
    EXPECT_STREQ(buf, "customer");
    tv = formats::value_to_upper_text(e, make_text_cstr(e, "ab-c9z{"), buf, 8);
    EXPECT_STREQ(buf, "AB-C9Z{");
    EXPECT_EQ(tv.length, 7);
    tv = formats::value_to_upper_text(e, make_double(e, -0.25), buf, 3);
    EXPECT_STREQ(buf, "-0.");
    tv = formats::value_to_text_limited(e, 0, buf, make_integer(e, 7));
    EXPECT_EQ(tv.length, 0);
    EXPECT_STREQ(buf, "");
    // A long text is cut without reading more than the limit asks for.
    std::string long_text(3000, 'x');
    char wide[41];
    tv = formats::value_to_text_limited(e, 40, wide, make_text(e, long_text.data(), 3000));
    EXPECT_EQ(tv.length, 40);
    EXPECT_EQ(std::strlen(wide), 40u);
}

TEST_F(TextOf, BadTypeCodeIsFatal) {
    int32_t v = 1;
    vref odd = make_value(e, INTEGER, 4, &v);
    // The type code is the 16-bit word just below the value, so this leaves the data intact and
    // spoils only the type.
    machine::wr16(e, odd - 2, 9);
    char buf[formats::FORMAT_BUF_MIN];
    EXPECT_THROW(formats::value_to_text(e, odd, buf), run::program_end);
    machine::wr16(e, odd - 2, BOOLEAN);
    EXPECT_THROW(formats::value_to_text(e, odd, buf), run::program_end);
}

TEST_F(TextOf, ValueToInteger) {
    // Fractions are cut toward zero: -19.99 gives -19. Failures differ by kind: an unreadable text
    // or a double out of range gives NULL_MARK, while nulls, dates and times give 0. 2e9 counts as
    // out of range although it would fit in 32 bits.
    struct {
        vref v;
        int32_t expect;
    } cases[] = {
        {make_integer(e, -17), -17},
        {make_double(e, -2.9), -2},
        {make_double(e, 2e9), int32_t(values::NULL_MARK)},
        {make_real(e, 7.5f), 7},
        {currency_value(-1999), -19},
        {make_text_cstr(e, " 1,500 "), 1500},
        {make_text_cstr(e, "1 5"), 15},
        {make_text_cstr(e, "abc"), int32_t(values::NULL_MARK)},
        {fixed4(DATE, 2191090), 0},
        {fixed4(TIME, 3600), 0},
        {null_constant(e, INTEGER), 0},
        {null_constant(e, TEXT), 0},
        {null_constant(e, CURRENCY), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(type_of(e, c.v));
        EXPECT_EQ(formats::value_to_integer(e, c.v), c.expect);
    }
}

TEST_F(TextOf, ScreenRow) {
    // Rows are counted from 1 to 25 outside and from 0 to 24 inside, so 10.9 is cut to 10 and
    // gives 9. The most negative integer is included because subtracting 1 from it would overflow.
    struct {
        vref v;
        int32_t row;  // -1: error 561
    } cases[] = {
        {make_integer(e, 1), 0},
        {make_integer(e, 25), 24},
        {make_text_cstr(e, "3"), 2},
        {make_double(e, 10.9), 9},
        {make_integer(e, 0), -1},
        {make_integer(e, 26), -1},
        {make_integer(e, -2147483647 - 1), -1},
        {make_text_cstr(e, "row"), -1},
        {null_constant(e, INTEGER), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        e.errors.error_code = 0;
        EXPECT_EQ(console::value_to_screen_row(e, c.v), c.row);
        EXPECT_EQ(e.errors.error_code, c.row < 0 ? 561 : 0);
    }
}

TEST_F(TextOf, GuessValueType) {
    struct {
        const char* text;
        uint16_t type;
    } cases[] = {
        {"42", INTEGER},
        {" -7 ", INTEGER},
        {"1,500", INTEGER},
        {"2.5", DOUBLE},
        {"1e3", DOUBLE},
        {"1000000000", DOUBLE},
        {"$5", CURRENCY},
        {"$1,234.56", CURRENCY},
        {"12/25/88", DATE},
        {"10:30:00", TIME},
        {"1 5", CURRENCY},  // not a clean number, but blanks inside an amount are skipped
        {"hello", TEXT},
        {"", TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t datum[8];
        EXPECT_EQ(formats::guess_value_type(e, c.text, uint16_t(std::strlen(c.text)), datum), c.type);
    }
    uint8_t datum[8];
    // The datum holds the converted value in its stored form. $1,234.56 is 123456 hundredths, or
    // 12 * 10000 + 3456, so the low group 3456 comes first.
    ASSERT_EQ(formats::guess_value_type(e, "$1,234.56", 9, datum), CURRENCY);
    int16_t g[4];
    std::memcpy(g, datum, 8);
    EXPECT_EQ(g[0], 3456);
    EXPECT_EQ(g[1], 12);
    ASSERT_EQ(formats::guess_value_type(e, "-12", 3, datum), INTEGER);
    int32_t i;
    std::memcpy(&i, datum, 4);
    EXPECT_EQ(i, -12);
    ASSERT_EQ(formats::guess_value_type(e, "0.5", 3, datum), DOUBLE);
    double d;
    std::memcpy(&d, datum, 8);
    EXPECT_EQ(d, 0.5);
}

}  // namespace
