// Strict and lenient comparisons, containment, range, null, row-counter and
// membership tests.
#include <cmath>

#include "helpers.h"

namespace optest {
namespace {

using namespace revive::values;

// The masks are sums of three outcome bits: 1 for equal, 2 for less and 4 for greater. GE is 4 + 1
// = 5 and NE is 2 + 4 = 6, so a mask can be read as the outcomes it accepts. LENIENT is the next
// free bit, which is why a test may add it to one of the other masks without a carry.
constexpr int EQ = 1, NE = 6, GE = 5, GT = 4, LT = 2, LE = 3, LENIENT = 8;
// The day number that the text 12/05/88 stands for, read month first; the DATE rows pair the two.
constexpr int32_t DEC_5_1988 = 2187046;

// Runs one comparison and also checks that the result is one of the two truth values. Without that
// check a result that is neither would pass as false in the rows that expect false.
bool test(engine& e, int mask, vref l, vref r) {
    vref v = op_compare(e, mask, l, r);
    EXPECT_TRUE(is_true(e, v) || is_false(e, v));
    return is_true(e, v);
}

// The table is filled before the first comparison runs, so a comparison must leave the operands of
// the later rows intact.
TEST_F(OperatorTest, StrictComparisonsBySameType) {
    struct Case {
        const char* what;
        int mask;
        vref l, r;
        bool result;
    };
    // The step above 1.0 in a double is 2^-52: nextafter is one step away and still equal, while
    // 2^-51 is two steps and already less. A NaN against 1.0 comes out as equal, so EQ holds and
    // LT does not. CURRENCY groups have the weights 1, 10000 and so on, lowest first, so
    // Groups(-1, 1, 0, 0) is -1 + 10000 = 9999. A null equals a null and differs from 5, but does
    // not count as less than 5 from either side.
    const Case cases[] = {
        {"1 = 1", EQ, Int(e, 1), Int(e, 1), true},
        {"-1 < 1", LT, Int(e, -1), Int(e, 1), true},
        {"2 >= 3", GE, Int(e, 2), Int(e, 3), false},
        {"DATE <", LT, Day(e, 100), Day(e, 101), true},
        {"REAL >", GT, Real(e, 1.5f), Real(e, 1.25f), true},
        {"DOUBLE <>", NE, Dbl(e, 0.1), Dbl(e, 0.2), true},
        {"DOUBLEs one bit apart", EQ, Dbl(e, 1.0), Dbl(e, std::nextafter(1.0, 2.0)), true},
        {"DOUBLEs two bits apart", LT, Dbl(e, 1.0), Dbl(e, 1.0 + 0x1p-51), true},
        {"DOUBLEs far apart", GT, Dbl(e, 1e-300), Dbl(e, -1e300), true},
        {"zeros of both signs", EQ, Dbl(e, -0.0), Dbl(e, 0.0), true},
        {"infinities", LT, Dbl(e, -INFINITY), Dbl(e, INFINITY), true},
        {"an infinity and itself", EQ, Dbl(e, INFINITY), Dbl(e, INFINITY), true},
        {"a NaN is in no order", EQ, Dbl(e, NAN), Dbl(e, 1.0), true},
        {"nor less", LT, Dbl(e, NAN), Dbl(e, 1.0), false},
        {"CURRENCY across groups", GT, Cur(e, 10000), Cur(e, 9999), true},
        {"negative CURRENCY", LT, Cur(e, -10000), Cur(e, -9999), true},
        {"CURRENCY equal", LE, Cur(e, 123456789), Cur(e, 123456789), true},
        {"CURRENCY in the top group", GT, Cur(e, 9999999999999999LL), Cur(e, 9999999999999998LL), true},
        {"CURRENCY across three groups", LT, Cur(e, 999999999999LL), Cur(e, 1000000000000LL), true},
        {"CURRENCY across zero", LT, Cur(e, -1), Cur(e, 0), true},
        // Groups outside 0..9999 count by their weights.
        {"a group of 10000", EQ, Groups(e, 10000, 0, 0, 0), Cur(e, 10000), true},
        {"a group of 10000 and more", GT, Groups(e, 10000, 0, 0, 0), Cur(e, 9999), true},
        {"groups of mixed signs", LT, Groups(e, -1, 1, 0, 0), Cur(e, 10000), true},
        {"groups of mixed signs, equal", EQ, Groups(e, -1, 1, 0, 0), Cur(e, 9999), true},
        {"texts ignore trailing blanks", EQ, Txt(e, "ABC"), Txt(e, "ABC   "), true},
        {"a prefix is less", LT, Txt(e, "AB"), Txt(e, "ABC"), true},
        {"letters ignore case in order", LT, Txt(e, "abc"), Txt(e, "ABD"), true},
        {"letters ignore case in equality", EQ, Txt(e, "ABC"), Txt(e, "abc"), true},
        {"high codes sort below low ones", LT, Txt(e, "\x80"), Txt(e, "A"), true},
        {"no wildcards when strict", EQ, Txt(e, "ABC"), Txt(e, "A*"), false},
        {"NOTE against NOTE", EQ, Note(e, "x"), Note(e, "X"), true},
        {"null = null", EQ, Null(e, INTEGER), Null(e, INTEGER), true},
        {"null <= null", LE, Null(e, TEXT), Null(e, TEXT), true},
        {"null <> null", NE, Null(e, INTEGER), Null(e, INTEGER), false},
        {"null <> 5", NE, Null(e, INTEGER), Int(e, 5), true},
        {"null < 5", LT, Null(e, INTEGER), Int(e, 5), false},
        {"5 > null", GT, Int(e, 5), Null(e, INTEGER), false},
    };
    // The row's name goes into the message because a failure reports the same source position for
    // each row.
    for (const Case& c : cases) EXPECT_EQ(test(e, c.mask, c.l, c.r), c.result) << c.what;
}

// Without the LENIENT bit nothing is converted, not even TEXT to NOTE. Nulls carry a type as well,
// so an INTEGER null against a DOUBLE null is a type error and not a match. The last line shows
// that the added bit alone makes the first pair comparable.
TEST_F(OperatorTest, StrictComparisonNeedsEqualTypes) {
    EXPECT_TRUE(type_error(e, [&] { op_compare(e, EQ, Int(e, 1), Dbl(e, 1.0)); }));
    EXPECT_TRUE(type_error(e, [&] { op_compare(e, EQ, Txt(e, "a"), Note(e, "a")); }));
    EXPECT_TRUE(type_error(e, [&] { op_compare(e, NE, Null(e, INTEGER), Null(e, DOUBLE)); }));
    EXPECT_TRUE(test(e, EQ + LENIENT, Int(e, 1), Dbl(e, 1.0)));
}

// The setting splits EQ and NE from the ordering masks. The LT row is the telling one: by
// character codes 'a' (97) comes after 'A' (65), so "abc" is less than "ABD" only if order still
// ignores case. Lenient equality obeys the setting inside a wildcard match too, so "abc" does not
// match "A*".
TEST_F(OperatorTest, CaseSensitivityAppliesToEqualityOnly) {
    e.current.case_sensitive = 1;
    EXPECT_FALSE(test(e, EQ, Txt(e, "ABC"), Txt(e, "abc")));
    EXPECT_TRUE(test(e, NE, Txt(e, "ABC"), Txt(e, "abc")));
    EXPECT_TRUE(test(e, LT, Txt(e, "abc"), Txt(e, "ABD")));
    EXPECT_TRUE(test(e, GE, Txt(e, "abc"), Txt(e, "ABC")));
    EXPECT_FALSE(test(e, EQ + LENIENT, Txt(e, "abc"), Txt(e, "A*")));
}

// The type of the left operand decides how the right one is brought to it, so swapping the sides
// can change the result.
TEST_F(OperatorTest, LenientComparisonsConvertByPlan) {
    struct Case {
        const char* what;
        int mask;
        vref l, r;
        bool result;
    };
    const Case cases[] = {
        // int, real, dbl
        {"INTEGER < DOUBLE", LT, Int(e, 1), Dbl(e, 1.5), true},
        {"CURRENCY = DOUBLE", EQ, Cur(e, 150), Dbl(e, 1.5), true},
        {"CURRENCY = INTEGER", EQ, Cur(e, 200), Int(e, 2), true},
        {"REAL = DOUBLE in single precision", EQ, Real(e, 0.1f), Dbl(e, 0.1), true},
        {"DOUBLE <> REAL in double precision", NE, Dbl(e, 0.1), Real(e, 0.1f), true},
        {"REAL = INTEGER", EQ, Real(e, 3.0f), Int(e, 3), true},
        {"REAL < huge DOUBLE", LT, Real(e, 1e30f), Dbl(e, 1e300), true},
        {"DATE = DATE", EQ, Day(e, 5), Day(e, 5), true},
        // text and text-of
        {"wildcard", EQ, Txt(e, "ABC"), Txt(e, "A*"), true},
        {"wildcard, NOTE left", EQ, Note(e, "ABC"), Txt(e, "?B?"), true},
        {"no match", EQ, Txt(e, "ABC"), Txt(e, "B*"), false},
        {"no match is not equal", NE, Txt(e, "ABC"), Txt(e, "B*"), true},
        {"order has no wildcards", GE, Txt(e, "A*"), Txt(e, "A*"), true},
        {"TEXT = INTEGER as text", EQ, Txt(e, "15"), Int(e, 15), true},
        {"TEXT <> INTEGER as text", NE, Txt(e, "15.0"), Int(e, 15), true},
        {"TEXT < INTEGER as text", LT, Txt(e, "100"), Int(e, 9), true},
        {"TEXT = DOUBLE as text", EQ, Txt(e, "2.5"), Dbl(e, 2.5), true},
        {"TEXT = CURRENCY as text", EQ, Txt(e, "$1,234.50"), Cur(e, 123450), true},
        {"TEXT = DATE as text", EQ, Txt(e, "12/05/88"), Day(e, DEC_5_1988), true},
        // parse
        {"INTEGER = TEXT", EQ, Int(e, 15), Txt(e, " 15 "), true},
        {"INTEGER < TEXT", LT, Int(e, 9), Txt(e, "100"), true},
        {"DOUBLE = TEXT", EQ, Dbl(e, 1000), Txt(e, "1e3"), true},
        {"CURRENCY = TEXT", EQ, Cur(e, 500), Txt(e, "$5"), true},
        {"REAL = TEXT", EQ, Real(e, 2.5f), Txt(e, "2.5"), true},
        {"INTEGER = unreadable TEXT", EQ, Int(e, 15), Txt(e, "abc"), false},
        {"INTEGER <> unreadable TEXT", NE, Int(e, 15), Txt(e, "abc"), false},
        {"INTEGER <> unclean TEXT", NE, Int(e, 15), Txt(e, "1 5"), false},
        // pattern
        {"DATE matches month", EQ, Day(e, DEC_5_1988), Txt(e, "12/\?\?/88"), true},
        {"DATE matches year", EQ, Day(e, DEC_5_1988), Txt(e, "\?\?/\?\?/88"), true},
        {"DATE other month", EQ, Day(e, DEC_5_1988), Txt(e, "11/\?\?/88"), false},
        {"DATE pattern ignores the operator", NE, Day(e, DEC_5_1988), Txt(e, "12/05/88"), true},
        {"DATE against a NOTE pattern", EQ, Day(e, DEC_5_1988), Note(e, "12/\?\?/88"), true},
        {"TIME matches", EQ, Secs(e, 13 * 3600 + 30 * 60), Txt(e, "1?:30"), true},
        {"TIME other minute", EQ, Secs(e, 13 * 3600 + 31 * 60), Txt(e, "1?:30"), false},
        // nulls
        {"null = null", EQ, Null(e, DATE), Null(e, INTEGER), true},
        {"null TEXT <> 5", NE, Null(e, TEXT), Int(e, 5), true},
        {"null against a pattern", EQ, Txt(e, "ABC"), Null(e, TEXT), false},
    };
    // The rows list plain masks; the lenient bit is added here for the whole table.
    for (const Case& c : cases) EXPECT_EQ(test(e, c.mask + LENIENT, c.l, c.r), c.result) << c.what;
}

// Lenient comparison does not treat a DATE or TIME as a count, although the range test accepts
// INTEGER bounds for a DATE. The error must come with the date or time on either side and for
// order as well as equality.
TEST_F(OperatorTest, LenientDashesAreTypeErrors) {
    EXPECT_TRUE(type_error(e, [&] { op_compare(e, EQ + LENIENT, Day(e, 5), Int(e, 5)); }));
    EXPECT_TRUE(type_error(e, [&] { op_compare(e, LT + LENIENT, Int(e, 5), Secs(e, 5)); }));
    EXPECT_TRUE(type_error(e, [&] { op_compare(e, EQ + LENIENT, Day(e, 5), Secs(e, 5)); }));
}

// At first 1.000 and 1.005 are distinct, which shows that the later results come from the setting.
TEST_F(OperatorTest, CompareTolerance) {
    EXPECT_FALSE(test(e, EQ, Dbl(e, 1.000), Dbl(e, 1.005)));
    EXPECT_TRUE(test(e, LT, Dbl(e, 1.000), Dbl(e, 1.005)));
    // The difference of 0.005 now lies within 0.01, so EQ holds and LT must fail: values that
    // count as equal have no order. A difference of 0.02 is still outside. The tolerance also
    // applies to REAL pairs and to an INTEGER compared leniently with a DOUBLE.
    e.current.compare_tolerance = 0.01f;
    e.current.compare_tolerance_zero = 0;
    EXPECT_TRUE(test(e, EQ, Dbl(e, 1.000), Dbl(e, 1.005)));
    EXPECT_FALSE(test(e, LT, Dbl(e, 1.000), Dbl(e, 1.005)));
    EXPECT_TRUE(test(e, EQ, Real(e, 1.0f), Real(e, 1.005f)));
    EXPECT_TRUE(test(e, EQ + LENIENT, Int(e, 1), Dbl(e, 1.005)));
    EXPECT_FALSE(test(e, EQ, Dbl(e, 1.0), Dbl(e, 1.02)));
    // Exact types are not affected.
    EXPECT_FALSE(test(e, EQ, Cur(e, 100), Cur(e, 101)));
}

// The expected type is state kept in the engine between operators, and a comparison must not leave
// it set for whatever runs next. It is set again before each operator because the one before has
// just cleared it; otherwise the later checks would pass without testing anything.
TEST_F(OperatorTest, ComparisonsClearTheExpectedType) {
    machine::expected_type(e) = INTEGER;
    test(e, EQ, Int(e, 1), Int(e, 1));
    EXPECT_EQ(machine::expected_type(e), EXPECT_NONE);
    machine::expected_type(e) = INTEGER;
    op_contains(e, 0, Txt(e, "a"), Txt(e, "a"));
    EXPECT_EQ(machine::expected_type(e), EXPECT_NONE);
    machine::expected_type(e) = INTEGER;
    op_in_range(e, 0, Int(e, 1), Int(e, 0), Int(e, 2));
    EXPECT_EQ(machine::expected_type(e), EXPECT_NONE);
}

// The second argument of op_contains negates the answer. Both operands must be texts or notes, as
// nothing is converted here.
TEST_F(OperatorTest, Contains) {
    struct Case {
        const char* what;
        vref l, r;
        bool result;
    };
    // Trailing blanks are dropped on both sides before the search: "BC  " is found as "BC", but "A
    // " becomes "A", which leaves nothing for the question mark in "A?" to match. A right side of
    // blanks alone is found nowhere, and a null on either side gives false.
    const Case cases[] = {
        {"inside", Txt(e, "ABC"), Txt(e, "B"), true},
        {"ignores case", Txt(e, "ABC"), Txt(e, "b"), true},
        {"at the end", Txt(e, "ABC"), Txt(e, "C"), true},
        {"trailing blanks of the right trimmed", Txt(e, "ABC"), Txt(e, "BC  "), true},
        {"trailing blanks of the left do not count", Txt(e, "A "), Txt(e, "A?"), false},
        {"absent", Txt(e, "ABC"), Txt(e, "D"), false},
        {"longer", Txt(e, "AB"), Txt(e, "ABC"), false},
        {"wildcards inside", Txt(e, "XABCX"), Txt(e, "A?C"), true},
        {"NOTE", Note(e, "hello world"), Txt(e, "o w"), true},
        {"blank right", Txt(e, "ABC"), Txt(e, "   "), false},
        {"null right", Txt(e, "ABC"), Null(e, TEXT), false},
        {"null left", Null(e, TEXT), Txt(e, "A"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_true(e, op_contains(e, 0, c.l, c.r)), c.result) << c.what;
        // Negation is a plain inversion, so a null or blank operand makes the negated test true.
        EXPECT_EQ(is_true(e, op_contains(e, 1, c.l, c.r)), !c.result) << c.what;
    }
    e.current.case_sensitive = 1;
    EXPECT_TRUE(is_false(e, op_contains(e, 0, Txt(e, "ABC"), Txt(e, "b"))));
    // A plain search must still succeed when the many-character wildcard is no longer '*', so the
    // search may not rely on that character being fixed.
    e.current.many_wildcard = '%';
    e.current.case_sensitive = 0;
    EXPECT_TRUE(is_true(e, op_contains(e, 0, Txt(e, "ABC"), Txt(e, "b"))));
    // The type error comes in both forms, whichever side holds the number.
    EXPECT_TRUE(type_error(e, [&] { op_contains(e, 0, Txt(e, "1"), Int(e, 1)); }));
    EXPECT_TRUE(type_error(e, [&] { op_contains(e, 1, Int(e, 1), Txt(e, "1")); }));
}

// The value keeps its type and both bounds are brought to it, so the value's type decides what
// order is used.
TEST_F(OperatorTest, RangeTestConvertsBoundsToTheValuesType) {
    struct Case {
        const char* what;
        vref v, low, high;
        bool result;
    };
    // The TEXT "5" is compared with "1" and "10" as text, where "5" comes after "10", so it is
    // outside; the INTEGER 5 with TEXT bounds is inside. CURRENCY 150 stands for 1.50 and lies
    // between 1 and 2, which become 100 and 200 units. A bound that cannot be read gives false.
    // Nulls are in range only when the value and both bounds are null, whatever types the nulls
    // have.
    const Case cases[] = {
        {"inside", Int(e, 5), Int(e, 1), Int(e, 10), true},
        {"on the bounds", Int(e, 1), Int(e, 1), Int(e, 1), true},
        {"above", Int(e, 11), Int(e, 1), Int(e, 10), false},
        {"DOUBLE bounds for an INTEGER", Int(e, 5), Dbl(e, 4.9), Dbl(e, 5.9), true},
        {"TEXT bounds for an INTEGER", Int(e, 5), Txt(e, "1"), Txt(e, "10"), true},
        {"INTEGER bounds for a TEXT compare as text", Txt(e, "5"), Int(e, 1), Int(e, 10), false},
        {"texts ignore case", Txt(e, "m"), Txt(e, "A"), Txt(e, "Z"), true},
        {"NOTE value, TEXT bounds", Note(e, "b"), Txt(e, "a"), Txt(e, "c"), true},
        {"no wildcards", Txt(e, "B"), Txt(e, "*"), Txt(e, "*"), false},
        {"INTEGER bounds for a DATE", Day(e, DEC_5_1988), Int(e, DEC_5_1988 - 1), Int(e, DEC_5_1988), true},
        {"TEXT bounds for a DATE", Day(e, DEC_5_1988), Txt(e, "12/01/88"), Txt(e, "12/31/88"), true},
        {"REAL bounds for a TIME", Secs(e, 100), Real(e, 99.5f), Real(e, 100.5f), true},
        {"DATE bound for a DOUBLE", Dbl(e, 5.0), Day(e, 5), Day(e, 6), true},
        {"CURRENCY bounds for a CURRENCY", Cur(e, 150), Cur(e, 100), Cur(e, 200), true},
        {"INTEGER bounds for a CURRENCY", Cur(e, 150), Int(e, 1), Int(e, 2), true},
        {"unreadable bound", Int(e, 5), Txt(e, "x"), Int(e, 10), false},
        {"null low", Int(e, 5), Null(e, INTEGER), Int(e, 10), false},
        {"null value", Null(e, INTEGER), Int(e, 1), Int(e, 10), false},
        {"all null", Null(e, INTEGER), Null(e, INTEGER), Null(e, TEXT), true},
        {"null value and low", Null(e, INTEGER), Null(e, INTEGER), Int(e, 10), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_true(e, op_in_range(e, 0, c.v, c.low, c.high)), c.result) << c.what;
        // The negated form inverts failures as well, so a value with an unreadable or null bound
        // counts as not in range.
        EXPECT_EQ(is_true(e, op_in_range(e, 1, c.v, c.low, c.high)), !c.result) << c.what;
    }
    // DATE and TIME do not convert into each other, so this is an error and not just false.
    EXPECT_TRUE(type_error(e, [&] { op_in_range(e, 0, Day(e, 5), Secs(e, 1), Secs(e, 9)); }));
}

// An empty text counts as null, but a single blank does not, and neither does the number 0. The
// second argument negates the test.
TEST_F(OperatorTest, NullTests) {
    EXPECT_TRUE(is_true(e, op_null_test(e, 0, Null(e, DOUBLE))));
    EXPECT_TRUE(is_false(e, op_null_test(e, 1, Null(e, DOUBLE))));
    EXPECT_TRUE(is_true(e, op_null_test(e, 0, Txt(e, ""))));
    EXPECT_TRUE(is_false(e, op_null_test(e, 0, Txt(e, " "))));
    EXPECT_TRUE(is_true(e, op_null_test(e, 1, Int(e, 0))));
}

// The counter stands on the left of the mask and reads 0, so LT with 1 asks whether 0 < 1. The
// operand may be an INTEGER or a text that reads as one. A null, an unreadable text or a DOUBLE
// raises error 2044, even when the DOUBLE is 0.
TEST_F(OperatorTest, RowCounterReadsZero) {
    EXPECT_TRUE(is_true(e, op_row_test(e, EQ, Int(e, 0))));
    EXPECT_TRUE(is_true(e, op_row_test(e, LT, Int(e, 1))));
    EXPECT_TRUE(is_false(e, op_row_test(e, GT, Int(e, 1))));
    EXPECT_TRUE(is_true(e, op_row_test(e, GT, Int(e, -1))));
    EXPECT_TRUE(is_true(e, op_row_test(e, NE, Txt(e, "3"))));
    EXPECT_TRUE(is_true(e, op_row_test(e, LE, Txt(e, "0"))));
    EXPECT_TRUE(raises(e, 2044, [&] { op_row_test(e, EQ, Null(e, INTEGER)); }));
    EXPECT_TRUE(raises(e, 2044, [&] { op_row_test(e, EQ, Txt(e, "x")); }));
    EXPECT_TRUE(raises(e, 2044, [&] { op_row_test(e, EQ, Dbl(e, 0)); }));
}

// With nothing in the list a value is no member, so the plain form gives false and the negated
// form true.
TEST_F(OperatorTest, MembershipListsAreEmpty) {
    EXPECT_TRUE(is_false(e, op_member(e, 0, 3, Int(e, 1))));
    EXPECT_TRUE(is_true(e, op_member(e, 1, 3, Int(e, 1))));
}

}  // namespace
}  // namespace optest
