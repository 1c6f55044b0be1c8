// Addition, subtraction, multiplication, division, power, percentage,
// negation and concatenation.
#include <cmath>

#include "helpers.h"

namespace optest {
namespace {

using namespace revive::values;

TEST_F(OperatorTest, CountsAddWithinTheirRanges) {
    struct Case {
        const char* what;
        vref (*op)(vref, vref);
        vref l, r;
        uint16_t type;
        bool null;
        int32_t value;
    };
    const Case cases[] = {
        {"7 + 2", op_add, Int(7), Int(2), INTEGER, false, 9},
        {"top of INTEGER + 1", op_add, Int(999999999), Int(1), INTEGER, true, 0},
        {"bottom of INTEGER - 1", op_subtract, Int(-999999999), Int(1), INTEGER, true, 0},
        {"wrap-around of the 32-bit sum", op_add, Int(2147483647), Int(1), INTEGER, true, 0},
        {"DATE + 1", op_add, Day(2191089), Int(1), DATE, false, 2191090},
        {"1 + DATE", op_add, Int(1), Day(2191089), DATE, false, 2191090},
        {"last DATE + 1", op_add, Day(5113029), Int(1), DATE, true, 0},
        {"DATE - 2191090", op_subtract, Day(2191090), Int(2191090), DATE, true, 0},
        {"DATE - DATE", op_subtract, Day(2191090), Day(2154566), INTEGER, false, 36524},
        {"TIME past midnight", op_add, Secs(86399), Int(2), TIME, false, 1},
        {"TIME before midnight", op_subtract, Secs(10), Int(20), TIME, true, 0},
        {"TIME - TIME", op_subtract, Secs(10), Secs(20), INTEGER, false, -10},
        {"null INTEGER + 1", op_add, Null(INTEGER), Int(1), INTEGER, true, 0},
        {"DATE + null", op_add, Day(5), Null(INTEGER), DATE, true, 0},
    };
    for (const Case& c : cases) {
        vref v = c.op(c.l, c.r);
        EXPECT_EQ(type_of(v), c.type) << c.what;
        EXPECT_EQ(is_null(v), c.null) << c.what;
        if (!c.null) {
            EXPECT_EQ(get_int(v), c.value) << c.what;
        }
    }
}

TEST_F(OperatorTest, MixedNumbersFollowTheResultTable) {
    struct Case {
        const char* what;
        int selector;  // -1 add, -2 subtract, else op_arith
        vref l, r;
        uint16_t type;
        double value;  // NAN: null
    };
    const Case cases[] = {
        {"7 / 2", 1, Int(7), Int(2), DOUBLE, 3.5},
        {"7 * 2", 0, Int(7), Int(2), INTEGER, 14},
        {"50000 * 50000", 0, Int(50000), Int(50000), DOUBLE, 2.5e9},
        {"-50000 * 50000", 0, Int(-50000), Int(50000), DOUBLE, -2.5e9},
        {"null * 3", 0, Null(INTEGER), Int(3), INTEGER, NAN},
        {"null / 3", 1, Null(INTEGER), Int(3), DOUBLE, NAN},
        {"5 / 0", 1, Int(5), Int(0), DOUBLE, NAN},
        {"REAL + INTEGER", -1, Real(1.5f), Int(2), DOUBLE, 3.5},
        {"REAL * REAL", 0, Real(1.5f), Real(2.0f), DOUBLE, 3.0},
        {"INTEGER - DOUBLE", -2, Int(1), Dbl(0.25), DOUBLE, 0.75},
        {"200 % 3", 3, Int(200), Int(3), DOUBLE, 6.0},
        {"2 ^ 0.5", 2, Int(2), Dbl(0.5), DOUBLE, std::sqrt(2.0)},
        {"-2 ^ 3", 2, Int(-2), Int(3), DOUBLE, -8.0},
        {"-8 ^ (1/3)", 2, Int(-8), Dbl(1.0 / 3), DOUBLE, NAN},
        {"0 ^ 0", 2, Int(0), Int(0), DOUBLE, NAN},
        {"0 ^ -1", 2, Dbl(0), Int(-1), DOUBLE, NAN},
        {"10 ^ 400", 2, Int(10), Int(400), DOUBLE, NAN},
        {"DOUBLE overflow", 0, Dbl(1e300), Dbl(1e300), DOUBLE, NAN},
    };
    for (const Case& c : cases) {
        vref v = c.selector == -1 ? op_add(c.l, c.r) : c.selector == -2 ? op_subtract(c.l, c.r) : op_arith(c.selector, c.l, c.r);
        ASSERT_EQ(type_of(v), c.type) << c.what;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(is_null(v)) << c.what;
        } else if (c.type == INTEGER) {
            EXPECT_EQ(get_int(v), int32_t(c.value)) << c.what;
        } else {
            EXPECT_NEAR(get_double(v), c.value, 1e-12 * std::fabs(c.value)) << c.what;
        }
    }
}

// A DOUBLE whose low word is the null mark.
double null_looking(uint64_t high) {
    uint64_t bits = (high << 32) | 0x7FFFFFFFu;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
bool looks_null(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return uint32_t(bits) == NULL_MARK;
}

TEST_F(OperatorTest, ComputedDoublesNeverLookNull) {
    // 1 + (2^31 - 2) ulp, plus one ulp.
    double a = std::nextafter(null_looking(0x3FF00000), 0.0);
    ASSERT_TRUE(looks_null(a + 0x1p-52));
    EXPECT_FALSE(is_null(op_add(Dbl(a), Dbl(0x1p-52))));
    // A square that lands on such a pattern.
    for (uint64_t high = 0x40000000; high < 0x40000400; ++high) {
        double root = std::sqrt(null_looking(high));
        if (looks_null(root) || !looks_null(std::pow(root, 2.0))) continue;
        EXPECT_FALSE(is_null(op_arith(2, Dbl(root), Int(2))));
        return;
    }
    FAIL() << "no square found";
}

TEST_F(OperatorTest, CurrencyIsExactWithDecimalCarries) {
    struct Case {
        const char* what;
        bool subtract;
        vref l, r;
        int64_t units;
        bool null;
    };
    const Case cases[] = {
        {"carry into the second group", false, Cur(9999), Cur(1), 10000, false},
        {"borrow from the second group", true, Cur(10000), Cur(1), 9999, false},
        {"carry through three groups", false, Cur(999999999999LL), Cur(1), 1000000000000LL, false},
        {"negative sum", true, Cur(-1), Cur(9999), -10000, false},
        {"sign change", false, Cur(-10000), Cur(10001), 1, false},
        {"exact where DOUBLE is not", false, Cur(9999999999999990LL), Cur(9), 9999999999999999LL, false},
        {"carry out of the top group", false, Cur(9999999999999999LL), Cur(1), 0, true},
        {"negative overflow", true, Cur(-9999999999999999LL), Cur(1), 0, true},
        {"CURRENCY + INTEGER", false, Cur(150), Int(2), 350, false},
        {"INTEGER - CURRENCY", true, Int(2), Cur(150), 50, false},
        {"DOUBLE + CURRENCY", false, Dbl(0.125), Cur(100), 113, false},
        {"null + CURRENCY", false, Null(CURRENCY), Cur(1), 0, true},
        {"out-of-range DOUBLE + CURRENCY", false, Dbl(1e20), Cur(1), 0, true},
    };
    for (const Case& c : cases) {
        vref v = c.subtract ? op_subtract(c.l, c.r) : op_add(c.l, c.r);
        ASSERT_EQ(type_of(v), CURRENCY) << c.what;
        EXPECT_EQ(is_null(v), c.null) << c.what;
        if (!c.null) {
            EXPECT_EQ(units_of(v), c.units) << c.what;
        }
    }
    // Every group of a result carries the sign of the amount.
    vref v = op_subtract(Cur(1000000), Cur(1000001));
    for (int i = 0; i < 4; ++i) EXPECT_LE(group(v, i), 0);
    EXPECT_EQ(group(v, 0), -1);
}

TEST_F(OperatorTest, CurrencyProductsAndRatios) {
    vref v = op_arith(1, Cur(1000), Cur(400));
    ASSERT_EQ(type_of(v), DOUBLE);
    EXPECT_DOUBLE_EQ(get_double(v), 2.5);
    v = op_arith(1, Cur(1000), Int(4));
    ASSERT_EQ(type_of(v), CURRENCY);
    EXPECT_EQ(units_of(v), 250);
    v = op_arith(0, Cur(1050), Dbl(2.0));
    ASSERT_EQ(type_of(v), CURRENCY);
    EXPECT_EQ(units_of(v), 2100);
    v = op_arith(3, Cur(20000), Int(15));  // 15 % of 200.00
    EXPECT_EQ(units_of(v), 3000);
    EXPECT_TRUE(is_null(op_arith(1, Cur(1000), Int(0))));
    EXPECT_EQ(type_of(op_arith(1, Cur(1000), Cur(0))), DOUBLE);
    EXPECT_TRUE(is_null(op_arith(1, Cur(1000), Cur(0))));
    EXPECT_TRUE(is_null(op_arith(0, Cur(1000), Null(INTEGER))));
    EXPECT_TRUE(type_error([] { op_arith(2, Cur(1000), Int(2)); }));
    EXPECT_TRUE(type_error([] { op_arith(2, Cur(1000), Null(INTEGER)); }));
}

TEST_F(OperatorTest, DisallowedTypePairsAreTypeErrors) {
    EXPECT_TRUE(type_error([] { op_add(Txt("a"), Int(1)); }));
    EXPECT_TRUE(type_error([] { op_add(Day(5), Day(5)); }));
    EXPECT_TRUE(type_error([] { op_add(Day(5), Real(1)); }));
    EXPECT_TRUE(type_error([] { op_subtract(Int(5), Day(5)); }));
    EXPECT_TRUE(type_error([] { op_subtract(Int(5), Secs(5)); }));
    EXPECT_TRUE(type_error([] { op_subtract(Txt("ab"), Txt("b")); }));
    EXPECT_TRUE(type_error([] { op_subtract(Day(5), Secs(5)); }));
    EXPECT_TRUE(type_error([] { op_arith(0, Day(5), Int(2)); }));
    EXPECT_TRUE(type_error([] { op_arith(1, Txt("a"), Txt("b")); }));
    EXPECT_TRUE(type_error([] { op_join_blank(Txt("a"), Int(1)); }));
    // The type decides before nulls do.
    EXPECT_TRUE(type_error([] { op_add(Null(TEXT), Null(INTEGER)); }));
}

TEST_F(OperatorTest, OperandsOutsideTheDataTypesAreFatal) {
    EXPECT_THROW(op_add(constants.true_value, Int(1)), run::program_end);
}

TEST_F(OperatorTest, ResultsReuseTheReleasedOperands) {
    addr before = temp.cursor;
    uint16_t marks = temp.mark_count;
    vref l = Int(2), r = Int(3);
    vref sum = op_add(l, r);
    EXPECT_EQ(sum, l);
    EXPECT_EQ(get_int(sum), 5);
    EXPECT_EQ(temp.mark_count, marks + 1);
    EXPECT_EQ(temp.cursor, before + 6);
}

TEST_F(OperatorTest, Negation) {
    vref v = op_negate(Int(5));
    EXPECT_EQ(get_int(v), -5);
    v = op_negate(Dbl(2.5));
    EXPECT_EQ(get_double(v), -2.5);
    v = op_negate(Real(-1.5f));
    EXPECT_EQ(type_of(v), REAL);
    EXPECT_EQ(get_real(v), 1.5f);
    v = op_negate(Cur(123456789));
    EXPECT_EQ(units_of(v), -123456789);
    for (uint16_t t : {INTEGER, REAL, CURRENCY, DOUBLE}) {
        v = op_negate(Null(t));
        EXPECT_TRUE(is_null(v)) << t;
        EXPECT_EQ(type_of(v), t);
    }
    EXPECT_TRUE(type_error([] { op_negate(Day(5)); }));
    EXPECT_TRUE(type_error([] { op_negate(Secs(5)); }));
    EXPECT_TRUE(type_error([] { op_negate(Txt("5")); }));
}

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
    const Case cases[] = {
        {"plain", false, Txt("abc"), Txt("def"), "abcdef"},
        {"blank right counts as empty", false, Txt("abc"), Txt("   "), "abc"},
        {"right keeps its trailing blanks", false, Txt("abc"), Txt(" x "), "abc x "},
        {"left keeps its blanks", false, Txt("  "), Txt("x"), "  x"},
        {"null left", false, Null(TEXT), Txt("x"), "x"},
        {"null and null", false, Null(TEXT), Null(TEXT), nullptr},
        {"null and blanks", false, Null(TEXT), Txt("  "), nullptr},
        {"TEXT and NOTE", false, Txt("ab"), Note("cd"), "abcd"},
        {"with blank", true, Txt("abc"), Txt("def"), "abc def"},
        {"with blank, null right", true, Txt("abc"), Null(TEXT), "abc "},
        {"with blank, both null", true, Null(TEXT), Null(TEXT), nullptr},
    };
    for (const Case& c : cases) {
        vref v = c.blank ? op_join_blank(c.l, c.r) : op_add(c.l, c.r);
        EXPECT_EQ(type_of(v), TEXT) << c.what;
        if (c.result)
            EXPECT_EQ(text_of(v), c.result) << c.what;
        else
            EXPECT_EQ(v, Null(TEXT)) << c.what;
    }
}

TEST_F(OperatorTest, ConcatenationInPlaceOfItsOperands) {
    uint16_t marks = temp.mark_count;
    vref l = Txt("hello");
    vref v = op_join_blank(l, Txt("world"));
    EXPECT_EQ(v, l);
    EXPECT_EQ(text_of(v), "hello world");
    EXPECT_EQ(temp.mark_count, marks + 1);
}

class LongTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        run::engine_sizes sizes;
        sizes.temp_area = 30000;
        ASSERT_TRUE(run::engine_init(sizes));
    }
};

TEST_F(LongTextTest, ConcatenationStopsAt4100Characters) {
    std::string a(4000, 'a'), b(200, 'b');
    vref v = op_add(Txt(a), Txt(b));
    EXPECT_EQ(text_of(v), a + std::string(100, 'b'));
    v = op_join_blank(Txt(std::string(4099, 'a')), Txt("b"));
    EXPECT_EQ(text_of(v), std::string(4099, 'a') + " ");
    // A left text already at the limit is the result by itself.
    vref l = Txt(std::string(4100, 'a'));
    v = op_join_blank(l, Txt("b"));
    EXPECT_EQ(v, l);
    EXPECT_EQ(text_length(v), 4100);
    l = Txt(std::string(5000, 'a'));
    v = op_add(l, Txt("b"));
    EXPECT_EQ(text_length(v), 5000);
}

}  // namespace
}  // namespace optest
