// Numeric, conditional and financial functions.
#include <cmath>
#include <ctime>
#include <limits>

#include "fn_helpers.h"

namespace fntest {
namespace {

using values::CURRENCY;
using values::DOUBLE;
using values::INTEGER;
using values::REAL;
using values::TEXT;

// Result types are pinned along with the values: ABS keeps INTEGER but widens REAL to DOUBLE,
// while the elementary functions answer DOUBLE even for INTEGER input. Null goes in and null of
// the result type comes out.
TEST_F(Fn, AbsAndElementaryFunctions) {
    // Arguments are built inside each lambda, so a row allocates its values when it runs and not
    // while the table is set up. The EXP rows show that the limit lies below that of a C++ double:
    // e^708 is about 3.02e307, which a double can hold, yet the answer is null. EXP(800) overflows
    // even the double.
    expect_rows(e, {
        {"ABS(-5)", [&] { return call(OP("ABS"), {I(e, -5)}); }, INTEGER, false, 5},
        {"ABS(REAL -2.5)", [&] { return call(OP("ABS"), {R(e, -2.5f)}); }, DOUBLE, false, 2.5},
        {"ABS(null INTEGER)", [&] { return call(OP("ABS"), {NUL(e, INTEGER)}); }, INTEGER, true},
        {"ABS(null DOUBLE)", [&] { return call(OP("ABS"), {NUL(e, DOUBLE)}); }, DOUBLE, true},
        {"EXP(0)", [&] { return call(OP("EXP"), {I(e, 0)}); }, DOUBLE, false, 1.0},
        {"EXP(800)", [&] { return call(OP("EXP"), {I(e, 800)}); }, DOUBLE, true},
        {"EXP(708)", [&] { return call(OP("EXP"), {I(e, 708)}); }, DOUBLE, true},  // above 1e307
        {"LOG10(100)", [&] { return call(OP("LOG10"), {D(e, 100)}); }, DOUBLE, false, 2.0},
        {"LOG(e)", [&] { return call(OP("LOG"), {D(e, std::exp(1.0))}); }, DOUBLE, false, 1.0},
        {"SQRT(2)", [&] { return call(OP("SQRT"), {I(e, 2)}); }, DOUBLE, false, std::sqrt(2.0)},
        {"ACOS(-1)", [&] { return call(OP("ACOS"), {I(e, -1)}); }, DOUBLE, false, 3.14159265358979},
        {"ASIN(1)", [&] { return call(OP("ASIN"), {R(e, 1)}); }, DOUBLE, false, 1.5707963267949},
        {"ATAN(1)", [&] { return call(OP("ATAN"), {I(e, 1)}); }, DOUBLE, false, 0.785398163397448},
        {"COS(0)", [&] { return call(OP("COS"), {I(e, 0)}); }, DOUBLE, false, 1.0},
        {"SIN(pi/2)", [&] { return call(OP("SIN"), {D(e, 1.5707963267949)}); }, DOUBLE, false, 1.0},
        {"TAN(1)", [&] { return call(OP("TAN"), {I(e, 1)}); }, DOUBLE, false, std::tan(1.0)},
        {"COSH(1)", [&] { return call(OP("COSH"), {I(e, 1)}); }, DOUBLE, false, std::cosh(1.0)},
        {"SINH(1)", [&] { return call(OP("SINH"), {I(e, 1)}); }, DOUBLE, false, std::sinh(1.0)},
        {"TANH(1)", [&] { return call(OP("TANH"), {I(e, 1)}); }, DOUBLE, false, std::tanh(1.0)},
        // An infinite result is no value: null, never a DOUBLE that shows "*".
        {"SINH(1000)", [&] { return call(OP("SINH"), {I(e, 1000)}); }, DOUBLE, true},
        {"COS(null)", [&] { return call(OP("COS"), {NUL(e, REAL)}); }, DOUBLE, true},
    });
    // CURRENCY, DATE and text are refused outright. The text "4" is not parsed as a number, and
    // CURRENCY is not widened to DOUBLE here, though MAX and AVE below accept it.
    EXPECT_TRUE(type_error(OP("ABS"), {CUR(e, 1)}));
    EXPECT_TRUE(type_error(OP("SQRT"), {T(e, "4")}));
    EXPECT_TRUE(type_error(OP("SIN"), {CUR(e, 1)}));
    EXPECT_TRUE(type_error(OP("LOG"), {DT(e, 2000, 1, 1)}));
}

// An argument outside a function's domain gives null or zero depending on null_as_zero. The result
// type must be the same under both settings, so type is checked separately from null.
TEST_F(Fn, DomainFailuresFollowNullAsZero) {
    for (int on = 0; on <= 1; ++on) {
        e.current.null_as_zero = uint16_t(on);
        for (const char* name : {"SQRT", "LOG", "LOG10", "ACOS", "ASIN"}) {
            // Each function gets an argument just outside its own domain: -1 for SQRT, 1.5 for the
            // names starting with A (ACOS and ASIN accept -1 to 1), and 0 for the two logarithms.
            // The name is wrapped in std::string because == on two char pointers would compare
            // addresses.
            vref v = call(OP(name), {D(e, std::string(name) == "SQRT" ? -1.0 : (name[0] == 'A' ? 1.5 : 0.0))});
            EXPECT_EQ(type(e, v), DOUBLE) << name;
            // With the setting at 0 the result must be null, with 1 it must not be, hence the
            // negated loop variable.
            EXPECT_EQ(null(e, v), !on) << name;
            // The number is read only when the setting replaces null by zero; in the other round
            // there is no value to compare.
            if (on) {
                EXPECT_EQ(as_double(e, v), 0.0) << name;
            }
            values::temp_reset(e);
        }
        // A zero second argument counts as a domain failure for ATAN2, although std::atan2(1, 0)
        // is defined and gives pi/2. An implementation that merely forwards to the library would
        // fail here.
        vref a = call(OP("ATAN2"), {I(e, 1), I(e, 0)});
        EXPECT_EQ(null(e, a), !on);
        // Integer remainder by zero is undefined behaviour in C++, so the divisor has to be tested
        // before % is applied. The result stays INTEGER whether it is null or zero.
        vref m = call(OP("MOD"), {I(e, 7), I(e, 0)});
        EXPECT_EQ(type(e, m), INTEGER);
        EXPECT_EQ(null(e, m), !on);
        // One DOUBLE operand is enough to make the result DOUBLE, and that holds on failure too.
        vref md = call(OP("MOD"), {D(e, 7), I(e, 0)});
        EXPECT_EQ(type(e, md), DOUBLE);
        EXPECT_EQ(null(e, md), !on);
        values::temp_reset(e);
    }
}

// Sign and type rules for the two-argument functions. ATAN2 uses both signs to find the quadrant,
// so (-1,-1) gives -3pi/4 and not pi/4. MOD takes the sign of its first argument: -7 is -2*3 - 1,
// so the answer is -1.
TEST_F(Fn, Atan2DimModSign) {
    // DIM is the difference floored at zero: 5-3 gives 2, 3-5 gives 0. DIM(999999999,-1) would be
    // 1000000000, which fits 32 bits but exceeds the INTEGER range, so it is null. SIGN joins the
    // magnitude of the first argument to the sign of the second, counts zero as positive, and
    // keeps the first argument's type. MOD(lowest,-1) needs its own handling, since INT32_MIN % -1
    // overflows in C++.
    expect_rows(e, {
        {"ATAN2(1,1)", [&] { return call(OP("ATAN2"), {I(e, 1), I(e, 1)}); }, DOUBLE, false, 0.785398163397448},
        {"ATAN2(-1,-1)", [&] { return call(OP("ATAN2"), {D(e, -1), R(e, -1)}); }, DOUBLE, false, -2.35619449019234},
        {"ATAN2(null,1)", [&] { return call(OP("ATAN2"), {NUL(e, INTEGER), I(e, 1)}); }, DOUBLE, true},
        {"MOD(7,3)", [&] { return call(OP("MOD"), {I(e, 7), I(e, 3)}); }, INTEGER, false, 1},
        {"MOD(-7,3)", [&] { return call(OP("MOD"), {I(e, -7), I(e, 3)}); }, INTEGER, false, -1},
        {"MOD(7,-3)", [&] { return call(OP("MOD"), {I(e, 7), I(e, -3)}); }, INTEGER, false, 1},
        {"MOD(7.5,2)", [&] { return call(OP("MOD"), {D(e, 7.5), I(e, 2)}); }, DOUBLE, false, 1.5},
        {"MOD(-7.5,2)", [&] { return call(OP("MOD"), {D(e, -7.5), I(e, 2)}); }, DOUBLE, false, -1.5},
        {"MOD(lowest,-1)", [&] { return call(OP("MOD"), {I(e, INT32_MIN), I(e, -1)}); }, INTEGER, false, 0},
        {"MOD(null,3)", [&] { return call(OP("MOD"), {NUL(e, INTEGER), I(e, 3)}); }, INTEGER, true},
        {"DIM(3,5)", [&] { return call(OP("DIM"), {I(e, 3), I(e, 5)}); }, INTEGER, false, 0},
        {"DIM(5,3)", [&] { return call(OP("DIM"), {I(e, 5), I(e, 3)}); }, INTEGER, false, 2},
        {"DIM(999999999,-1)", [&] { return call(OP("DIM"), {I(e, 999999999), I(e, -1)}); }, INTEGER, true},
        {"DIM(5.5,3)", [&] { return call(OP("DIM"), {D(e, 5.5), I(e, 3)}); }, DOUBLE, false, 2.5},
        {"DIM(3,5.5)", [&] { return call(OP("DIM"), {I(e, 3), D(e, 5.5)}); }, DOUBLE, false, 0},
        {"DIM(3.0,null)", [&] { return call(OP("DIM"), {D(e, 3), NUL(e, DOUBLE)}); }, DOUBLE, true},
        {"SIGN(-4,0)", [&] { return call(OP("SIGN"), {I(e, -4), I(e, 0)}); }, INTEGER, false, 4},
        {"SIGN(4,-1)", [&] { return call(OP("SIGN"), {I(e, 4), I(e, -1)}); }, INTEGER, false, -4},
        {"SIGN(REAL 2.5,-1)", [&] { return call(OP("SIGN"), {R(e, 2.5f), I(e, -1)}); }, REAL, false, -2.5},
        {"SIGN(3, REAL -1)", [&] { return call(OP("SIGN"), {I(e, 3), R(e, -1)}); }, INTEGER, false, -3},
        {"SIGN(-2.5, 1.0)", [&] { return call(OP("SIGN"), {D(e, -2.5), D(e, 1)}); }, DOUBLE, false, 2.5},
    });
    // Bad types are tried in the first and in the second position, so a check that looks at one
    // operand alone does not pass.
    for (const char* name : {"ATAN2", "DIM", "MOD", "SIGN"}) {
        EXPECT_TRUE(type_error(OP(name), {CUR(e, 1), I(e, 1)})) << name;
        EXPECT_TRUE(type_error(OP(name), {I(e, 1), T(e, "1")})) << name;
        EXPECT_TRUE(type_error(OP(name), {DT(e, 2000, 1, 1), I(e, 1)})) << name;
    }
}

// INT cuts toward zero, whereas NINT rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
// AINT and ANINT do the same two jobs but answer DOUBLE.
TEST_F(Fn, IntegerParts) {
    // The INTEGER range applies after the fraction is dropped: -999999999.9 becomes -999999999 and
    // is accepted, while 1e9 is one past the top and gives null. ANINT(1e20) keeps its value
    // because a DOUBLE result has no such limit, so it must not pass through a 32-bit integer.
    expect_rows(e, {
        {"INT(-2.7)", [&] { return call(OP("INT"), {D(e, -2.7)}); }, INTEGER, false, -2},
        {"INT(REAL 2.7)", [&] { return call(OP("INT"), {R(e, 2.7f)}); }, INTEGER, false, 2},
        {"INT(1e9)", [&] { return call(OP("INT"), {D(e, 1e9)}); }, INTEGER, true},
        {"INT(-999999999.9)", [&] { return call(OP("INT"), {D(e, -999999999.9)}); }, INTEGER, false, -999999999},
        {"NINT(2.5)", [&] { return call(OP("NINT"), {D(e, 2.5)}); }, INTEGER, false, 3},
        {"NINT(-2.5)", [&] { return call(OP("NINT"), {D(e, -2.5)}); }, INTEGER, false, -3},
        {"NINT(-0.7)", [&] { return call(OP("NINT"), {D(e, -0.7)}); }, INTEGER, false, 0},
        {"NINT(2.4)", [&] { return call(OP("NINT"), {D(e, 2.4)}); }, INTEGER, false, 2},
        {"NINT(7)", [&] { return call(OP("NINT"), {I(e, 7)}); }, INTEGER, false, 7},
        {"AINT(3.9)", [&] { return call(OP("AINT"), {D(e, 3.9)}); }, DOUBLE, false, 3.0},
        {"AINT(-3.9)", [&] { return call(OP("AINT"), {D(e, -3.9)}); }, DOUBLE, false, -3.0},
        {"ANINT(-3.5)", [&] { return call(OP("ANINT"), {D(e, -3.5)}); }, DOUBLE, false, -4.0},
        {"ANINT(1e20)", [&] { return call(OP("ANINT"), {D(e, 1e20)}); }, DOUBLE, false, 1e20, 0},
        {"FLOAT(3)", [&] { return call(OP("FLOAT"), {I(e, 3)}); }, DOUBLE, false, 3.0},
        {"INT(null)", [&] { return call(OP("INT"), {NUL(e, DOUBLE)}); }, INTEGER, true},
        {"AINT(null)", [&] { return call(OP("AINT"), {NUL(e, INTEGER)}); }, DOUBLE, true},
        {"FLOAT(null)", [&] { return call(OP("FLOAT"), {NUL(e, INTEGER)}); }, DOUBLE, true},
    });
    // FLOAT takes INTEGER only; even REAL and DOUBLE are type errors.
    EXPECT_TRUE(type_error(OP("FLOAT"), {R(e, 1)}));
    EXPECT_TRUE(type_error(OP("FLOAT"), {D(e, 1)}));
    EXPECT_TRUE(type_error(OP("INT"), {CUR(e, 1)}));
    EXPECT_TRUE(type_error(OP("NINT"), {T(e, "1")}));
}

// The result type is worked out from all arguments together: INTEGER gives way to DOUBLE, and both
// give way to CURRENCY. A single null argument makes the whole result null, still of the common
// type.
TEST_F(Fn, AveMaxMinCommonType) {
    // The table's lambdas capture these locals by reference, so they have to outlive the
    // expect_rows call.
    auto MAX = OP("MAX"), MIN = OP("MIN"), AVE = OP("AVE");
    // DATE results are compared as day numbers. The two days lie 60 apart, 31 for January and 29
    // for February in a leap year.
    const int32_t d1 = day_number(2000, 1, 1), d2 = day_number(2000, 3, 1);
    // Averages of INTEGER and DATE values round halves away from zero: (1+2)/2 = 1.5 gives 2, -1.5
    // gives -2, and days d1 and d1+3 give d1+2. REAL arguments average to a DOUBLE, while MAX of a
    // REAL stays REAL because it returns one of its arguments.
    expect_rows(e, {
        {"MAX(3,7,5)", [&] { return call(MAX, {I(e, 3), I(e, 7), I(e, 5)}); }, INTEGER, false, 7},
        {"MIN(3,-7,5)", [&] { return call(MIN, {I(e, 3), I(e, -7), I(e, 5)}); }, INTEGER, false, -7},
        {"AVE(1,2)", [&] { return call(AVE, {I(e, 1), I(e, 2)}); }, INTEGER, false, 2},
        {"AVE(-1,-2)", [&] { return call(AVE, {I(e, -1), I(e, -2)}); }, INTEGER, false, -2},
        {"AVE(1,2.0)", [&] { return call(AVE, {I(e, 1), D(e, 2)}); }, DOUBLE, false, 1.5},
        {"AVE(REAL 1, REAL 2)", [&] { return call(AVE, {R(e, 1), R(e, 2)}); }, DOUBLE, false, 1.5},
        {"MAX(1, CUR 2.5, 2.0)", [&] { return call(MAX, {I(e, 1), CUR(e, 2.5), D(e, 2)}); }, CURRENCY, false, 2.5},
        {"AVE(CUR 1, 2)", [&] { return call(AVE, {CUR(e, 1), I(e, 2)}); }, CURRENCY, false, 1.5},
        {"MAX(two DATEs)", [&] { return call(MAX, {DAY(e, d1), DAY(e, d2)}); }, values::DATE, false, double(d2)},
        {"AVE(two DATEs)", [&] { return call(AVE, {DAY(e, d1), DAY(e, d1 + 3)}); }, values::DATE, false, double(d1 + 2)},
        {"MIN(two TIMEs)", [&] { return call(MIN, {TM(e, 50), TM(e, 40)}); }, values::TIME, false, 40},
        {"MAX(REAL 2.5)", [&] { return call(MAX, {R(e, 2.5f)}); }, REAL, false, 2.5},
        {"MAX(7)", [&] { return call(MAX, {I(e, 7)}); }, INTEGER, false, 7},
        {"MAX(1,null,3)", [&] { return call(MAX, {I(e, 1), NUL(e, INTEGER), I(e, 3)}); }, INTEGER, true},
        {"AVE(1,null DOUBLE)", [&] { return call(AVE, {I(e, 1), NUL(e, DOUBLE)}); }, DOUBLE, true},
        {"MIN(CUR null, 1)", [&] { return call(MIN, {NUL(e, CURRENCY), I(e, 1)}); }, CURRENCY, true},
    });
    // DATE does not combine with a number, and both orders are tried so that the outcome cannot
    // depend on which type is met first. TIME and DATE do not combine with each other either.
    EXPECT_TRUE(type_error(AVE, {DT(e, 2000, 1, 1), I(e, 1)}));
    EXPECT_TRUE(type_error(AVE, {I(e, 1), DT(e, 2000, 1, 1)}));
    EXPECT_TRUE(type_error(MAX, {TM(e, 1), DT(e, 2000, 1, 1)}));
    // Text has no place in these functions, not even as a lone argument or when all arguments are
    // text, where a common type would seem to exist.
    EXPECT_TRUE(type_error(MAX, {T(e, "a")}));
    EXPECT_TRUE(type_error(MAX, {NT(e, "a")}));
    EXPECT_TRUE(type_error(MIN, {T(e, "a"), T(e, "b")}));
    EXPECT_TRUE(type_error(MIN, {e.constants.true_value}));
    // An empty argument list is reported as a type error, so no average over a count of zero is
    // ever formed.
    EXPECT_TRUE(type_error(AVE, {}));
}

TEST_F(Fn, AveMaxMinOverManyArguments) {
    // 255 arguments, the most one operand byte counts; MAX keeps the first
    // of equal values, which only matters for the copy it returns.
    uint32_t a[255];
    // All slots share the engine's constant zero, so only the one slot changed below refers to a
    // newly built value.
    for (int k = 0; k < 255; ++k) a[k] = e.constants.zero_of[INTEGER];
    // The largest value sits well past the first slot, so MAX has to scan on to find it.
    a[100] = I(e, 9);
    EXPECT_EQ(as_int(e, functions::call_function(e, OP("MAX"), a, 255)), 9);
    // A call can release its temporary arguments, so the slot goes back to the constant and the
    // old reference is not used again.
    a[100] = e.constants.zero_of[INTEGER];
    // One 255 among 254 zeros makes the average exactly 255/255 = 1, which comes out right only if
    // the full count is used as divisor.
    a[7] = I(e, 255);
    EXPECT_EQ(as_int(e, functions::call_function(e, OP("AVE"), a, 255)), 1);
}

// The first two arguments are compared; the third is returned if the test holds, the fourth if
// not. "C" therefore means the condition held and "D" that it did not.
TEST_F(Fn, ConditionalChoice) {
    auto IFEQ = OP("IFEQ"), IFLT = OP("IFLT"), IFGT = OP("IFGT");
    auto pick = [&](vref v) { return as_text(e, v); };
    EXPECT_EQ(pick(call(IFEQ, {NUL(e, INTEGER), NUL(e, INTEGER), T(e, "C"), T(e, "D")})), "C");
    // Two nulls select the third argument even for a strict less-than. With just one null, as in
    // the next checks, the fourth is selected.
    EXPECT_EQ(pick(call(IFLT, {NUL(e, INTEGER), NUL(e, INTEGER), T(e, "C"), T(e, "D")})), "C");
    EXPECT_EQ(pick(call(IFEQ, {I(e, 1), NUL(e, INTEGER), T(e, "C"), T(e, "D")})), "D");
    EXPECT_EQ(pick(call(IFGT, {NUL(e, DOUBLE), D(e, 1), T(e, "C"), T(e, "D")})), "D");
    EXPECT_EQ(pick(call(IFLT, {I(e, 1), I(e, 2), T(e, "C"), T(e, "D")})), "C");
    EXPECT_EQ(pick(call(IFGT, {I(e, 1), I(e, 2), T(e, "C"), T(e, "D")})), "D");
    // Numbers of different types compare by value. The pair 1.5 and 1.25 in the next check is
    // exact in both REAL and DOUBLE, so no rounding can affect the outcome.
    EXPECT_EQ(pick(call(IFEQ, {CUR(e, 1), I(e, 1), T(e, "C"), T(e, "D")})), "C");
    EXPECT_EQ(pick(call(IFGT, {R(e, 1.5f), D(e, 1.25), T(e, "C"), T(e, "D")})), "C");
    EXPECT_EQ(pick(call(IFGT, {DT(e, 2000, 3, 1), DT(e, 2000, 2, 29), T(e, "C"), T(e, "D")})), "C");
    EXPECT_EQ(pick(call(IFLT, {TM(e, 5), TM(e, 6), T(e, "C"), T(e, "D")})), "C");
    // The 32-bit difference must not wrap for words far apart.
    EXPECT_EQ(pick(call(IFLT, {I(e, INT32_MIN), I(e, INT32_MAX - 1), T(e, "C"), T(e, "D")})), "C");
    // Texts: trailing blanks ignored; IFEQ follows the case setting, the
    // ordering tests never do; codes 128..255 sort below ASCII.
    EXPECT_EQ(pick(call(IFEQ, {T(e, "abc  "), NT(e, "ABC"), T(e, "C"), T(e, "D")})), "C");
    // Case is ignored when ordering: by raw codes 'a' (97) would come after 'A' (65) and the
    // answer would be "D".
    EXPECT_EQ(pick(call(IFLT, {T(e, "abc"), T(e, "ABD"), T(e, "C"), T(e, "D")})), "C");
    // When one text is a prefix of the other, the shorter sorts first.
    EXPECT_EQ(pick(call(IFLT, {T(e, "AB"), T(e, "ABC"), T(e, "C"), T(e, "D")})), "C");
    EXPECT_EQ(pick(call(IFLT, {T(e, "\x82"), T(e, "A"), T(e, "C"), T(e, "D")})), "C");
    // A null TEXT and a null NOTE count as equal, so the null rule works across the two text
    // types.
    EXPECT_EQ(pick(call(IFEQ, {NUL(e, TEXT), NUL(e, values::NOTE), T(e, "C"), T(e, "D")})), "C");
    e.current.case_sensitive = 1;
    EXPECT_EQ(pick(call(IFEQ, {T(e, "abc"), T(e, "ABC"), T(e, "C"), T(e, "D")})), "D");
    EXPECT_EQ(pick(call(IFGT, {T(e, "abd"), T(e, "ABC"), T(e, "C"), T(e, "D")})), "C");
    // Equality goes back to ignoring case before the remaining checks use the same engine.
    e.current.case_sensitive = 0;

    // The choice is a copy of any type: here a DATE and a CURRENCY.
    vref c = DT(e, 1999, 12, 31);
    // The two choices have different types on purpose: the result must take the type of the one
    // selected, with no common type formed between them.
    vref r = call(IFEQ, {I(e, 1), I(e, 1), c, CUR(e, 2)});
    EXPECT_EQ(type(e, r), values::DATE);
    EXPECT_EQ(as_int(e, r), day_number(1999, 12, 31));
    r = call(IFEQ, {I(e, 1), I(e, 2), T(e, "x"), CUR(e, 2)});
    EXPECT_EQ(type(e, r), CURRENCY);
    EXPECT_EQ(as_double(e, r), 2.0);

    // Only the compared pair has to match in type. A number against text, a DATE against a number
    // and a TIME against a DATE are all refused.
    EXPECT_TRUE(type_error(IFEQ, {I(e, 1), T(e, "1"), T(e, "C"), T(e, "D")}));
    EXPECT_TRUE(type_error(IFEQ, {DT(e, 2000, 1, 1), I(e, 1), T(e, "C"), T(e, "D")}));
    EXPECT_TRUE(type_error(IFLT, {TM(e, 1), DT(e, 2000, 1, 1), T(e, "C"), T(e, "D")}));
}

// Results are CURRENCY whatever numeric types go in, rounded to cents. The PMT functions take
// rate, term and amount in that order, whereas the others start with the amount.
TEST_F(Fn, FinancialFunctions) {
    // At 10% over 2 periods the growth factor is 1.21. FV1 is 100*(1.21-1)/0.1 = 210, PV1 is
    // 100/1.1 + 100/1.21 = 173.55, and PMT1 is 100*0.1/(1-1/1.21) = 57.62. A zero rate makes the
    // annuity formulas 0/0 and gives null, not the plain sum of 500. FV2(100,-2,0.5) would need
    // the square root of -1, and 1e13*2^10 is about 1.02e16, past the CURRENCY range.
    expect_rows(e, {
        {"FV1(100,0.1,2)", [&] { return call(OP("FV1"), {I(e, 100), D(e, 0.1), I(e, 2)}); }, CURRENCY, false, 210.00},
        {"FV2(100,0.1,2)", [&] { return call(OP("FV2"), {I(e, 100), D(e, 0.1), I(e, 2)}); }, CURRENCY, false, 121.00},
        {"PV1(100,0.1,2)", [&] { return call(OP("PV1"), {CUR(e, 100), R(e, 0.1f), I(e, 2)}); }, CURRENCY, false, 173.55},
        {"PV2(121,0.1,2)", [&] { return call(OP("PV2"), {I(e, 121), D(e, 0.1), I(e, 2)}); }, CURRENCY, false, 100.00},
        {"PMT1(0.1,2,100)", [&] { return call(OP("PMT1"), {D(e, 0.1), I(e, 2), I(e, 100)}); }, CURRENCY, false, 57.62},
        {"PMT2(0.1,2,210)", [&] { return call(OP("PMT2"), {D(e, 0.1), I(e, 2), I(e, 210)}); }, CURRENCY, false, 100.00},
        {"PV1(100,0,5)", [&] { return call(OP("PV1"), {I(e, 100), I(e, 0), I(e, 5)}); }, CURRENCY, true},
        {"FV1(100,0,5)", [&] { return call(OP("FV1"), {I(e, 100), I(e, 0), I(e, 5)}); }, CURRENCY, true},
        {"PMT1(0.1,0,100)", [&] { return call(OP("PMT1"), {D(e, 0.1), I(e, 0), I(e, 100)}); }, CURRENCY, true},
        {"PMT2(0,2,100)", [&] { return call(OP("PMT2"), {I(e, 0), I(e, 2), I(e, 100)}); }, CURRENCY, true},
        {"PV2(100,-1,2)", [&] { return call(OP("PV2"), {I(e, 100), I(e, -1), I(e, 2)}); }, CURRENCY, true},
        {"FV2(100,-2,0.5)", [&] { return call(OP("FV2"), {I(e, 100), I(e, -2), D(e, 0.5)}); }, CURRENCY, true},
        {"FV2 beyond range", [&] { return call(OP("FV2"), {D(e, 1e13), I(e, 1), I(e, 10)}); }, CURRENCY, true},
        {"FV2(null,..)", [&] { return call(OP("FV2"), {NUL(e, CURRENCY), I(e, 1), I(e, 1)}); }, CURRENCY, true},
    });
    for (const char* name : {"FV1", "FV2", "PV1", "PV2", "PMT1", "PMT2"}) {
        EXPECT_TRUE(type_error(OP(name), {T(e, "1"), I(e, 1), I(e, 1)})) << name;
        EXPECT_TRUE(type_error(OP(name), {I(e, 1), I(e, 1), DT(e, 2000, 1, 1)})) << name;
        // A null of the wrong type is still a type error, so types have to be checked before nulls
        // are passed through.
        EXPECT_TRUE(type_error(OP(name), {NUL(e, TEXT), I(e, 1), I(e, 1)})) << name;
    }
}

// These solve the previous formulas for the rate or the number of periods. RATE1 is
// (121/100)^(1/2) - 1 = 0.1. RATE2 needs a above b*c and RATE3 needs a below it, because equality
// means a rate of zero and the other side a negative one; both cases give null.
TEST_F(Fn, RatesAndTerms) {
    // Terms are rounded to the nearest period: TERM1(100,0.1,200) is ln 2 / ln 1.1, about 7.27, so
    // 7. TERM3 with 173.55 comes out slightly under 2, and truncation would give 1. If b*c reaches
    // a in TERM3, as in 1000*0.1 = 100, the payment covers no more than the interest and no finite
    // term exists. With a rate of 1e-300, 1 + rate is exactly 1 in a double and its logarithm is
    // 0.
    expect_rows(e, {
        {"RATE1(121,100,2)", [&] { return call(OP("RATE1"), {I(e, 121), I(e, 100), I(e, 2)}); }, DOUBLE, false, 0.1},
        {"RATE1(100,121,2)", [&] { return call(OP("RATE1"), {I(e, 100), I(e, 121), I(e, 2)}); }, DOUBLE, true},
        {"RATE1(1,0,2)", [&] { return call(OP("RATE1"), {I(e, 1), I(e, 0), I(e, 2)}); }, DOUBLE, true},
        {"RATE1(1,1,0)", [&] { return call(OP("RATE1"), {I(e, 1), I(e, 1), I(e, 0)}); }, DOUBLE, true},
        {"RATE1(-1,1,2)", [&] { return call(OP("RATE1"), {I(e, -1), I(e, 1), I(e, 2)}); }, DOUBLE, true},
        {"RATE2(210,100,2)", [&] { return call(OP("RATE2"), {I(e, 210), I(e, 100), I(e, 2)}); }, DOUBLE, false, 0.1, 1e-6},
        {"RATE2(b*c = a)", [&] { return call(OP("RATE2"), {I(e, 200), I(e, 100), I(e, 2)}); }, DOUBLE, true},
        {"RATE2(c = 1)", [&] { return call(OP("RATE2"), {I(e, 210), I(e, 100), I(e, 1)}); }, DOUBLE, true},
        {"RATE3(173.55,100,2)", [&] { return call(OP("RATE3"), {D(e, 100 / 1.1 + 100 / 1.21), I(e, 100), I(e, 2)}); }, DOUBLE,
         false, 0.1, 1e-6},
        {"RATE3(b*c < a)", [&] { return call(OP("RATE3"), {I(e, 300), I(e, 100), I(e, 2)}); }, DOUBLE, true},
        {"RATE3(null,..)", [&] { return call(OP("RATE3"), {NUL(e, DOUBLE), I(e, 100), I(e, 2)}); }, DOUBLE, true},
        {"TERM1(100,0.1,121)", [&] { return call(OP("TERM1"), {I(e, 100), D(e, 0.1), I(e, 121)}); }, INTEGER, false, 2},
        {"TERM2(100,0.1,210)", [&] { return call(OP("TERM2"), {I(e, 100), D(e, 0.1), I(e, 210)}); }, INTEGER, false, 2},
        {"TERM3(100,0.1,173.55)", [&] { return call(OP("TERM3"), {I(e, 100), D(e, 0.1), D(e, 173.55)}); }, INTEGER, false, 2},
        {"TERM1(100,0.1,200)", [&] { return call(OP("TERM1"), {I(e, 100), D(e, 0.1), I(e, 200)}); }, INTEGER, false, 7},
        {"TERM1(121,0.1,100)", [&] { return call(OP("TERM1"), {I(e, 121), D(e, 0.1), I(e, 100)}); }, INTEGER, true},
        {"TERM1(rate 0)", [&] { return call(OP("TERM1"), {I(e, 100), I(e, 0), I(e, 121)}); }, INTEGER, true},
        {"TERM2(payment 0)", [&] { return call(OP("TERM2"), {I(e, 0), D(e, 0.1), I(e, 121)}); }, INTEGER, true},
        {"TERM3(b*c > a)", [&] { return call(OP("TERM3"), {I(e, 100), D(e, 0.1), I(e, 2000)}); }, INTEGER, true},
        {"TERM3(b*c = a)", [&] { return call(OP("TERM3"), {I(e, 100), D(e, 0.1), I(e, 1000)}); }, INTEGER, true},
        // A term that rounds to 3e9 has no INTEGER form.
        {"TERM1 of 3e9 periods", [&] { return call(OP("TERM1"), {I(e, 1), D(e, 1e-9), D(e, std::exp(3.0))}); }, INTEGER, true},
        {"TERM1 of 1 + tiny rate", [&] { return call(OP("TERM1"), {I(e, 1), D(e, 1e-300), I(e, 2)}); }, INTEGER, true},
    });
    for (const char* name : {"RATE1", "RATE2", "RATE3", "TERM1", "TERM2", "TERM3"})
        EXPECT_TRUE(type_error(OP(name), {I(e, 1), T(e, "1"), I(e, 1)})) << name;
}

TEST_F(Fn, RateIterationsEndOnEveryInput) {
    // Inputs at the edge of the conditions, enormous and non-finite ones:
    // each call ends promptly with a value or null.
    const double inf = std::numeric_limits<double>::infinity();
    // The first case sits just above b*c = 200: for RATE2, 100*(2+r) = 200.0000001 puts the rate
    // near 1e-9. Others make b*c equal or nearly equal to a, or combine magnitudes whose powers
    // and quotients leave the double range.
    struct {
        double a, b, c;
    } cases[] = {
        {200.0000001, 100, 2}, {1e300, 1e-300, 2}, {1e308, 1, 1e308}, {3, 1, 2.0000001},
        {inf, 1, 2},           {1, 1e-300, 1e300}, {1e-300, 1e-310, 5},
    };
    // Processor time, which a loaded machine does not stretch.
    const std::clock_t start = std::clock();
    for (const char* name : {"RATE2", "RATE3"})
        for (const auto& k : cases) {
            vref v = call(OP(name), {D(e, k.a), D(e, k.b), D(e, k.c)});
            EXPECT_EQ(type(e, v), DOUBLE);
            // Null is an acceptable answer here, so no particular rate is demanded. If a number
            // does come back it must be finite and not negative, which also rules out NaN.
            if (!null(e, v)) {
                EXPECT_TRUE(std::isfinite(as_double(e, v)) && as_double(e, v) >= 0) << name << " " << k.a;
            }
            values::temp_reset(e);
        }
    // The limit covers all 14 calls together, two functions with seven cases each. It is generous
    // because it is meant to catch iterations that crawl toward their end, not to measure speed.
    EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 20.0);
}

}  // namespace
}  // namespace fntest
