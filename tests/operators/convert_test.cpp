// The conversion matrices and the conversion of texts to expected and
// guessed types.
#include <set>
#include <utility>

#include "formats/formats.h"
#include "helpers.h"

namespace optest {
namespace {

using namespace revive::values;

// Walks both matrices by source and target type, 0 to 8, and gathers the pairs that only the
// lenient one can convert. Where the strict matrix has a converter, the lenient one must hold the
// same one.
TEST(ConversionMatrix, LenientCellsAddOnlyDateAndTimeCounts) {
    std::set<std::pair<int, int>> extra;
    for (int s = 0; s <= 8; ++s)
        for (int t = 0; t <= 8; ++t) {
            if (CONVERT[s][t]) {
                EXPECT_EQ(CONVERT_LENIENT[s][t], CONVERT[s][t]) << s << "->" << t;
            }
            if (CONVERT_LENIENT[s][t] && !CONVERT[s][t]) extra.insert({s, t});
        }
    // Two types times four number types in both directions gives 16 pairs. Comparing whole sets
    // catches a surplus cell as well as a lacking one.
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
    // A value that already has the target type has no converter, so callers must handle equal
    // types themselves.
    for (int t = 0; t <= 8; ++t) EXPECT_EQ(CONVERT[t][t], nullptr);
}

// The last argument is the length of a text source, and the result is the number of bytes written:
// 4 for an INTEGER.
TEST_F(OperatorTest, ConvertValueThroughTheMatrix) {
    int32_t i = 5;
    double d = 0;
    convert_value(e, INTEGER, DOUBLE, reinterpret_cast<uint8_t*>(&i), reinterpret_cast<uint8_t*>(&d), 0);
    EXPECT_EQ(d, 5.0);
    uint8_t out[8] = {};
    EXPECT_EQ(convert_value(e, TEXT, INTEGER, reinterpret_cast<const uint8_t*>("42"), out, 2), 4);
    EXPECT_EQ(machine::get32(out), 42u);
    uint8_t untouched[4] = {1, 2, 3, 4};
    // DATE to INTEGER is in the lenient matrix only. An empty strict cell returns 0 and leaves the
    // target as it was, so a caller has to check the result before using the target.
    EXPECT_EQ(convert_value(e, DATE, INTEGER, reinterpret_cast<uint8_t*>(&i), untouched, 0), 0);
    EXPECT_EQ(untouched[0], 1);
    // Type 9 lies outside the matrix and ends the program run instead of returning 0.
    EXPECT_THROW(convert_value(e, 9, INTEGER, out, out, 0), run::program_end);
}

// The expected type is tried first, and other types follow if the text does not fit it.
TEST_F(OperatorTest, TextToExpectedTriesTheCandidates) {
    struct Case {
        uint8_t expected;
        const char* text;
        uint16_t type;
        double value;  // numbers; days or seconds for DATE and TIME
    };
    // "1.5" is no INTEGER and becomes a DOUBLE, and 1e300 is too large for a REAL and does the
    // same. "5" under CURRENCY gives 500, as CURRENCY counts hundredths.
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
        // A new text is made for each row because the conversion overwrites it with the value.
        vref text = Txt(e, c.text);
        vref v = text_to_expected(e, text, c.expected);
        // This must stop the test, since the switch below picks the reader by type and would
        // misread a value of another type.
        ASSERT_EQ(type_of(e, v), c.type) << c.text << " as " << int(c.expected);
        EXPECT_EQ(v, text) << "the value takes the text's place";
        switch (c.type) {
            case REAL: EXPECT_EQ(get_real(e, v), float(c.value)) << c.text; break;
            case DOUBLE: EXPECT_DOUBLE_EQ(get_double(e, v), c.value) << c.text; break;
            case CURRENCY: EXPECT_EQ(units_of(e, v), int64_t(c.value)) << c.text; break;
            default: EXPECT_EQ(get_int(e, v), int32_t(c.value)) << c.text;
        }
    }
}

// A text that no candidate can read comes back as the same reference, and so does a value that is
// not a text. The text "-0-" stands for null and yields the null of the expected type, trailing
// blanks ignored, even when TEXT is expected. These checks compare references, so they also need a
// null of one type to have one fixed place.
TEST_F(OperatorTest, TextToExpectedKeepsOrNullsTheText) {
    vref text = Txt(e, "abc");
    EXPECT_EQ(text_to_expected(e, text, INTEGER), text);
    text = Txt(e, "12");
    EXPECT_EQ(text_to_expected(e, text, TEXT), text);
    EXPECT_EQ(text_to_expected(e, text, NOTE), text);
    EXPECT_EQ(text_to_expected(e, Txt(e, "-0-"), INTEGER), Null(e, INTEGER));
    EXPECT_EQ(text_to_expected(e, Txt(e, "-0- "), DATE), Null(e, DATE));
    EXPECT_EQ(text_to_expected(e, Null(e, TEXT), CURRENCY), Null(e, CURRENCY));
    EXPECT_EQ(text_to_expected(e, Txt(e, "-0-"), TEXT), Null(e, TEXT));
    vref number = Int(e, 5);
    EXPECT_EQ(text_to_expected(e, number, DOUBLE), number);
}

// With no type expected, an unreadable text such as "15-" stays TEXT, and a null text gives the
// TEXT null.
TEST_F(OperatorTest, TextToGuessed) {
    struct Case {
        const char* text;
        uint16_t type;
    };
    const Case cases[] = {
        {"12", INTEGER}, {"1.5", DOUBLE}, {"$5", CURRENCY}, {"12/05/88", DATE},
        {"10:30", TIME}, {"abc", TEXT},   {"15-", TEXT},
    };
    for (const Case& c : cases) EXPECT_EQ(type_of(e, text_to_guessed(e, Txt(e, c.text))), c.type) << c.text;
    EXPECT_EQ(text_to_guessed(e, Txt(e, "-0-")), Null(e, TEXT));
    EXPECT_EQ(text_to_guessed(e, Null(e, TEXT)), Null(e, TEXT));
    vref padded = Txt(e, " -0-");  // a leading blank is significant
    EXPECT_EQ(text_to_guessed(e, padded), padded);
}

// Digit texts take a short road; it must give what the number readers give
// (formats::guess_value_type tries the same types in the same order), under
// settings that change how numbers are read, and leave the temporary area as
// the general road does.
TEST_F(OperatorTest, DigitTextsReadAsTheNumberReadersReadThem) {
    // Nine digits always fit a 32-bit integer, but ten may not, so both lengths are here. The rest
    // have a blank, sign, separator or letter that a digits-only reading must not swallow.
    const char* texts[] = {"0", "7", "09", "000000000", "123456789", "999999999", "1234567890",
                           "12 ", " 12", "+5", "-5", "1,2", "1.2", "5a", "5"};
    for (int variant = 0; variant < 3; ++variant) {
        // Starting each variant from default settings keeps the swapped separators of variant 1
        // out of variant 2.
        e.current = settings::settings_record{};
        if (variant == 1) e.current.thousands_separator = '.', e.current.decimal_point = ',';
        // With '5' as a separator, even "5" and "123456789" are no longer plain digits.
        if (variant == 2) e.current.thousands_separator = '5';
        for (const char* t : texts) {
            SCOPED_TRACE(testing::Message() << t << " in variant " << variant);
            uint8_t datum[8];
            const uint16_t n = uint16_t(std::strlen(t));
            // The type and bytes found by the general reader serve as the expected result.
            const uint16_t type = formats::guess_value_type(e, t, n, datum);
            vref text = Txt(e, t);
            // Taken after the text is stored, so the change measured below is that of the
            // conversion alone.
            const values::addr cursor = e.temp.cursor;
            vref v = text_to_guessed(e, text);
            ASSERT_EQ(type_of(e, v), type);
            if (type == TEXT) {
                EXPECT_EQ(v, text);
                continue;
            }
            EXPECT_EQ(v, text) << "the value takes the text's place";
            EXPECT_EQ(std::memcmp(machine::at(e, v), datum, values::value_data_length(e, v)), 0);
            // The text's storage is its length rounded up to even plus 4, and the value's storage
            // replaces it. For "12 " that is 3 + 1 + 4 = 8 bytes given back before the size of the
            // new type is added.
            EXPECT_EQ(e.temp.cursor, cursor - (n + (n & 1) + 4) + values::STORAGE_SIZE[type]);
        }
    }
}

}  // namespace
}  // namespace optest
