// Numeric, conditional and financial functions.
#include <chrono>
#include <cmath>
#include <limits>

#include "fn_helpers.h"

namespace fntest {
namespace {

using values::CURRENCY;
using values::DOUBLE;
using values::INTEGER;
using values::REAL;
using values::TEXT;

TEST_F(Fn, AbsAndElementaryFunctions) {
    expect_rows({
        {"ABS(-5)", [] { return call(OP("ABS"), {I(-5)}); }, INTEGER, false, 5},
        {"ABS(REAL -2.5)", [] { return call(OP("ABS"), {R(-2.5f)}); }, DOUBLE, false, 2.5},
        {"ABS(null INTEGER)", [] { return call(OP("ABS"), {NUL(INTEGER)}); }, INTEGER, true},
        {"ABS(null DOUBLE)", [] { return call(OP("ABS"), {NUL(DOUBLE)}); }, DOUBLE, true},
        {"EXP(0)", [] { return call(OP("EXP"), {I(0)}); }, DOUBLE, false, 1.0},
        {"EXP(800)", [] { return call(OP("EXP"), {I(800)}); }, DOUBLE, true},
        {"EXP(708)", [] { return call(OP("EXP"), {I(708)}); }, DOUBLE, true},  // above 1e307
        {"LOG10(100)", [] { return call(OP("LOG10"), {D(100)}); }, DOUBLE, false, 2.0},
        {"LOG(e)", [] { return call(OP("LOG"), {D(std::exp(1.0))}); }, DOUBLE, false, 1.0},
        {"SQRT(2)", [] { return call(OP("SQRT"), {I(2)}); }, DOUBLE, false, std::sqrt(2.0)},
        {"ACOS(-1)", [] { return call(OP("ACOS"), {I(-1)}); }, DOUBLE, false, 3.14159265358979},
        {"ASIN(1)", [] { return call(OP("ASIN"), {R(1)}); }, DOUBLE, false, 1.5707963267949},
        {"ATAN(1)", [] { return call(OP("ATAN"), {I(1)}); }, DOUBLE, false, 0.785398163397448},
        {"COS(0)", [] { return call(OP("COS"), {I(0)}); }, DOUBLE, false, 1.0},
        {"SIN(pi/2)", [] { return call(OP("SIN"), {D(1.5707963267949)}); }, DOUBLE, false, 1.0},
        {"TAN(1)", [] { return call(OP("TAN"), {I(1)}); }, DOUBLE, false, std::tan(1.0)},
        {"COSH(1)", [] { return call(OP("COSH"), {I(1)}); }, DOUBLE, false, std::cosh(1.0)},
        {"SINH(1)", [] { return call(OP("SINH"), {I(1)}); }, DOUBLE, false, std::sinh(1.0)},
        {"TANH(1)", [] { return call(OP("TANH"), {I(1)}); }, DOUBLE, false, std::tanh(1.0)},
        // An infinite result is no value: null, never a DOUBLE that shows "*".
        {"SINH(1000)", [] { return call(OP("SINH"), {I(1000)}); }, DOUBLE, true},
        {"COS(null)", [] { return call(OP("COS"), {NUL(REAL)}); }, DOUBLE, true},
    });
    EXPECT_TRUE(type_error(OP("ABS"), {CUR(1)}));
    EXPECT_TRUE(type_error(OP("SQRT"), {T("4")}));
    EXPECT_TRUE(type_error(OP("SIN"), {CUR(1)}));
    EXPECT_TRUE(type_error(OP("LOG"), {DT(2000, 1, 1)}));
}

TEST_F(Fn, DomainFailuresFollowNullAsZero) {
    for (int on = 0; on <= 1; ++on) {
        settings::current.null_as_zero = uint16_t(on);
        for (const char* name : {"SQRT", "LOG", "LOG10", "ACOS", "ASIN"}) {
            vref v = call(OP(name), {D(std::string(name) == "SQRT" ? -1.0 : (name[0] == 'A' ? 1.5 : 0.0))});
            EXPECT_EQ(type(v), DOUBLE) << name;
            EXPECT_EQ(null(v), !on) << name;
            if (on) {
                EXPECT_EQ(as_double(v), 0.0) << name;
            }
            values::temp_reset();
        }
        vref a = call(OP("ATAN2"), {I(1), I(0)});
        EXPECT_EQ(null(a), !on);
        vref m = call(OP("MOD"), {I(7), I(0)});
        EXPECT_EQ(type(m), INTEGER);
        EXPECT_EQ(null(m), !on);
        vref md = call(OP("MOD"), {D(7), I(0)});
        EXPECT_EQ(type(md), DOUBLE);
        EXPECT_EQ(null(md), !on);
        values::temp_reset();
    }
}

TEST_F(Fn, Atan2DimModSign) {
    expect_rows({
        {"ATAN2(1,1)", [] { return call(OP("ATAN2"), {I(1), I(1)}); }, DOUBLE, false, 0.785398163397448},
        {"ATAN2(-1,-1)", [] { return call(OP("ATAN2"), {D(-1), R(-1)}); }, DOUBLE, false, -2.35619449019234},
        {"ATAN2(null,1)", [] { return call(OP("ATAN2"), {NUL(INTEGER), I(1)}); }, DOUBLE, true},
        {"MOD(7,3)", [] { return call(OP("MOD"), {I(7), I(3)}); }, INTEGER, false, 1},
        {"MOD(-7,3)", [] { return call(OP("MOD"), {I(-7), I(3)}); }, INTEGER, false, -1},
        {"MOD(7,-3)", [] { return call(OP("MOD"), {I(7), I(-3)}); }, INTEGER, false, 1},
        {"MOD(7.5,2)", [] { return call(OP("MOD"), {D(7.5), I(2)}); }, DOUBLE, false, 1.5},
        {"MOD(-7.5,2)", [] { return call(OP("MOD"), {D(-7.5), I(2)}); }, DOUBLE, false, -1.5},
        {"MOD(lowest,-1)", [] { return call(OP("MOD"), {I(INT32_MIN), I(-1)}); }, INTEGER, false, 0},
        {"MOD(null,3)", [] { return call(OP("MOD"), {NUL(INTEGER), I(3)}); }, INTEGER, true},
        {"DIM(3,5)", [] { return call(OP("DIM"), {I(3), I(5)}); }, INTEGER, false, 0},
        {"DIM(5,3)", [] { return call(OP("DIM"), {I(5), I(3)}); }, INTEGER, false, 2},
        {"DIM(999999999,-1)", [] { return call(OP("DIM"), {I(999999999), I(-1)}); }, INTEGER, true},
        {"DIM(5.5,3)", [] { return call(OP("DIM"), {D(5.5), I(3)}); }, DOUBLE, false, 2.5},
        {"DIM(3,5.5)", [] { return call(OP("DIM"), {I(3), D(5.5)}); }, DOUBLE, false, 0},
        {"DIM(3.0,null)", [] { return call(OP("DIM"), {D(3), NUL(DOUBLE)}); }, DOUBLE, true},
        {"SIGN(-4,0)", [] { return call(OP("SIGN"), {I(-4), I(0)}); }, INTEGER, false, 4},
        {"SIGN(4,-1)", [] { return call(OP("SIGN"), {I(4), I(-1)}); }, INTEGER, false, -4},
        {"SIGN(REAL 2.5,-1)", [] { return call(OP("SIGN"), {R(2.5f), I(-1)}); }, REAL, false, -2.5},
        {"SIGN(3, REAL -1)", [] { return call(OP("SIGN"), {I(3), R(-1)}); }, INTEGER, false, -3},
        {"SIGN(-2.5, 1.0)", [] { return call(OP("SIGN"), {D(-2.5), D(1)}); }, DOUBLE, false, 2.5},
    });
    for (const char* name : {"ATAN2", "DIM", "MOD", "SIGN"}) {
        EXPECT_TRUE(type_error(OP(name), {CUR(1), I(1)})) << name;
        EXPECT_TRUE(type_error(OP(name), {I(1), T("1")})) << name;
        EXPECT_TRUE(type_error(OP(name), {DT(2000, 1, 1), I(1)})) << name;
    }
}

TEST_F(Fn, IntegerParts) {
    expect_rows({
        {"INT(-2.7)", [] { return call(OP("INT"), {D(-2.7)}); }, INTEGER, false, -2},
        {"INT(REAL 2.7)", [] { return call(OP("INT"), {R(2.7f)}); }, INTEGER, false, 2},
        {"INT(1e9)", [] { return call(OP("INT"), {D(1e9)}); }, INTEGER, true},
        {"INT(-999999999.9)", [] { return call(OP("INT"), {D(-999999999.9)}); }, INTEGER, false, -999999999},
        {"NINT(2.5)", [] { return call(OP("NINT"), {D(2.5)}); }, INTEGER, false, 3},
        {"NINT(-2.5)", [] { return call(OP("NINT"), {D(-2.5)}); }, INTEGER, false, -3},
        {"NINT(-0.7)", [] { return call(OP("NINT"), {D(-0.7)}); }, INTEGER, false, 0},
        {"NINT(2.4)", [] { return call(OP("NINT"), {D(2.4)}); }, INTEGER, false, 2},
        {"NINT(7)", [] { return call(OP("NINT"), {I(7)}); }, INTEGER, false, 7},
        {"AINT(3.9)", [] { return call(OP("AINT"), {D(3.9)}); }, DOUBLE, false, 3.0},
        {"AINT(-3.9)", [] { return call(OP("AINT"), {D(-3.9)}); }, DOUBLE, false, -3.0},
        {"ANINT(-3.5)", [] { return call(OP("ANINT"), {D(-3.5)}); }, DOUBLE, false, -4.0},
        {"ANINT(1e20)", [] { return call(OP("ANINT"), {D(1e20)}); }, DOUBLE, false, 1e20, 0},
        {"FLOAT(3)", [] { return call(OP("FLOAT"), {I(3)}); }, DOUBLE, false, 3.0},
        {"INT(null)", [] { return call(OP("INT"), {NUL(DOUBLE)}); }, INTEGER, true},
        {"AINT(null)", [] { return call(OP("AINT"), {NUL(INTEGER)}); }, DOUBLE, true},
        {"FLOAT(null)", [] { return call(OP("FLOAT"), {NUL(INTEGER)}); }, DOUBLE, true},
    });
    EXPECT_TRUE(type_error(OP("FLOAT"), {R(1)}));
    EXPECT_TRUE(type_error(OP("FLOAT"), {D(1)}));
    EXPECT_TRUE(type_error(OP("INT"), {CUR(1)}));
    EXPECT_TRUE(type_error(OP("NINT"), {T("1")}));
}

TEST_F(Fn, AveMaxMinCommonType) {
    auto MAX = OP("MAX"), MIN = OP("MIN"), AVE = OP("AVE");
    const int32_t d1 = day_number(2000, 1, 1), d2 = day_number(2000, 3, 1);
    expect_rows({
        {"MAX(3,7,5)", [=] { return call(MAX, {I(3), I(7), I(5)}); }, INTEGER, false, 7},
        {"MIN(3,-7,5)", [=] { return call(MIN, {I(3), I(-7), I(5)}); }, INTEGER, false, -7},
        {"AVE(1,2)", [=] { return call(AVE, {I(1), I(2)}); }, INTEGER, false, 2},
        {"AVE(-1,-2)", [=] { return call(AVE, {I(-1), I(-2)}); }, INTEGER, false, -2},
        {"AVE(1,2.0)", [=] { return call(AVE, {I(1), D(2)}); }, DOUBLE, false, 1.5},
        {"AVE(REAL 1, REAL 2)", [=] { return call(AVE, {R(1), R(2)}); }, DOUBLE, false, 1.5},
        {"MAX(1, CUR 2.5, 2.0)", [=] { return call(MAX, {I(1), CUR(2.5), D(2)}); }, CURRENCY, false, 2.5},
        {"AVE(CUR 1, 2)", [=] { return call(AVE, {CUR(1), I(2)}); }, CURRENCY, false, 1.5},
        {"MAX(two DATEs)", [=] { return call(MAX, {DAY(d1), DAY(d2)}); }, values::DATE, false, double(d2)},
        {"AVE(two DATEs)", [=] { return call(AVE, {DAY(d1), DAY(d1 + 3)}); }, values::DATE, false, double(d1 + 2)},
        {"MIN(two TIMEs)", [=] { return call(MIN, {TM(50), TM(40)}); }, values::TIME, false, 40},
        {"MAX(REAL 2.5)", [=] { return call(MAX, {R(2.5f)}); }, REAL, false, 2.5},
        {"MAX(7)", [=] { return call(MAX, {I(7)}); }, INTEGER, false, 7},
        {"MAX(1,null,3)", [=] { return call(MAX, {I(1), NUL(INTEGER), I(3)}); }, INTEGER, true},
        {"AVE(1,null DOUBLE)", [=] { return call(AVE, {I(1), NUL(DOUBLE)}); }, DOUBLE, true},
        {"MIN(CUR null, 1)", [=] { return call(MIN, {NUL(CURRENCY), I(1)}); }, CURRENCY, true},
    });
    EXPECT_TRUE(type_error(AVE, {DT(2000, 1, 1), I(1)}));
    EXPECT_TRUE(type_error(AVE, {I(1), DT(2000, 1, 1)}));
    EXPECT_TRUE(type_error(MAX, {TM(1), DT(2000, 1, 1)}));
    EXPECT_TRUE(type_error(MAX, {T("a")}));
    EXPECT_TRUE(type_error(MAX, {NT("a")}));
    EXPECT_TRUE(type_error(MIN, {T("a"), T("b")}));
    EXPECT_TRUE(type_error(MIN, {values::constants.true_value}));
    EXPECT_TRUE(type_error(AVE, {}));
}

TEST_F(Fn, AveMaxMinOverManyArguments) {
    // 255 arguments, the most one operand byte counts; MAX keeps the first
    // of equal values, which only matters for the copy it returns.
    uint32_t a[255];
    for (int k = 0; k < 255; ++k) a[k] = values::constants.zero_of[INTEGER];
    a[100] = I(9);
    EXPECT_EQ(as_int(functions::call_function(OP("MAX"), a, 255)), 9);
    a[100] = values::constants.zero_of[INTEGER];
    a[7] = I(255);
    EXPECT_EQ(as_int(functions::call_function(OP("AVE"), a, 255)), 1);
}

TEST_F(Fn, ConditionalChoice) {
    auto IFEQ = OP("IFEQ"), IFLT = OP("IFLT"), IFGT = OP("IFGT");
    auto pick = [](vref v) { return as_text(v); };
    EXPECT_EQ(pick(call(IFEQ, {NUL(INTEGER), NUL(INTEGER), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFLT, {NUL(INTEGER), NUL(INTEGER), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFEQ, {I(1), NUL(INTEGER), T("C"), T("D")})), "D");
    EXPECT_EQ(pick(call(IFGT, {NUL(DOUBLE), D(1), T("C"), T("D")})), "D");
    EXPECT_EQ(pick(call(IFLT, {I(1), I(2), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFGT, {I(1), I(2), T("C"), T("D")})), "D");
    EXPECT_EQ(pick(call(IFEQ, {CUR(1), I(1), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFGT, {R(1.5f), D(1.25), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFGT, {DT(2000, 3, 1), DT(2000, 2, 29), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFLT, {TM(5), TM(6), T("C"), T("D")})), "C");
    // The 32-bit difference must not wrap for words far apart.
    EXPECT_EQ(pick(call(IFLT, {I(INT32_MIN), I(INT32_MAX - 1), T("C"), T("D")})), "C");
    // Texts: trailing blanks ignored; IFEQ follows the case setting, the
    // ordering tests never do; codes 128..255 sort below ASCII.
    EXPECT_EQ(pick(call(IFEQ, {T("abc  "), NT("ABC"), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFLT, {T("abc"), T("ABD"), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFLT, {T("AB"), T("ABC"), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFLT, {T("\x82"), T("A"), T("C"), T("D")})), "C");
    EXPECT_EQ(pick(call(IFEQ, {NUL(TEXT), NUL(values::NOTE), T("C"), T("D")})), "C");
    settings::current.case_sensitive = 1;
    EXPECT_EQ(pick(call(IFEQ, {T("abc"), T("ABC"), T("C"), T("D")})), "D");
    EXPECT_EQ(pick(call(IFGT, {T("abd"), T("ABC"), T("C"), T("D")})), "C");
    settings::current.case_sensitive = 0;

    // The choice is a copy of any type: here a DATE and a CURRENCY.
    vref c = DT(1999, 12, 31);
    vref r = call(IFEQ, {I(1), I(1), c, CUR(2)});
    EXPECT_EQ(type(r), values::DATE);
    EXPECT_EQ(as_int(r), day_number(1999, 12, 31));
    r = call(IFEQ, {I(1), I(2), T("x"), CUR(2)});
    EXPECT_EQ(type(r), CURRENCY);
    EXPECT_EQ(as_double(r), 2.0);

    EXPECT_TRUE(type_error(IFEQ, {I(1), T("1"), T("C"), T("D")}));
    EXPECT_TRUE(type_error(IFEQ, {DT(2000, 1, 1), I(1), T("C"), T("D")}));
    EXPECT_TRUE(type_error(IFLT, {TM(1), DT(2000, 1, 1), T("C"), T("D")}));
}

TEST_F(Fn, FinancialFunctions) {
    expect_rows({
        {"FV1(100,0.1,2)", [] { return call(OP("FV1"), {I(100), D(0.1), I(2)}); }, CURRENCY, false, 210.00},
        {"FV2(100,0.1,2)", [] { return call(OP("FV2"), {I(100), D(0.1), I(2)}); }, CURRENCY, false, 121.00},
        {"PV1(100,0.1,2)", [] { return call(OP("PV1"), {CUR(100), R(0.1f), I(2)}); }, CURRENCY, false, 173.55},
        {"PV2(121,0.1,2)", [] { return call(OP("PV2"), {I(121), D(0.1), I(2)}); }, CURRENCY, false, 100.00},
        {"PMT1(0.1,2,100)", [] { return call(OP("PMT1"), {D(0.1), I(2), I(100)}); }, CURRENCY, false, 57.62},
        {"PMT2(0.1,2,210)", [] { return call(OP("PMT2"), {D(0.1), I(2), I(210)}); }, CURRENCY, false, 100.00},
        {"PV1(100,0,5)", [] { return call(OP("PV1"), {I(100), I(0), I(5)}); }, CURRENCY, true},
        {"FV1(100,0,5)", [] { return call(OP("FV1"), {I(100), I(0), I(5)}); }, CURRENCY, true},
        {"PMT1(0.1,0,100)", [] { return call(OP("PMT1"), {D(0.1), I(0), I(100)}); }, CURRENCY, true},
        {"PMT2(0,2,100)", [] { return call(OP("PMT2"), {I(0), I(2), I(100)}); }, CURRENCY, true},
        {"PV2(100,-1,2)", [] { return call(OP("PV2"), {I(100), I(-1), I(2)}); }, CURRENCY, true},
        {"FV2(100,-2,0.5)", [] { return call(OP("FV2"), {I(100), I(-2), D(0.5)}); }, CURRENCY, true},
        {"FV2 beyond range", [] { return call(OP("FV2"), {D(1e13), I(1), I(10)}); }, CURRENCY, true},
        {"FV2(null,..)", [] { return call(OP("FV2"), {NUL(CURRENCY), I(1), I(1)}); }, CURRENCY, true},
    });
    for (const char* name : {"FV1", "FV2", "PV1", "PV2", "PMT1", "PMT2"}) {
        EXPECT_TRUE(type_error(OP(name), {T("1"), I(1), I(1)})) << name;
        EXPECT_TRUE(type_error(OP(name), {I(1), I(1), DT(2000, 1, 1)})) << name;
        EXPECT_TRUE(type_error(OP(name), {NUL(TEXT), I(1), I(1)})) << name;
    }
}

TEST_F(Fn, RatesAndTerms) {
    expect_rows({
        {"RATE1(121,100,2)", [] { return call(OP("RATE1"), {I(121), I(100), I(2)}); }, DOUBLE, false, 0.1},
        {"RATE1(100,121,2)", [] { return call(OP("RATE1"), {I(100), I(121), I(2)}); }, DOUBLE, true},
        {"RATE1(1,0,2)", [] { return call(OP("RATE1"), {I(1), I(0), I(2)}); }, DOUBLE, true},
        {"RATE1(1,1,0)", [] { return call(OP("RATE1"), {I(1), I(1), I(0)}); }, DOUBLE, true},
        {"RATE1(-1,1,2)", [] { return call(OP("RATE1"), {I(-1), I(1), I(2)}); }, DOUBLE, true},
        {"RATE2(210,100,2)", [] { return call(OP("RATE2"), {I(210), I(100), I(2)}); }, DOUBLE, false, 0.1, 1e-6},
        {"RATE2(b*c = a)", [] { return call(OP("RATE2"), {I(200), I(100), I(2)}); }, DOUBLE, true},
        {"RATE2(c = 1)", [] { return call(OP("RATE2"), {I(210), I(100), I(1)}); }, DOUBLE, true},
        {"RATE3(173.55,100,2)", [] { return call(OP("RATE3"), {D(100 / 1.1 + 100 / 1.21), I(100), I(2)}); }, DOUBLE,
         false, 0.1, 1e-6},
        {"RATE3(b*c < a)", [] { return call(OP("RATE3"), {I(300), I(100), I(2)}); }, DOUBLE, true},
        {"RATE3(null,..)", [] { return call(OP("RATE3"), {NUL(DOUBLE), I(100), I(2)}); }, DOUBLE, true},
        {"TERM1(100,0.1,121)", [] { return call(OP("TERM1"), {I(100), D(0.1), I(121)}); }, INTEGER, false, 2},
        {"TERM2(100,0.1,210)", [] { return call(OP("TERM2"), {I(100), D(0.1), I(210)}); }, INTEGER, false, 2},
        {"TERM3(100,0.1,173.55)", [] { return call(OP("TERM3"), {I(100), D(0.1), D(173.55)}); }, INTEGER, false, 2},
        {"TERM1(100,0.1,200)", [] { return call(OP("TERM1"), {I(100), D(0.1), I(200)}); }, INTEGER, false, 7},
        {"TERM1(121,0.1,100)", [] { return call(OP("TERM1"), {I(121), D(0.1), I(100)}); }, INTEGER, true},
        {"TERM1(rate 0)", [] { return call(OP("TERM1"), {I(100), I(0), I(121)}); }, INTEGER, true},
        {"TERM2(payment 0)", [] { return call(OP("TERM2"), {I(0), D(0.1), I(121)}); }, INTEGER, true},
        {"TERM3(b*c > a)", [] { return call(OP("TERM3"), {I(100), D(0.1), I(2000)}); }, INTEGER, true},
        {"TERM3(b*c = a)", [] { return call(OP("TERM3"), {I(100), D(0.1), I(1000)}); }, INTEGER, true},
        // A term that rounds to 3e9 has no INTEGER form.
        {"TERM1 of 3e9 periods", [] { return call(OP("TERM1"), {I(1), D(1e-9), D(std::exp(3.0))}); }, INTEGER, true},
        {"TERM1 of 1 + tiny rate", [] { return call(OP("TERM1"), {I(1), D(1e-300), I(2)}); }, INTEGER, true},
    });
    for (const char* name : {"RATE1", "RATE2", "RATE3", "TERM1", "TERM2", "TERM3"})
        EXPECT_TRUE(type_error(OP(name), {I(1), T("1"), I(1)})) << name;
}

TEST_F(Fn, RateIterationsEndOnEveryInput) {
    // Inputs at the edge of the conditions, enormous and non-finite ones:
    // each call ends promptly with a value or null.
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double a, b, c;
    } cases[] = {
        {200.0000001, 100, 2}, {1e300, 1e-300, 2}, {1e308, 1, 1e308}, {3, 1, 2.0000001},
        {inf, 1, 2},           {1, 1e-300, 1e300}, {1e-300, 1e-310, 5},
    };
    auto start = std::chrono::steady_clock::now();
    for (const char* name : {"RATE2", "RATE3"})
        for (const auto& k : cases) {
            vref v = call(OP(name), {D(k.a), D(k.b), D(k.c)});
            EXPECT_EQ(type(v), DOUBLE);
            if (!null(v)) {
                EXPECT_TRUE(std::isfinite(as_double(v)) && as_double(v) >= 0) << name << " " << k.a;
            }
            values::temp_reset();
        }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace fntest
