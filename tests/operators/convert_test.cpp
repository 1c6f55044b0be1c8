// The conversion matrices and the conversion of texts to expected and
// guessed types.
#include <set>
#include <utility>

#include "helpers.h"

namespace optest {
namespace {

using namespace revive::values;

TEST(ConversionMatrix, LenientCellsAddOnlyDateAndTimeCounts) {
    std::set<std::pair<int, int>> extra;
    for (int s = 0; s <= 8; ++s)
        for (int t = 0; t <= 8; ++t) {
            if (CONVERT[s][t]) {
                EXPECT_EQ(CONVERT_LENIENT[s][t], CONVERT[s][t]) << s << "->" << t;
            }
            if (CONVERT_LENIENT[s][t] && !CONVERT[s][t]) extra.insert({s, t});
        }
    std::set<std::pair<int, int>> expected;
    for (int dt : {DATE, TIME}) {
        for (int n : {INTEGER, REAL, CURRENCY, DOUBLE}) {
            expected.insert({dt, n});
            expected.insert({n, dt});
        }
    }
    EXPECT_EQ(extra, expected);
    // Texts are retagged, never converted into each other.
    for (int s : {TEXT, NOTE})
        for (int t : {TEXT, NOTE}) EXPECT_EQ(CONVERT[s][t], nullptr);
    for (int t = 0; t <= 8; ++t) EXPECT_EQ(CONVERT[t][t], nullptr);
}

TEST_F(OperatorTest, ConvertValueThroughTheMatrix) {
    int32_t i = 5;
    double d = 0;
    convert_value(INTEGER, DOUBLE, reinterpret_cast<uint8_t*>(&i), reinterpret_cast<uint8_t*>(&d), 0);
    EXPECT_EQ(d, 5.0);
    uint8_t out[8] = {};
    EXPECT_EQ(convert_value(TEXT, INTEGER, reinterpret_cast<const uint8_t*>("42"), out, 2), 4);
    EXPECT_EQ(machine::get32(out), 42u);
    uint8_t untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(convert_value(DATE, INTEGER, reinterpret_cast<uint8_t*>(&i), untouched, 0), 0);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_THROW(convert_value(9, INTEGER, out, out, 0), run::program_end);
}

TEST_F(OperatorTest, TextToExpectedTriesTheCandidates) {
    struct Case {
        uint8_t expected;
        const char* text;
        uint16_t type;
        double value;  // numbers; days or seconds for DATE and TIME
    };
    const Case cases[] = {
        {INTEGER, "12", INTEGER, 12},
        {INTEGER, "1.5", DOUBLE, 1.5},
        {INTEGER, "$5", CURRENCY, 500},
        {INTEGER, "12/05/88", DATE, 2187046},
        {INTEGER, "10:30", TIME, 37800},
        {REAL, "2.5", REAL, 2.5},
        {REAL, "1e300", DOUBLE, 1e300},
        {DATE, "12/05/88", DATE, 2187046},
        {DATE, "15", INTEGER, 15},
        {TIME, "10:30", TIME, 37800},
        {CURRENCY, "5", CURRENCY, 500},
        {DOUBLE, "5", DOUBLE, 5},
        {DOUBLE, "$5", CURRENCY, 500},
        {EXPECT_NONE, "12", INTEGER, 12},
    };
    for (const Case& c : cases) {
        vref text = Txt(c.text);
        vref v = text_to_expected(text, c.expected);
        ASSERT_EQ(type_of(v), c.type) << c.text << " as " << int(c.expected);
        EXPECT_EQ(v, text) << "the value takes the text's place";
        switch (c.type) {
            case REAL: EXPECT_EQ(get_real(v), float(c.value)) << c.text; break;
            case DOUBLE: EXPECT_DOUBLE_EQ(get_double(v), c.value) << c.text; break;
            case CURRENCY: EXPECT_EQ(units_of(v), int64_t(c.value)) << c.text; break;
            default: EXPECT_EQ(get_int(v), int32_t(c.value)) << c.text;
        }
    }
}

TEST_F(OperatorTest, TextToExpectedKeepsOrNullsTheText) {
    vref text = Txt("abc");
    EXPECT_EQ(text_to_expected(text, INTEGER), text);
    text = Txt("12");
    EXPECT_EQ(text_to_expected(text, TEXT), text);
    EXPECT_EQ(text_to_expected(text, NOTE), text);
    EXPECT_EQ(text_to_expected(Txt("-0-"), INTEGER), Null(INTEGER));
    EXPECT_EQ(text_to_expected(Txt("-0- "), DATE), Null(DATE));
    EXPECT_EQ(text_to_expected(Null(TEXT), CURRENCY), Null(CURRENCY));
    EXPECT_EQ(text_to_expected(Txt("-0-"), TEXT), Null(TEXT));
    vref number = Int(5);
    EXPECT_EQ(text_to_expected(number, DOUBLE), number);
}

TEST_F(OperatorTest, TextToGuessed) {
    struct Case {
        const char* text;
        uint16_t type;
    };
    const Case cases[] = {
        {"12", INTEGER}, {"1.5", DOUBLE}, {"$5", CURRENCY}, {"12/05/88", DATE},
        {"10:30", TIME}, {"abc", TEXT},   {"15-", TEXT},
    };
    for (const Case& c : cases) EXPECT_EQ(type_of(text_to_guessed(Txt(c.text))), c.type) << c.text;
    EXPECT_EQ(text_to_guessed(Txt("-0-")), Null(TEXT));
    EXPECT_EQ(text_to_guessed(Null(TEXT)), Null(TEXT));
    vref padded = Txt(" -0-");  // a leading blank is significant
    EXPECT_EQ(text_to_guessed(padded), padded);
}

}  // namespace
}  // namespace optest
