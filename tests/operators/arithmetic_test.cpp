// Addition, subtraction, multiplication, division, power, percentage,
// negation and concatenation.
#include <cmath>

#include "helpers.h"
#include "support/engine_fixture.h"

namespace optest {
namespace {

using namespace revive::values;

// Calls the operators directly on values made in the engine `e` and checks the type, the null
// state and the content of what comes back. Tables of operand pairs cover counts, mixed numbers,
// CURRENCY and TEXT, and a table's operands are all created before its loop calls the first
// operator. The other tests cover refused types, fatal operands and the place where a result is
// stored. Two outcomes must be kept apart: a result that cannot be represented is a null of the
// result type, while a pair of types that does not fit is a type error.
TEST_F(OperatorTest, CountsAddWithinTheirRanges) {
    struct Case {
        const char* what;
        vref (*op)(revive::values_layer&, vref, vref);
        vref l, r;
        uint16_t type;
        bool null;
        int32_t value;
    };
    // DATE and TIME have their own limits. 5113029 is the last DATE, so one more is null, and
    // 2191090 - 2191090 = 0 is below the first. A TIME sum past the day wraps, 86399 + 2 = 86401
    // giving 1, but a TIME difference below zero is null. The difference of two values of the same
    // kind is a plain INTEGER and may be negative, as 10 - 20 = -10.
    const Case cases[] = {
        {"7 + 2", op_add, Int(e, 7), Int(e, 2), INTEGER, false, 9},
        {"top of INTEGER + 1", op_add, Int(e, 999999999), Int(e, 1), INTEGER, true, 0},
        {"bottom of INTEGER - 1", op_subtract, Int(e, -999999999), Int(e, 1), INTEGER, true, 0},
        {"wrap-around of the 32-bit sum", op_add, Int(e, 2147483647), Int(e, 1), INTEGER, true, 0},
        {"DATE + 1", op_add, Day(e, 2191089), Int(e, 1), DATE, false, 2191090},
        {"1 + DATE", op_add, Int(e, 1), Day(e, 2191089), DATE, false, 2191090},
        {"last DATE + 1", op_add, Day(e, 5113029), Int(e, 1), DATE, true, 0},
        {"DATE - 2191090", op_subtract, Day(e, 2191090), Int(e, 2191090), DATE, true, 0},
        {"DATE - DATE", op_subtract, Day(e, 2191090), Day(e, 2154566), INTEGER, false, 36524},
        {"TIME past midnight", op_add, Secs(e, 86399), Int(e, 2), TIME, false, 1},
        {"TIME before midnight", op_subtract, Secs(e, 10), Int(e, 20), TIME, true, 0},
        {"TIME - TIME", op_subtract, Secs(e, 10), Secs(e, 20), INTEGER, false, -10},
        {"null INTEGER + 1", op_add, Null(e, INTEGER), Int(e, 1), INTEGER, true, 0},
        {"DATE + null", op_add, Day(e, 5), Null(e, INTEGER), DATE, true, 0},
    };
    for (const Case& c : cases) {
        vref v = c.op(e, c.l, c.r);
        EXPECT_EQ(type_of(e, v), c.type) << c.what;
        EXPECT_EQ(is_null(e, v), c.null) << c.what;
        // Null rows carry 0 only as a filler; the content of a null result is not compared.
        if (!c.null) {
            EXPECT_EQ(get_int(e, v), c.value) << c.what;
        }
    }
}

TEST_F(OperatorTest, MixedNumbersFollowTheResultTable) {
    struct Case {
        const char* what;
        // Values from 0 go to op_arith unchanged: 0 multiplies, 1 divides, 2 raises to a power and
        // 3 takes a percentage.
        int selector;  // -1 add, -2 subtract, else op_arith
        vref l, r;
        uint16_t type;
        double value;  // NAN: null
    };
    // The type of an INTEGER product depends on its size: 7 * 2 stays INTEGER, while 50000 * 50000
    // = 2.5e9 is past 999999999 and becomes DOUBLE. A quotient is DOUBLE even when it is null. The
    // percentage row is 200 * 3 / 100 = 6.
    const Case cases[] = {
        {"7 / 2", 1, Int(e, 7), Int(e, 2), DOUBLE, 3.5},
        {"7 * 2", 0, Int(e, 7), Int(e, 2), INTEGER, 14},
        {"50000 * 50000", 0, Int(e, 50000), Int(e, 50000), DOUBLE, 2.5e9},
        {"-50000 * 50000", 0, Int(e, -50000), Int(e, 50000), DOUBLE, -2.5e9},
        {"null * 3", 0, Null(e, INTEGER), Int(e, 3), INTEGER, NAN},
        {"null / 3", 1, Null(e, INTEGER), Int(e, 3), DOUBLE, NAN},
        {"5 / 0", 1, Int(e, 5), Int(e, 0), DOUBLE, NAN},
        {"REAL + INTEGER", -1, Real(e, 1.5f), Int(e, 2), DOUBLE, 3.5},
        {"REAL * REAL", 0, Real(e, 1.5f), Real(e, 2.0f), DOUBLE, 3.0},
        {"INTEGER - DOUBLE", -2, Int(e, 1), Dbl(e, 0.25), DOUBLE, 0.75},
        {"200 % 3", 3, Int(e, 200), Int(e, 3), DOUBLE, 6.0},
        {"2 ^ 0.5", 2, Int(e, 2), Dbl(e, 0.5), DOUBLE, std::sqrt(2.0)},
        {"-2 ^ 3", 2, Int(e, -2), Int(e, 3), DOUBLE, -8.0},
        {"-8 ^ (1/3)", 2, Int(e, -8), Dbl(e, 1.0 / 3), DOUBLE, NAN},
        {"0 ^ 0", 2, Int(e, 0), Int(e, 0), DOUBLE, NAN},
        {"0 ^ -1", 2, Dbl(e, 0), Int(e, -1), DOUBLE, NAN},
        {"10 ^ 400", 2, Int(e, 10), Int(e, 400), DOUBLE, NAN},
        {"DOUBLE overflow", 0, Dbl(e, 1e300), Dbl(e, 1e300), DOUBLE, NAN},
    };
    for (const Case& c : cases) {
        vref v = c.selector == -1 ? op_add(e, c.l, c.r) : c.selector == -2 ? op_subtract(e, c.l, c.r) : op_arith(e, c.selector, c.l, c.r);
        // An assertion that stops the test, because the type selects how the value is read below.
        ASSERT_EQ(type_of(e, v), c.type) << c.what;
        // NAN is unequal to itself, so the null rows have to be recognised with isnan.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(is_null(e, v)) << c.what;
        } else if (c.type == INTEGER) {
            EXPECT_EQ(get_int(e, v), int32_t(c.value)) << c.what;
        } else {
            // The tolerance is relative to the expected value: for 3.5 it is 3.5e-12.
            EXPECT_NEAR(get_double(e, v), c.value, 1e-12 * std::fabs(c.value)) << c.what;
        }
    }
}

// A DOUBLE whose low word is the null mark.
double null_looking(uint64_t high) {
    // The high word sets sign, exponent and leading digits; 0x3FF00000 gives 1 + (2^31 - 1) *
    // 2^-52, an ordinary number just above 1.
    uint64_t bits = (high << 32) | 0x7FFFFFFFu;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
// Looks at the low 32 bits alone, since the pattern may occur under many different high words.
bool looks_null(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return uint32_t(bits) == NULL_MARK;
}

TEST_F(OperatorTest, ComputedDoublesNeverLookNull) {
    // 1 + (2^31 - 2) ulp, plus one ulp.
    double a = std::nextafter(null_looking(0x3FF00000), 0.0);
    // Makes sure that the plain sum really hits the pattern; without this the next check could
    // pass without testing anything.
    ASSERT_TRUE(looks_null(a + 0x1p-52));
    EXPECT_FALSE(is_null(e, op_add(e, Dbl(e, a), Dbl(e, 0x1p-52))));
    // A square that lands on such a pattern.
    for (uint64_t high = 0x40000000; high < 0x40000400; ++high) {
        // The root is rounded, so its square may miss the pattern. The loop tries 1024 high words
        // and skips a root that looks null itself, as that operand would already be a null.
        double root = std::sqrt(null_looking(high));
        if (looks_null(root) || !looks_null(std::pow(root, 2.0))) continue;
        EXPECT_FALSE(is_null(e, op_arith(e, 2, Dbl(e, root), Int(e, 2))));
        return;
    }
    // Reached only if no candidate fitted, so the test cannot pass without having checked a
    // square.
    FAIL() << "no square found";
}

TEST_F(OperatorTest, CurrencyIsExactWithDecimalCarries) {
    struct Case {
        const char* what;
        bool subtract;
        vref l, r;
        // The amount in the smallest unit; one whole INTEGER counts 100 of them, so 150 plus
        // INTEGER 2 is 350.
        int64_t units;
        bool null;
    };
    // Group 0 weighs 1 and each next group 10000 times more, so the top one weighs 10^12 and the
    // largest amount is 9999999999999999. Groups -1, 1, 0, 0 stand for 9999, and one more gives
    // 10000; a top group of 10000 is 10^16 and overflows. Sums near the limit lie above 2^53,
    // where DOUBLE cannot hold odd numbers. DOUBLE 0.125 is 12.5 units, and with 100 more the
    // result is 113.
    const Case cases[] = {
        {"carry into the second group", false, Cur(e, 9999), Cur(e, 1), 10000, false},
        {"borrow from the second group", true, Cur(e, 10000), Cur(e, 1), 9999, false},
        {"carry through three groups", false, Cur(e, 999999999999LL), Cur(e, 1), 1000000000000LL, false},
        {"negative sum", true, Cur(e, -1), Cur(e, 9999), -10000, false},
        {"sign change", false, Cur(e, -10000), Cur(e, 10001), 1, false},
        {"exact where DOUBLE is not", false, Cur(e, 9999999999999990LL), Cur(e, 9), 9999999999999999LL, false},
        {"carry out of the top group", false, Cur(e, 9999999999999999LL), Cur(e, 1), 0, true},
        // Groups outside 0..9999 (as the code file may hold them) count by
        // their weights.
        {"a group of 10000", false, Groups(e, 10000, 0, 0, 0), Cur(e, 1), 10001, false},
        {"groups of mixed signs", false, Groups(e, -1, 1, 0, 0), Cur(e, 1), 10000, false},
        {"a top group past 9999", false, Groups(e, 0, 0, 0, 10000), Cur(e, 1), 0, true},
        {"negative overflow", true, Cur(e, -9999999999999999LL), Cur(e, 1), 0, true},
        {"CURRENCY + INTEGER", false, Cur(e, 150), Int(e, 2), 350, false},
        {"INTEGER - CURRENCY", true, Int(e, 2), Cur(e, 150), 50, false},
        {"DOUBLE + CURRENCY", false, Dbl(e, 0.125), Cur(e, 100), 113, false},
        {"null + CURRENCY", false, Null(e, CURRENCY), Cur(e, 1), 0, true},
        {"out-of-range DOUBLE + CURRENCY", false, Dbl(e, 1e20), Cur(e, 1), 0, true},
    };
    for (const Case& c : cases) {
        vref v = c.subtract ? op_subtract(e, c.l, c.r) : op_add(e, c.l, c.r);
        ASSERT_EQ(type_of(e, v), CURRENCY) << c.what;
        EXPECT_EQ(is_null(e, v), c.null) << c.what;
        if (!c.null) {
            EXPECT_EQ(units_of(e, v), c.units) << c.what;
            // Every result has groups of one sign, each below 10000.
            for (int i = 0; i < 4; ++i) EXPECT_LT(std::abs(group(e, v, i)), 10000) << c.what;
            // Multiplying by the sign of the amount lets one comparison serve both signs; zero
            // groups pass either way.
            for (int i = 0; i < 4; ++i) EXPECT_GE(group(e, v, i) * (c.units < 0 ? -1 : 1), 0) << c.what;
        }
    }
    // Every group of a result carries the sign of the amount.
    vref v = op_subtract(e, Cur(e, 1000000), Cur(e, 1000001));
    // 1000000 - 1000001 must be stored as -1, 0, 0, 0, not as a positive low group with a borrow
    // from a higher one.
    for (int i = 0; i < 4; ++i) EXPECT_LE(group(e, v, i), 0);
    EXPECT_EQ(group(e, v, 0), -1);
}

TEST_F(OperatorTest, CurrencyProductsAndRatios) {
    // CURRENCY divided by CURRENCY is a plain ratio, 1000 / 400 = 2.5, while dividing by a number
    // keeps the currency: 1000 / 4 = 250 units.
    vref v = op_arith(e, 1, Cur(e, 1000), Cur(e, 400));
    ASSERT_EQ(type_of(e, v), DOUBLE);
    EXPECT_DOUBLE_EQ(get_double(e, v), 2.5);
    v = op_arith(e, 1, Cur(e, 1000), Int(e, 4));
    ASSERT_EQ(type_of(e, v), CURRENCY);
    EXPECT_EQ(units_of(e, v), 250);
    v = op_arith(e, 0, Cur(e, 1050), Dbl(e, 2.0));
    ASSERT_EQ(type_of(e, v), CURRENCY);
    EXPECT_EQ(units_of(e, v), 2100);
    v = op_arith(e, 3, Cur(e, 20000), Int(e, 15));  // 15 % of 200.00
    EXPECT_EQ(units_of(e, v), 3000);
    EXPECT_TRUE(is_null(e, op_arith(e, 1, Cur(e, 1000), Int(e, 0))));
    // A zero divisor changes the value to null but not the type, which stays the DOUBLE of a
    // ratio.
    EXPECT_EQ(type_of(e, op_arith(e, 1, Cur(e, 1000), Cur(e, 0))), DOUBLE);
    EXPECT_TRUE(is_null(e, op_arith(e, 1, Cur(e, 1000), Cur(e, 0))));
    EXPECT_TRUE(is_null(e, op_arith(e, 0, Cur(e, 1000), Null(e, INTEGER))));
    EXPECT_TRUE(type_error(e, [&] { op_arith(e, 2, Cur(e, 1000), Int(e, 2)); }));
    // A null exponent does not turn the refusal into a null result: the types are judged first.
    EXPECT_TRUE(type_error(e, [&] { op_arith(e, 2, Cur(e, 1000), Null(e, INTEGER)); }));
}

// The order of operands counts: DATE - INTEGER is allowed, INTEGER - DATE is not. A DATE also
// takes only whole counts, so adding a REAL is refused although adding an INTEGER works.
TEST_F(OperatorTest, DisallowedTypePairsAreTypeErrors) {
    EXPECT_TRUE(type_error(e, [&] { op_add(e, Txt(e, "a"), Int(e, 1)); }));
    EXPECT_TRUE(type_error(e, [&] { op_add(e, Day(e, 5), Day(e, 5)); }));
    EXPECT_TRUE(type_error(e, [&] { op_add(e, Day(e, 5), Real(e, 1)); }));
    EXPECT_TRUE(type_error(e, [&] { op_subtract(e, Int(e, 5), Day(e, 5)); }));
    EXPECT_TRUE(type_error(e, [&] { op_subtract(e, Int(e, 5), Secs(e, 5)); }));
    EXPECT_TRUE(type_error(e, [&] { op_subtract(e, Txt(e, "ab"), Txt(e, "b")); }));
    EXPECT_TRUE(type_error(e, [&] { op_subtract(e, Day(e, 5), Secs(e, 5)); }));
    EXPECT_TRUE(type_error(e, [&] { op_arith(e, 0, Day(e, 5), Int(e, 2)); }));
    EXPECT_TRUE(type_error(e, [&] { op_arith(e, 1, Txt(e, "a"), Txt(e, "b")); }));
    EXPECT_TRUE(type_error(e, [&] { op_join_blank(e, Txt(e, "a"), Int(e, 1)); }));
    // The type decides before nulls do.
    EXPECT_TRUE(type_error(e, [&] { op_add(e, Null(e, TEXT), Null(e, INTEGER)); }));
}

// A truth constant as operand ends the program by throwing program_end; it is not reported as a
// type error like the pairs above.
TEST_F(OperatorTest, OperandsOutsideTheDataTypesAreFatal) {
    EXPECT_THROW(op_add(e, e.constants.true_value, Int(e, 1)), run::program_end);
}

TEST_F(OperatorTest, ResultsReuseTheReleasedOperands) {
    // Cursor and mark count are read before the operands exist, so the later differences cover
    // operands and result together.
    addr before = e.temp.cursor;
    uint16_t marks = e.temp.mark_count;
    vref l = Int(e, 2), r = Int(e, 3);
    vref sum = op_add(e, l, r);
    // The sum takes the place of the left operand, so `l` no longer refers to 2 after the call.
    // Two temporaries went in and one is left: one mark, and 6 bytes for an INTEGER.
    EXPECT_EQ(sum, l);
    EXPECT_EQ(get_int(e, sum), 5);
    EXPECT_EQ(e.temp.mark_count, marks + 1);
    EXPECT_EQ(e.temp.cursor, before + 6);
}

TEST_F(OperatorTest, Negation) {
    vref v = op_negate(e, Int(e, 5));
    EXPECT_EQ(get_int(e, v), -5);
    v = op_negate(e, Dbl(e, 2.5));
    EXPECT_EQ(get_double(e, v), -2.5);
    v = op_negate(e, Real(e, -1.5f));
    // Negation keeps REAL, unlike the sums and products of REAL above, which become DOUBLE.
    EXPECT_EQ(type_of(e, v), REAL);
    EXPECT_EQ(get_real(e, v), 1.5f);
    v = op_negate(e, Cur(e, 123456789));
    EXPECT_EQ(units_of(e, v), -123456789);
    // The null of each numeric type stays a null of that same type.
    for (uint16_t t : {INTEGER, REAL, CURRENCY, DOUBLE}) {
        v = op_negate(e, Null(e, t));
        EXPECT_TRUE(is_null(e, v)) << t;
        EXPECT_EQ(type_of(e, v), t);
    }
    EXPECT_TRUE(type_error(e, [&] { op_negate(e, Day(e, 5)); }));
    EXPECT_TRUE(type_error(e, [&] { op_negate(e, Secs(e, 5)); }));
    // TEXT is refused even when it spells a number.
    EXPECT_TRUE(type_error(e, [&] { op_negate(e, Txt(e, "5")); }));
}

// power_of reports failure through its return value, so r is read only after a success. 0 ^ 0
// counts as a failure here although std::pow returns 1 for it, and 10 ^ 400 fails because it
// exceeds the DOUBLE range. A negative base works with a whole exponent: (-2) ^ -2 = 0.25.
TEST_F(OperatorTest, PowerFailures) {
    double r = 0;
    EXPECT_FALSE(power_of(0, -1, r));
    EXPECT_FALSE(power_of(0, 0, r));
    EXPECT_FALSE(power_of(-8, 1.0 / 3, r));
    EXPECT_FALSE(power_of(10, 400, r));
    EXPECT_TRUE(power_of(0, 2, r));
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(power_of(-2, -2, r));
    EXPECT_EQ(r, 0.25);
}

TEST_F(OperatorTest, Concatenation) {
    struct Case {
        const char* what;
        bool blank;
        vref l, r;
        const char* result;  // nullptr: the null TEXT
    };
    // A right operand made only of blanks counts as empty, but one with other characters keeps its
    // blanks on both sides. The left operand's blanks stay in either case. Joining with a blank
    // adds the separator even before a null right operand, giving "abc ", yet two nulls still give
    // the null TEXT.
    const Case cases[] = {
        {"plain", false, Txt(e, "abc"), Txt(e, "def"), "abcdef"},
        {"blank right counts as empty", false, Txt(e, "abc"), Txt(e, "   "), "abc"},
        {"right keeps its trailing blanks", false, Txt(e, "abc"), Txt(e, " x "), "abc x "},
        {"left keeps its blanks", false, Txt(e, "  "), Txt(e, "x"), "  x"},
        {"null left", false, Null(e, TEXT), Txt(e, "x"), "x"},
        {"null and null", false, Null(e, TEXT), Null(e, TEXT), nullptr},
        {"null and blanks", false, Null(e, TEXT), Txt(e, "  "), nullptr},
        {"TEXT and NOTE", false, Txt(e, "ab"), Note(e, "cd"), "abcd"},
        {"with blank", true, Txt(e, "abc"), Txt(e, "def"), "abc def"},
        {"with blank, null right", true, Txt(e, "abc"), Null(e, TEXT), "abc "},
        {"with blank, both null", true, Null(e, TEXT), Null(e, TEXT), nullptr},
    };
    for (const Case& c : cases) {
        vref v = c.blank ? op_join_blank(e, c.l, c.r) : op_add(e, c.l, c.r);
        EXPECT_EQ(type_of(e, v), TEXT) << c.what;
        // A null result is compared by reference, not by content: it must be the very vref that
        // Null returns for TEXT.
        if (c.result)
            EXPECT_EQ(text_of(e, v), c.result) << c.what;
        else
            EXPECT_EQ(v, Null(e, TEXT)) << c.what;
    }
}

TEST_F(OperatorTest, ConcatenationInPlaceOfItsOperands) {
    uint16_t marks = e.temp.mark_count;
    vref l = Txt(e, "hello");
    vref v = op_join_blank(e, l, Txt(e, "world"));
    // The left text lies directly below the top temporary, so the result can grow in its place;
    // both operands end up as one temporary with one mark.
    EXPECT_EQ(v, l);
    EXPECT_EQ(text_of(e, v), "hello world");
    EXPECT_EQ(e.temp.mark_count, marks + 1);
    // The right operand the top temporary, the left one below another: the
    // result is built where the right one lay, which moves first.
    for (bool blank : {false, true}) {
        vref left = Txt(e, "abcdefghijkl");
        // Its value is not used; it only lies between the two operands, so that the left one
        // cannot be extended without overwriting it.
        Txt(e, "x");
        vref right = Txt(e, "0123456789");
        v = blank ? op_join_blank(e, left, right) : op_add(e, left, right);
        EXPECT_EQ(v, right);
        EXPECT_EQ(text_of(e, v), blank ? "abcdefghijkl 0123456789" : "abcdefghijkl0123456789");
        // The left operand is copied, not moved, so its text must still be readable after the
        // join.
        EXPECT_EQ(text_of(e, left), "abcdefghijkl");
    }
}

class LongTextTest : public revive::test::engine_fixture {
protected:
    // Sets up the engine with a temporary area of 30000 bytes in place of the fixture's own setup,
    // to give room for operands of up to 5000 characters and their results.
    void SetUp() override {
        run::engine_sizes sizes;
        sizes.temp_area = 30000;
        ASSERT_TRUE(run::engine_init(e, sizes));
    }
};

// The limit cuts the right operand: 4000 + 200 characters keep 100 of the second text.
TEST_F(LongTextTest, ConcatenationStopsAt4100Characters) {
    std::string a(4000, 'a'), b(200, 'b');
    vref v = op_add(e, Txt(e, a), Txt(e, b));
    EXPECT_EQ(text_of(e, v), a + std::string(100, 'b'));
    // The blank counts towards the limit: 4099 characters and the blank make 4100, so nothing of
    // "b" is left.
    v = op_join_blank(e, Txt(e, std::string(4099, 'a')), Txt(e, "b"));
    EXPECT_EQ(text_of(e, v), std::string(4099, 'a') + " ");
    // A left text already at the limit is the result by itself.
    vref l = Txt(e, std::string(4100, 'a'));
    v = op_join_blank(e, l, Txt(e, "b"));
    EXPECT_EQ(v, l);
    EXPECT_EQ(text_length(e, v), 4100);
    // The limit restricts what is appended and does not shorten the left text: 5000 characters
    // stay 5000, and the right operand is dropped.
    l = Txt(e, std::string(5000, 'a'));
    v = op_add(e, l, Txt(e, "b"));
    EXPECT_EQ(text_length(e, v), 5000);
}

}  // namespace
}  // namespace optest
