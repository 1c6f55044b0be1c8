// Strict and lenient comparisons, containment, range, null, row-counter and
// membership tests.
#include <cmath>

#include "helpers.h"

namespace optest {
namespace {

using namespace revive::values;

constexpr int EQ = 1, NE = 6, GE = 5, GT = 4, LT = 2, LE = 3, LENIENT = 8;
constexpr int32_t DEC_5_1988 = 2187046;

bool test(int mask, vref l, vref r) {
    vref v = op_compare(mask, l, r);
    EXPECT_TRUE(is_true(v) || is_false(v));
    return is_true(v);
}

TEST_F(OperatorTest, StrictComparisonsBySameType) {
    struct Case {
        const char* what;
        int mask;
        vref l, r;
        bool result;
    };
    const Case cases[] = {
        {"1 = 1", EQ, Int(1), Int(1), true},
        {"-1 < 1", LT, Int(-1), Int(1), true},
        {"2 >= 3", GE, Int(2), Int(3), false},
        {"DATE <", LT, Day(100), Day(101), true},
        {"REAL >", GT, Real(1.5f), Real(1.25f), true},
        {"DOUBLE <>", NE, Dbl(0.1), Dbl(0.2), true},
        {"DOUBLEs one bit apart", EQ, Dbl(1.0), Dbl(std::nextafter(1.0, 2.0)), true},
        {"CURRENCY across groups", GT, Cur(10000), Cur(9999), true},
        {"negative CURRENCY", LT, Cur(-10000), Cur(-9999), true},
        {"CURRENCY equal", LE, Cur(123456789), Cur(123456789), true},
        {"texts ignore trailing blanks", EQ, Txt("ABC"), Txt("ABC   "), true},
        {"a prefix is less", LT, Txt("AB"), Txt("ABC"), true},
        {"letters ignore case in order", LT, Txt("abc"), Txt("ABD"), true},
        {"letters ignore case in equality", EQ, Txt("ABC"), Txt("abc"), true},
        {"high codes sort below low ones", LT, Txt("\x80"), Txt("A"), true},
        {"no wildcards when strict", EQ, Txt("ABC"), Txt("A*"), false},
        {"NOTE against NOTE", EQ, Note("x"), Note("X"), true},
        {"null = null", EQ, Null(INTEGER), Null(INTEGER), true},
        {"null <= null", LE, Null(TEXT), Null(TEXT), true},
        {"null <> null", NE, Null(INTEGER), Null(INTEGER), false},
        {"null <> 5", NE, Null(INTEGER), Int(5), true},
        {"null < 5", LT, Null(INTEGER), Int(5), false},
        {"5 > null", GT, Int(5), Null(INTEGER), false},
    };
    for (const Case& c : cases) EXPECT_EQ(test(c.mask, c.l, c.r), c.result) << c.what;
}

TEST_F(OperatorTest, StrictComparisonNeedsEqualTypes) {
    EXPECT_TRUE(type_error([] { op_compare(EQ, Int(1), Dbl(1.0)); }));
    EXPECT_TRUE(type_error([] { op_compare(EQ, Txt("a"), Note("a")); }));
    EXPECT_TRUE(type_error([] { op_compare(NE, Null(INTEGER), Null(DOUBLE)); }));
    EXPECT_TRUE(test(EQ + LENIENT, Int(1), Dbl(1.0)));
}

TEST_F(OperatorTest, CaseSensitivityAppliesToEqualityOnly) {
    settings::current.case_sensitive = 1;
    EXPECT_FALSE(test(EQ, Txt("ABC"), Txt("abc")));
    EXPECT_TRUE(test(NE, Txt("ABC"), Txt("abc")));
    EXPECT_TRUE(test(LT, Txt("abc"), Txt("ABD")));
    EXPECT_TRUE(test(GE, Txt("abc"), Txt("ABC")));
    EXPECT_FALSE(test(EQ + LENIENT, Txt("abc"), Txt("A*")));
}

TEST_F(OperatorTest, LenientComparisonsConvertByPlan) {
    struct Case {
        const char* what;
        int mask;
        vref l, r;
        bool result;
    };
    const Case cases[] = {
        // int, real, dbl
        {"INTEGER < DOUBLE", LT, Int(1), Dbl(1.5), true},
        {"CURRENCY = DOUBLE", EQ, Cur(150), Dbl(1.5), true},
        {"CURRENCY = INTEGER", EQ, Cur(200), Int(2), true},
        {"REAL = DOUBLE in single precision", EQ, Real(0.1f), Dbl(0.1), true},
        {"DOUBLE <> REAL in double precision", NE, Dbl(0.1), Real(0.1f), true},
        {"REAL = INTEGER", EQ, Real(3.0f), Int(3), true},
        {"REAL < huge DOUBLE", LT, Real(1e30f), Dbl(1e300), true},
        {"DATE = DATE", EQ, Day(5), Day(5), true},
        // text and text-of
        {"wildcard", EQ, Txt("ABC"), Txt("A*"), true},
        {"wildcard, NOTE left", EQ, Note("ABC"), Txt("?B?"), true},
        {"no match", EQ, Txt("ABC"), Txt("B*"), false},
        {"no match is not equal", NE, Txt("ABC"), Txt("B*"), true},
        {"order has no wildcards", GE, Txt("A*"), Txt("A*"), true},
        {"TEXT = INTEGER as text", EQ, Txt("15"), Int(15), true},
        {"TEXT <> INTEGER as text", NE, Txt("15.0"), Int(15), true},
        {"TEXT < INTEGER as text", LT, Txt("100"), Int(9), true},
        {"TEXT = DOUBLE as text", EQ, Txt("2.5"), Dbl(2.5), true},
        {"TEXT = CURRENCY as text", EQ, Txt("$1,234.50"), Cur(123450), true},
        {"TEXT = DATE as text", EQ, Txt("12/05/88"), Day(DEC_5_1988), true},
        // parse
        {"INTEGER = TEXT", EQ, Int(15), Txt(" 15 "), true},
        {"INTEGER < TEXT", LT, Int(9), Txt("100"), true},
        {"DOUBLE = TEXT", EQ, Dbl(1000), Txt("1e3"), true},
        {"CURRENCY = TEXT", EQ, Cur(500), Txt("$5"), true},
        {"REAL = TEXT", EQ, Real(2.5f), Txt("2.5"), true},
        {"INTEGER = unreadable TEXT", EQ, Int(15), Txt("abc"), false},
        {"INTEGER <> unreadable TEXT", NE, Int(15), Txt("abc"), false},
        {"INTEGER <> unclean TEXT", NE, Int(15), Txt("1 5"), false},
        // pattern
        {"DATE matches month", EQ, Day(DEC_5_1988), Txt("12/\?\?/88"), true},
        {"DATE matches year", EQ, Day(DEC_5_1988), Txt("\?\?/\?\?/88"), true},
        {"DATE other month", EQ, Day(DEC_5_1988), Txt("11/\?\?/88"), false},
        {"DATE pattern ignores the operator", NE, Day(DEC_5_1988), Txt("12/05/88"), true},
        {"DATE against a NOTE pattern", EQ, Day(DEC_5_1988), Note("12/\?\?/88"), true},
        {"TIME matches", EQ, Secs(13 * 3600 + 30 * 60), Txt("1?:30"), true},
        {"TIME other minute", EQ, Secs(13 * 3600 + 31 * 60), Txt("1?:30"), false},
        // nulls
        {"null = null", EQ, Null(DATE), Null(INTEGER), true},
        {"null TEXT <> 5", NE, Null(TEXT), Int(5), true},
        {"null against a pattern", EQ, Txt("ABC"), Null(TEXT), false},
    };
    for (const Case& c : cases) EXPECT_EQ(test(c.mask + LENIENT, c.l, c.r), c.result) << c.what;
}

TEST_F(OperatorTest, LenientDashesAreTypeErrors) {
    EXPECT_TRUE(type_error([] { op_compare(EQ + LENIENT, Day(5), Int(5)); }));
    EXPECT_TRUE(type_error([] { op_compare(LT + LENIENT, Int(5), Secs(5)); }));
    EXPECT_TRUE(type_error([] { op_compare(EQ + LENIENT, Day(5), Secs(5)); }));
}

TEST_F(OperatorTest, CompareTolerance) {
    EXPECT_FALSE(test(EQ, Dbl(1.000), Dbl(1.005)));
    EXPECT_TRUE(test(LT, Dbl(1.000), Dbl(1.005)));
    settings::current.compare_tolerance = 0.01f;
    settings::current.compare_tolerance_zero = 0;
    EXPECT_TRUE(test(EQ, Dbl(1.000), Dbl(1.005)));
    EXPECT_FALSE(test(LT, Dbl(1.000), Dbl(1.005)));
    EXPECT_TRUE(test(EQ, Real(1.0f), Real(1.005f)));
    EXPECT_TRUE(test(EQ + LENIENT, Int(1), Dbl(1.005)));
    EXPECT_FALSE(test(EQ, Dbl(1.0), Dbl(1.02)));
    // Exact types are not affected.
    EXPECT_FALSE(test(EQ, Cur(100), Cur(101)));
}

TEST_F(OperatorTest, ComparisonsClearTheExpectedType) {
    machine::expected_type() = INTEGER;
    test(EQ, Int(1), Int(1));
    EXPECT_EQ(machine::expected_type(), EXPECT_NONE);
    machine::expected_type() = INTEGER;
    op_contains(0, Txt("a"), Txt("a"));
    EXPECT_EQ(machine::expected_type(), EXPECT_NONE);
    machine::expected_type() = INTEGER;
    op_in_range(0, Int(1), Int(0), Int(2));
    EXPECT_EQ(machine::expected_type(), EXPECT_NONE);
}

TEST_F(OperatorTest, Contains) {
    struct Case {
        const char* what;
        vref l, r;
        bool result;
    };
    const Case cases[] = {
        {"inside", Txt("ABC"), Txt("B"), true},
        {"ignores case", Txt("ABC"), Txt("b"), true},
        {"at the end", Txt("ABC"), Txt("C"), true},
        {"trailing blanks of the right trimmed", Txt("ABC"), Txt("BC  "), true},
        {"trailing blanks of the left do not count", Txt("A "), Txt("A?"), false},
        {"absent", Txt("ABC"), Txt("D"), false},
        {"longer", Txt("AB"), Txt("ABC"), false},
        {"wildcards inside", Txt("XABCX"), Txt("A?C"), true},
        {"NOTE", Note("hello world"), Txt("o w"), true},
        {"blank right", Txt("ABC"), Txt("   "), false},
        {"null right", Txt("ABC"), Null(TEXT), false},
        {"null left", Null(TEXT), Txt("A"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_true(op_contains(0, c.l, c.r)), c.result) << c.what;
        EXPECT_EQ(is_true(op_contains(1, c.l, c.r)), !c.result) << c.what;
    }
    settings::current.case_sensitive = 1;
    EXPECT_TRUE(is_false(op_contains(0, Txt("ABC"), Txt("b"))));
    settings::current.many_wildcard = '%';
    settings::current.case_sensitive = 0;
    EXPECT_TRUE(is_true(op_contains(0, Txt("ABC"), Txt("b"))));
    EXPECT_TRUE(type_error([] { op_contains(0, Txt("1"), Int(1)); }));
    EXPECT_TRUE(type_error([] { op_contains(1, Int(1), Txt("1")); }));
}

TEST_F(OperatorTest, RangeTestConvertsBoundsToTheValuesType) {
    struct Case {
        const char* what;
        vref v, low, high;
        bool result;
    };
    const Case cases[] = {
        {"inside", Int(5), Int(1), Int(10), true},
        {"on the bounds", Int(1), Int(1), Int(1), true},
        {"above", Int(11), Int(1), Int(10), false},
        {"DOUBLE bounds for an INTEGER", Int(5), Dbl(4.9), Dbl(5.9), true},
        {"TEXT bounds for an INTEGER", Int(5), Txt("1"), Txt("10"), true},
        {"INTEGER bounds for a TEXT compare as text", Txt("5"), Int(1), Int(10), false},
        {"texts ignore case", Txt("m"), Txt("A"), Txt("Z"), true},
        {"NOTE value, TEXT bounds", Note("b"), Txt("a"), Txt("c"), true},
        {"no wildcards", Txt("B"), Txt("*"), Txt("*"), false},
        {"INTEGER bounds for a DATE", Day(DEC_5_1988), Int(DEC_5_1988 - 1), Int(DEC_5_1988), true},
        {"TEXT bounds for a DATE", Day(DEC_5_1988), Txt("12/01/88"), Txt("12/31/88"), true},
        {"REAL bounds for a TIME", Secs(100), Real(99.5f), Real(100.5f), true},
        {"DATE bound for a DOUBLE", Dbl(5.0), Day(5), Day(6), true},
        {"CURRENCY bounds for a CURRENCY", Cur(150), Cur(100), Cur(200), true},
        {"INTEGER bounds for a CURRENCY", Cur(150), Int(1), Int(2), true},
        {"unreadable bound", Int(5), Txt("x"), Int(10), false},
        {"null low", Int(5), Null(INTEGER), Int(10), false},
        {"null value", Null(INTEGER), Int(1), Int(10), false},
        {"all null", Null(INTEGER), Null(INTEGER), Null(TEXT), true},
        {"null value and low", Null(INTEGER), Null(INTEGER), Int(10), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_true(op_in_range(0, c.v, c.low, c.high)), c.result) << c.what;
        EXPECT_EQ(is_true(op_in_range(1, c.v, c.low, c.high)), !c.result) << c.what;
    }
    EXPECT_TRUE(type_error([] { op_in_range(0, Day(5), Secs(1), Secs(9)); }));
}

TEST_F(OperatorTest, NullTests) {
    EXPECT_TRUE(is_true(op_null_test(0, Null(DOUBLE))));
    EXPECT_TRUE(is_false(op_null_test(1, Null(DOUBLE))));
    EXPECT_TRUE(is_true(op_null_test(0, Txt(""))));
    EXPECT_TRUE(is_false(op_null_test(0, Txt(" "))));
    EXPECT_TRUE(is_true(op_null_test(1, Int(0))));
}

TEST_F(OperatorTest, RowCounterReadsZero) {
    EXPECT_TRUE(is_true(op_row_test(EQ, Int(0))));
    EXPECT_TRUE(is_true(op_row_test(LT, Int(1))));
    EXPECT_TRUE(is_false(op_row_test(GT, Int(1))));
    EXPECT_TRUE(is_true(op_row_test(GT, Int(-1))));
    EXPECT_TRUE(is_true(op_row_test(NE, Txt("3"))));
    EXPECT_TRUE(is_true(op_row_test(LE, Txt("0"))));
    EXPECT_TRUE(raises(2044, [] { op_row_test(EQ, Null(INTEGER)); }));
    EXPECT_TRUE(raises(2044, [] { op_row_test(EQ, Txt("x")); }));
    EXPECT_TRUE(raises(2044, [] { op_row_test(EQ, Dbl(0)); }));
}

TEST_F(OperatorTest, MembershipListsAreEmpty) {
    EXPECT_TRUE(is_false(op_member(0, 3, Int(1))));
    EXPECT_TRUE(is_true(op_member(1, 3, Int(1))));
}

}  // namespace
}  // namespace optest
