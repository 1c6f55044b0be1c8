// INTEGER, REAL, DOUBLE and CURRENCY values as text and back, and the
// conversions between the numeric types.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "formats/formats.h"
#include "core/settings.h"
#include "support/engine_fixture.h"

namespace {

using namespace revive;
using values::NULL_MARK;

// Fills the buffers before a conversion, so a byte that no longer holds it reveals a write. Only a
// stray write of this same value would go unnoticed.
constexpr uint8_t CANARY = 0x55;

// Runs a to-text routine into a buffer of exactly the size it is promised,
// max(|width|, 127) + 1 bytes, and checks the bytes after it and the
// terminator.
std::string show(engine& e, formats::convert_fn fn, const void* datum, int16_t width) {
    // Widths 0, 10 and -10 all promise 128 bytes, while 300 and -300 promise 301. The buffer is 16
    // bytes longer than that, so a short overrun lands in memory the test owns and can inspect.
    const int promised = std::max(std::abs(int(width)), formats::FORMAT_BUF_MIN - 1) + 1;
    std::string buf(size_t(promised) + 16, char(CANARY));
    auto* p = reinterpret_cast<uint8_t*>(buf.data());
    int16_t n = fn(e, static_cast<const uint8_t*>(datum), p, width);
    EXPECT_GE(n, 0);
    // The returned length leaves the terminator out, so it must stay below the promised size for
    // the zero at p[n] to fit as well.
    EXPECT_LT(n, promised);
    EXPECT_EQ(p[n], 0) << "terminator";
    for (int k = promised; k < promised + 16; ++k) EXPECT_EQ(p[k], CANARY) << "overrun at " << k;
    return std::string(buf.data(), size_t(n));
}

// These helpers pass width 0 unless told otherwise, which selects the type's default display
// width: 10 characters for INTEGER and 15 for DOUBLE, as the expectations below show.
std::string int_text(engine& e, int32_t v, int16_t w = 0) { return show(e, formats::integer_to_text, &v, w); }
std::string dbl_text(engine& e, double v, int16_t w = 0) { return show(e, formats::double_to_text, &v, w); }
std::string real_text(engine& e, float v, int16_t w = 0) { return show(e, formats::real_to_text, &v, w); }

// Four groups in base 10000, lowest first, with the sign carried by every non-zero group. The
// amount -12345 is held as {-2345, -1, 0, 0}. The decimals are not stored; they come from the
// settings.
struct currency {
    int16_t g[4];
};

// A CURRENCY from its amount in units of the last decimal.
currency cur(int64_t amount) {
    // Splits the magnitude first and negates each group afterwards, so no remainder of a negative
    // number is needed. Four groups hold sixteen digits; a larger amount would lose its upper
    // digits here, so callers stay within 9999999999999999.
    currency c{};
    bool neg = amount < 0;
    uint64_t u = uint64_t(neg ? -amount : amount);
    for (auto& g : c.g) {
        g = int16_t(u % 10000);
        if (neg) g = int16_t(-g);
        u /= 10000;
    }
    return c;
}

int64_t amount_of(const currency& c) {
    // Rebuilds the amount from the highest group down. Since the groups carry their own signs, no
    // separate sign step is needed: {-2345, -1, 0, 0} gives -1 * 10000 - 2345 = -12345.
    return ((int64_t(c.g[3]) * 10000 + c.g[2]) * 10000 + c.g[1]) * 10000 + c.g[0];
}

bool is_null_currency(const currency& c) {
    uint32_t w;
    // The null mark covers just the first four bytes, groups 0 and 1, so the two upper groups play
    // no part in the decision.
    std::memcpy(&w, c.g, 4);
    return w == NULL_MARK;
}

std::string cur_text(engine& e, int64_t amount, int16_t w = 0) {
    currency c = cur(amount);
    return show(e, formats::currency_to_text, &c, w);
}

template <typename T>
struct reading {
    // The reader's verdict: the size of the type (4 or 8) for a clean reading, -1 when a value was
    // stored but the text was not clean, 0 when the text was rejected and the null value stored.
    int16_t rc;
    T datum;
};

template <typename T>
reading<T> read(engine& e, formats::convert_fn fn, const std::string& s) {
    uint8_t out[8];
    // The pattern makes a reader that stores nothing show up as an odd value instead of a
    // plausible zero.
    std::memset(out, 0xAA, 8);
    int16_t rc = fn(e, reinterpret_cast<const uint8_t*>(s.data()), out, int16_t(s.size()));
    T v;
    // Copied because a byte array promises neither the alignment nor the type that reading through
    // a T pointer would need. T may have at most the eight bytes of out.
    std::memcpy(&v, out, sizeof v);
    return {rc, v};
}

// The DOUBLE the readers store for a decimal: correctly rounded, then with
// its lowest mantissa bit cleared.
double guarded(double x) {
    // Changes x in place, which is this function's own copy. Expected values must pass through
    // here, since a literal whose last mantissa bit is set, such as 1.0 / 3, would otherwise
    // differ from the stored one.
    values::guard_double(x);
    return x;
}

class Numbers : public revive::test::engine_fixture {
  protected:
    // Tests change e.current at will, so the defaults are put back both before and after each one.
    // Expectations such as "$", two decimals, a comma between thousands and a decimal point rest
    // on this.
    void SetUp() override { e.current = settings::settings_record{}; }
    void TearDown() override { e.current = settings::settings_record{}; }
};

// --- INTEGER -----------------------------------------------------------------

TEST_F(Numbers, IntegerText) {
    // A positive width pads with blanks on the right, a negative one sets the same limit without
    // padding. A number that does not fit keeps its last characters behind a star: -123456 in
    // width 5 becomes "*3456", and in width 1 only the star is left.
    struct {
        int32_t v;
        int16_t w;
        const char* text;
    } cases[] = {
        {0, 0, "0"},
        {42, 0, "42"},
        {-123456, 5, "*3456"},
        {-123456, -10, "-123456"},
        {-123456, 10, "-123456   "},
        {1234567, 5, "*4567"},
        {999999999, 0, "999999999"},
        {-999999999, 0, "-999999999"},
        {2147483647, 0, "2147483647"},
        {-2147483647 - 1, 0, "*147483648"},  // longer than the default 10
        {-2147483647 - 1, 11, "-2147483648"},
        {-5, 1, "*"},
        {7, 3, "7  "},
        {12345, -3, "*45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(int_text(e, c.v, c.w), c.text);
    }
    // A width above 127 makes the promised buffer grow with it, here to 301 bytes: the digit, 299
    // blanks and the terminator.
    EXPECT_EQ(int_text(e, 5, 300), "5" + std::string(299, ' '));
}

// Separates the three outcomes. Misplaced blanks or signs still give a value with -1, as "1 5"
// gives 15 and "1-5" gives 1, while a fraction, a letter or a trailing minus gives null with 0.
// Ten digits are null too, although 1000000000 would fit an int32_t; leading zeros do not count
// toward that limit.
TEST_F(Numbers, TextToInteger) {
    struct {
        const char* text;
        int16_t rc;
        int32_t v;
    } cases[] = {
        {"15", 4, 15},
        {" 15 ", 4, 15},
        {"-15", 4, -15},
        {"+15", 4, 15},
        {"1,500", 4, 1500},
        {"1,2,3", 4, 123},
        {"1 5", -1, 15},
        {"1-5", -1, 1},
        {"--5", -1, 0},
        {"", -1, 0},
        {"   ", -1, 0},
        {"+", -1, 0},
        {"999999999", 4, 999999999},
        {"-999999999", 4, -999999999},
        {"0000000000000000000042", 4, 42},
        {"1.5", 0, int32_t(NULL_MARK)},
        {"15-", 0, int32_t(NULL_MARK)},
        {"-", 0, int32_t(NULL_MARK)},
        {"1e3", 0, int32_t(NULL_MARK)},
        {"12a", 0, int32_t(NULL_MARK)},
        {"$5", 0, int32_t(NULL_MARK)},
        {"1000000000", 0, int32_t(NULL_MARK)},
        {"-1000000000", 0, int32_t(NULL_MARK)},
        {"99999999999999999999999", 0, int32_t(NULL_MARK)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read<int32_t>(e, formats::text_to_integer, c.text);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.datum, c.v);
    }
}

TEST_F(Numbers, NumberReaderLimits) {
    // Characters beyond the scanned 254 make the reading unclean, not wrong.
    std::string long_text = "7" + std::string(300, '0');
    // A 7 and 253 zeros fill the scanned length exactly and still form a finite DOUBLE, so the
    // reading is clean. The full text has 301 characters.
    auto r = read<double>(e, formats::text_to_double, long_text.substr(0, 254));
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(read<double>(e, formats::text_to_double, long_text).rc, -1);
    // A count above 32767 arrives negative and is still read as a length.
    std::string huge(40000, ' ');
    huge[0] = '9';
    uint8_t out[4];
    // 40000 becomes -25536 as an int16_t. The 39999 blanks after the digit do not spoil the
    // reading: the result is 4, the clean code.
    EXPECT_EQ(formats::text_to_integer(e, reinterpret_cast<const uint8_t*>(huge.data()), out,
                                       int16_t(uint16_t(huge.size()))),
              4);
    int32_t v;
    std::memcpy(&v, out, 4);
    EXPECT_EQ(v, 9);
}

// --- REAL and DOUBLE ---------------------------------------------------------

TEST_F(Numbers, DoubleText) {
    // Here a positive width pads on the left. The default field has 15 characters including sign
    // and point, so 12345678901234 just fits with its trailing point, while 999999999999999 would
    // need 16 and turns into the exponent form, where it rounds to 1E15. A minus sign costs one
    // digit, as 1/3 and -1/3 show.
    struct {
        double v;
        int16_t w;
        const char* text;
    } cases[] = {
        {5, 0, "5."},
        {0, 0, "0."},
        {-0.0, 0, "0."},
        {-5, 0, "-5."},
        {0.25, 0, "0.25"},
        {-0.25, 0, "-0.25"},
        {1e20, 0, "1E20"},
        {1.5e20, 0, "1.5E20"},
        {-1e20, 0, "-1E20"},
        {1e15, 0, "1E15"},
        {999999999999999.0, 0, "1E15"},
        {123456789012345.0, 0, "1.2345678901E14"},
        {12345678901234.0, 0, "12345678901234."},
        {123456789.123, 0, "123456789.123"},
        {1.0 / 3, 0, "0.3333333333333"},
        {2.0 / 3, 0, "0.6666666666667"},
        {-1.0 / 3, 0, "-0.333333333333"},
        {1.5e-5, 0, "0.000015"},
        {1.5e-9, 0, "1.5E-9"},
        {1.5e-10, 0, "1.5E-10"},
        {1e-300, 0, "1E-300"},
        {1.7976931348623157e308, 0, "1.797693135E308"},
        {0.9999999999999999, 0, "1."},
        {5, 10, "        5."},
        {2.5, -3, "2.5"},
        {12345, -3, "1E4"},
        {12345, 1, "*"},
        {123456, 120, nullptr},  // capped at 100
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        // A missing text marks the row whose width of 120 is cut to 100: 93 blanks and the seven
        // characters of "123456.".
        if (c.text == nullptr) {
            EXPECT_EQ(dbl_text(e, c.v, c.w), std::string(93, ' ') + "123456.");
            continue;
        }
        EXPECT_EQ(dbl_text(e, c.v, c.w), c.text);
    }
    // Infinities and NaN fill the whole field with stars, even for a negative width, which
    // otherwise leaves the field unpadded: -6 gives six stars.
    EXPECT_EQ(dbl_text(e, INFINITY), std::string(15, '*'));
    EXPECT_EQ(dbl_text(e, -INFINITY, 4), "****");
    EXPECT_EQ(dbl_text(e, NAN, -6), "******");
}

TEST_F(Numbers, RealText) {
    // The default results fit in eight characters. 1234567 fits with its point, but the minus sign
    // of -1234567 pushes it into the exponent form with four digits. 0.1f must show as "0.1" and
    // not bring out the digits that appear when the float is widened to a double.
    struct {
        float v;
        int16_t w;
        const char* text;
    } cases[] = {
        {12345678.0f, 0, "1.2346E7"},
        {1234567.0f, 0, "1234567."},
        {-1234567.0f, 0, "-1.235E6"},
        {0.1f, 0, "0.1"},
        {3.14159f, 0, "3.14159"},
        {-2.5f, 0, "-2.5"},
        {1e30f, 0, "1E30"},
        {1.5f, 8, "     1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(real_text(e, c.v, c.w), c.text);
    }
}

TEST_F(Numbers, FormatFloatWithDecimals) {
    // The field is right-aligned and keeps the asked number of decimals as long as it fits.
    // Rounding can lengthen the number: 9.999 becomes "10.00" and still fills width 5 exactly.
    // 123456 with two decimals needs nine characters, so width 6 gets "1.23E5".
    struct {
        double x;
        int decimals, width;
        const char* field;
    } cases[] = {
        {3.5, 2, 10, "      3.50"},
        {0, 2, 8, "    0.00"},
        {-0.5, 2, 8, "   -0.50"},
        {1234.567, 2, 10, "   1234.57"},
        {9.999, 2, 5, "10.00"},
        {0.001, 2, 8, "    1E-3"},  // would show as zero
        {5, 0, 6, "    5."},
        {0.5, 0, 6, "   0.5"},  // the exponent form of 0.5 renders fixed
        {123456, 2, 6, "1.23E5"},
        {1, 2, 0, nullptr},  // width 0 is 30
        {7, -1, 1, "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        char buf[64];
        std::memset(buf, CANARY, sizeof buf);
        int n = formats::format_float(e, c.x, c.decimals, c.width, buf);
        // The row without a field asks for width 0, which yields 30 characters: 26 blanks and
        // "1.00".
        std::string expect = c.field ? c.field : std::string(26, ' ') + "1.00";
        EXPECT_EQ(n, int(expect.size()));
        EXPECT_EQ(std::string(buf), expect);
        // The terminator belongs at buf[n], so the byte after it must still hold the fill value.
        EXPECT_EQ(uint8_t(buf[n + 1]), CANARY);
    }
}

TEST_F(Numbers, Render) {
    // In the exponent form n counts the digits after the point, so 12345678 with n = 7 keeps all
    // eight digits. Trailing zeros of a fraction are dropped, and the exponent has at least three
    // digits. A whole number shorter than n ends in a bare point, as "5." does, while one of
    // exactly n digits has none.
    struct {
        double x;
        int n;
        const char* text;
    } cases[] = {
        {5.0, 7, "5."},
        {1234567, 7, "1234567"},
        {1234560, 7, "1234560"},
        {12345678, 7, "1.2345678e+007"},
        {0.5, 3, "0.5"},
        {0.05, 3, "5e-002"},  // E < -1: exponent notation, bare digit
        {1e20, 10, "1e+020"},
        {1.5e-5, 4, "1.5e-005"},
        {99999.6, 5, "9.99996e+004"},  // five digits would carry to 1.0000e5
        {-2.25, 2, "-2.2"},            // exact ties go to even
        {0, 5, "0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        char out[48];
        int n = formats::render(c.x, c.n, out);
        EXPECT_EQ(std::string(out, size_t(n)), c.text);
    }
}

// The exact road of the digit conversion gives the library's digits
// wherever it applies, and applies where a value has few decimal digits.
TEST_F(Numbers, SignificantDigitsExactAndGeneralAgree) {
    // The list crosses the places where number types run out: 9007199254740992 is 2^53, beyond
    // which a double no longer holds every integer, and 9223372036854775808 and
    // 18446744073709551616 are 2^63 and 2^64, just past the signed and unsigned 64-bit ranges.
    const double values[] = {0.0, -0.0, 0.25, -12345.25, 1234.5, 0.5, 0.125, 1e15, 1e16, 9007199254740992.0,
                             9007199254740994.0, 9223372036854775808.0, 18446744073709551616.0, 1e22, 1e23,
                             0.1, 1.0 / 3, 5e-324, DBL_MAX, DBL_MIN, 1.5e-10, 0.005, 2.675, 9.5, 99.95,
                             123456789.125, 4503599627370496.5, std::ldexp(1.0, -12), std::ldexp(1.0, -27),
                             std::ldexp(3.0, -28), std::ldexp(1.0, -30), 999999999999999.9, 12345678901234567.0,
                             -7.25e-5, 74000.37, 1e-1, 100.0, 1e18, 1e19, 1e20};
    // Takes n digits rather than count digits, so the zeros that pad the result are compared too.
    auto text = [](const formats::significant_digits& d, int n) {
        return std::string(d.negative ? "-" : "+") + std::string(d.digits, size_t(n)) + "e" + std::to_string(d.exponent);
    };
    auto check = [&](double x) {
        for (int n = 1; n <= 18; ++n) {
            formats::significant_digits fast{}, general{}, either{};
            formats::to_significant_general(x, n, general);
            formats::to_significant(x, n, either);
            EXPECT_EQ(text(either, n), text(general, n)) << x << " to " << n;
            // The exact conversion may decline a value by returning false, and its result counts
            // only when it accepts. The combined to_significant must match the general digits in
            // both cases.
            if (formats::exact_significant(x, n, fast)) {
                EXPECT_EQ(text(fast, n), text(general, n)) << x << " to " << n;
                // Fatal on failure, because count bounds the padding loop and indexes the last
                // digit below. It leaves only this lambda, so the test goes on with the next
                // value.
                ASSERT_LE(fast.count, n);
                for (int k = fast.count; k < n; ++k) EXPECT_EQ(fast.digits[k], '0') << x << " to " << n;
                // The last counted digit may not be zero: 100.0 counts one digit and the rest is
                // padding. A count of 0 has no last digit to look at.
                if (fast.count > 0) {
                    EXPECT_NE(fast.digits[fast.count - 1], '0') << x << " to " << n;
                }
            }
        }
    };
    for (double x : values) {
        check(x);
        check(-x);
    }
    std::mt19937_64 rng(7);
    for (int k = 0; k < 2000; ++k) {
        // Three families with a fixed seed, so a failure repeats: quarters between -500000 and
        // 500000, whole numbers below 2^53 scaled by 2^-60 to 2^39, and small numbers divided by
        // up to 2^29. The cast to int64_t comes before the subtraction, which would otherwise wrap
        // around in unsigned arithmetic.
        check(double(int64_t(rng() % 4000001) - 2000000) * 0.25);
        check(std::ldexp(double(rng() % (uint64_t(1) << 53)), int(rng() % 100) - 60));
        check(std::ldexp(double(rng() % 4096), -int(rng() % 30)));
    }
    formats::significant_digits d{};
    // Agreement alone would also hold if the exact conversion declined everything, so these two
    // lines pin its reach. 12345.25 has seven digits and must be accepted at 14; 123456789.125 has
    // twelve and must be declined at 7, as must 0.1, which has no short exact decimal form.
    for (double x : {12345.25, -0.25, 0.0, 1e15, 100.0, 74000.375}) EXPECT_TRUE(formats::exact_significant(x, 14, d)) << x;
    for (double x : {0.1, 1.0 / 3, 5e-324, 123456789.125}) EXPECT_FALSE(formats::exact_significant(x, 7, d)) << x;
}

TEST_F(Numbers, DecimalPointSetting) {
    e.current.decimal_point = ',';
    e.current.thousands_separator = '.';
    EXPECT_EQ(dbl_text(e, 2.5), "2,5");
    EXPECT_EQ(dbl_text(e, 1.5e20), "1,5E20");
    auto r = read<double>(e, formats::text_to_double, "2,5");
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.datum, guarded(2.5));
    r = read<double>(e, formats::text_to_double, "1.234,5");
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.datum, guarded(1234.5));
    // With the two characters exchanged, "1.500" is a whole number with a thousands separator, and
    // "1,5" has a fraction, which an INTEGER rejects.
    EXPECT_EQ(read<int32_t>(e, formats::text_to_integer, "1.500").datum, 1500);
    EXPECT_EQ(read<int32_t>(e, formats::text_to_integer, "1,5").rc, 0);
}

TEST_F(Numbers, TextToDoubleAndReal) {
    // An exponent without digits leaves the number before it, marked unclean: "1e" gives 1 with
    // -1. Too small a number becomes a clean zero, but too large a one is null, and that already
    // holds for 1e308, which a double could represent. The value column is not used in rows with
    // code 0.
    struct {
        const char* text;
        int16_t rc;
        double v;
    } cases[] = {
        {"1e3", 8, 1000},
        {"1E3", 8, 1000},
        {"e3", -1, 0},
        {"1e", -1, 1},
        {"1e-3", 8, 0.001},
        {"-2.5", 8, -2.5},
        {".5", 8, 0.5},
        {"5.", 8, 5},
        {"1.2.3", -1, 1.2},
        {"1e2e3", -1, 100},
        {"1.5E20", 8, 1.5e20},
        {"1E-300", 8, 1e-300},
        {"1e-400", 8, 0},
        {"1,234.5", 8, 1234.5},
        {"12 5", -1, 125},
        {".", -1, 0},
        {"1e400", 0, 0},
        {"1e308", 0, 0},
        {"abc", 0, 0},
        {"2.5-", 0, 0},
        {"inf", 0, 0},
        {"0x10", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read<double>(e, formats::text_to_double, c.text);
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == 0) {
            // The null mark of a DOUBLE is looked for in its first four bytes only, and as bits.
            uint32_t low;
            std::memcpy(&low, &r.datum, 4);
            EXPECT_EQ(low, NULL_MARK);
        } else {
            EXPECT_EQ(r.datum, guarded(c.v));
        }
    }
    auto f = read<float>(e, formats::text_to_real, "0.1");
    EXPECT_EQ(f.rc, 4);
    EXPECT_EQ(f.datum, 0.1f);
    // The REAL limit lies between 9e37 and 9.1e37, well below the largest float of about 3.4e38,
    // so a text can be rejected although the float could hold its value.
    EXPECT_EQ(read<float>(e, formats::text_to_real, "9e37").rc, 4);
    auto big = read<float>(e, formats::text_to_real, "9.1e37");
    EXPECT_EQ(big.rc, 0);
    uint32_t bits;
    std::memcpy(&bits, &big.datum, 4);
    EXPECT_EQ(bits, NULL_MARK);
}

// Plain decimals take an exact road; every text must read as the general
// reader reads it, under other separators too.
TEST_F(Numbers, NumberReadersExactAndGeneralAgree) {
    const char* const texts[] = {
        "0", "-0", "+0", "12345", "-12345", "+7", "  42  ", "3086.25", "-3086.25", "0.1", ".5", "5.", "-.5",
        "999999999", "1000000000", "-999999999", "2147483648", "000000000000000000001", "0.0000000000000000000001",
        "0.00000000000000000000001", "9007199254740992", "9007199254740993", "90071992547409921", "1234567890123456789",
        "12345678901234567890", "0.30000000000000004", "123456.7890123456", "1.7976931348623157", "1,5", "1.5",
        "1,234", "1.234,5", "1 5", "1e5", "5-", "-", "+", "", "  ", "+-5", "-+5", "--5", "5.5.5", "1.", ",5",
        "00012.50", "-0.0", "478595388801052.520", "8e37", "9.1e37", "123456789012345.6", "0.005", "1.005", "2.675"};
    struct separators {
        // Besides the usual pairs, the separators are absent (0) or collide with characters that
        // have a meaning of their own: a sign, a digit or a blank. The order in which a reader
        // tests a character matters there, and both readers must decide alike.
        uint16_t point, thousands;
    } settings[] = {{'.', ','}, {',', '.'}, {'.', 0}, {0, ','}, {'-', ','}, {'+', ' '}, {'5', ','}, {' ', '.'}};
    for (const separators& sep : settings) {
        e.current.decimal_point = sep.point;
        e.current.thousands_separator = sep.thousands;
        for (const char* t : texts) {
            for (uint16_t type : {values::INTEGER, values::REAL, values::DOUBLE}) {
                formats::convert_fn fast = type == values::INTEGER ? formats::text_to_integer
                                           : type == values::REAL  ? formats::text_to_real
                                                                   : formats::text_to_double;
                uint8_t a[8], b[8];
                // Both buffers get the same fill, so all eight bytes can be compared even for
                // INTEGER and REAL, which occupy four; a write beyond the value would show as a
                // difference.
                std::memset(a, 0xAA, 8);
                std::memset(b, 0xAA, 8);
                const auto* src = reinterpret_cast<const uint8_t*>(t);
                const int16_t n = int16_t(std::strlen(t));
                EXPECT_EQ(fast(e, src, a, n), formats::text_to_number_general(e, type, src, b, n))
                    << '"' << t << "\" type " << type << " point " << sep.point;
                // Compared as bytes because a null REAL is a NaN, which equals nothing, and
                // because 0.0 and -0.0 would pass as equal.
                EXPECT_EQ(0, std::memcmp(a, b, 8)) << '"' << t << "\" type " << type << " point " << sep.point;
            }
        }
    }
}

// --- CURRENCY ----------------------------------------------------------------

TEST_F(Numbers, CurrencyText) {
    // A field that is too narrow gives up its parts in order. For 123456789, width 13 holds
    // everything, 12 drops the symbol, 10 drops the thousands separators too, and 8 leaves a star
    // and the last seven characters. The minus sign outlasts the symbol and separators. Width 0
    // allows 15 characters, so the largest amount needs a wider field, here -26.
    struct {
        int64_t amount;
        int16_t w;
        const char* text;
    } cases[] = {
        {123450, 0, "$1,234.50"},
        {-5, 0, "-$0.05"},
        {0, 0, "$0.00"},
        {100, 0, "$1.00"},
        {123456789, 0, "$1,234,567.89"},
        {123456789, 10, "1234567.89"},    // symbol and separators dropped
        {123456789, 12, "1,234,567.89"},
        {123456789, 13, "$1,234,567.89"},
        {123456789, -11, "1234567.89"},
        {123456789, 8, "*4567.89"},
        {-123456789, 11, "-1234567.89"},
        {-123456789, 10, "*234567.89"},
        {9999999999999999, 0, "*99999999999.99"},
        {9999999999999999, -26, "$99,999,999,999,999.99"},
        {-9999999999999999, -26, "-$99,999,999,999,999.99"},
        {123450, 12, "$1,234.50   "},
        {1234, 0, "$12.34"},
        {12345, 0, "$123.45"},
        {99999999, 0, "$999,999.99"},
        {100000000, 0, "$1,000,000.00"},
        {1000000000, 0, "$10,000,000.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(cur_text(e, c.amount, c.w), c.text);
    }
}

TEST_F(Numbers, CurrencyTextSettings) {
    auto& s = e.current;
    std::strcpy(s.currency_symbol, "DM");
    // The symbol's length is a field of its own and decides how much of the text is used, so the
    // two have to be set together.
    s.currency_symbol_length = 2;
    s.currency_after = 1;
    s.thousands_separator = '.';
    s.decimal_point = ',';
    EXPECT_EQ(cur_text(e, 123450), "1.234,50DM");
    EXPECT_EQ(cur_text(e, -123450), "-1.234,50DM");
    EXPECT_EQ(cur_text(e, 123456789, -11), "1234567,89");

    // s is a reference to e.current, so it goes on naming the settings after they are reset here.
    e.current = settings::settings_record{};
    s.currency_decimals = 0;
    EXPECT_EQ(cur_text(e, 1234), "$1,234");
    s.currency_decimals = 4;
    EXPECT_EQ(cur_text(e, 5), "$0.0005");
    // The amount counts units of the last decimal, so 5 with 23 decimals shows 22 zeros and a 5
    // after the point. Those 26 characters exceed the default width, hence -30.
    s.currency_decimals = 23;
    EXPECT_EQ(cur_text(e, 5, -30), "$0.00000000000000000000005");
    s.currency_symbol_length = 0;
    s.currency_decimals = 2;
    EXPECT_EQ(cur_text(e, -5), "-0.05");
    // A separator or point of 0 is left out of the text, so the decimals follow the whole digits
    // directly: 1234567.89 shows as "123456789".
    s.thousands_separator = 0;
    s.decimal_point = 0;
    EXPECT_EQ(cur_text(e, 123456789, -20), "123456789");
}

TEST_F(Numbers, CurrencyTextOfMixedGroups) {
    // The sign is the sign of the lowest non-zero group; magnitudes are used.
    currency c{{0, -5, 0, 0}};
    EXPECT_EQ(show(e, formats::currency_to_text, &c, 0), "-$500.00");
    // Groups outside -9999..9999 (not a layout the engine makes) still give
    // a bounded text.
    currency bad{{-32768, -32768, -32768, -32768}};
    std::string t = show(e, formats::currency_to_text, &bad, -40);
    EXPECT_EQ(t, "-$327,712,771,277,127.68");  // 32768·(10000³+10000²+10000+1) hundredths
}

TEST_F(Numbers, TextToCurrency) {
    // Decimals beyond the setting are cut, not rounded: 1,234.567 gives 123456 hundredths. Two
    // minus signs cancel, and a second point is passed over, so "1.2.3" reads as 1.23. A lone
    // symbol is null, but a symbol with a point is an unclean zero. Sixteen digits is the limit,
    // decimals included and leading zeros not.
    struct {
        const char* text;
        int16_t rc;
        int64_t amount;  // hundredths; ignored when rejected
    } cases[] = {
        {"$1,234.567", 8, 123456},
        {"-$5", 8, -500},
        {"$-5", 8, -500},
        {"- $ - 5", 8, 500},
        {"$ 5 $", 8, 500},
        {"5$", 8, 500},
        {"5 $  ", 8, 500},
        {"  12.3", 8, 1230},
        {"+7", 8, 700},
        {"1.2.3", 8, 123},
        {".05", 8, 5},
        {"0", 8, 0},
        {"00000000000000000000001", 8, 100},
        {"99999999999999.99", 8, 9999999999999999},
        {"$", 0, 0},
        {"$.", -1, 0},
        {",", -1, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"-", 0, 0},
        {"x5", 0, 0},
        {"$x", 0, 0},
        {"5x", 0, 0},
        {"5-", 0, 0},
        {"5 $ x", 0, 0},
        {"100000000000000", 0, 0},  // 15 whole digits with 2 decimals
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read<currency>(e, formats::text_to_currency, c.text);
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == 0)
            EXPECT_TRUE(is_null_currency(r.datum));
        else
            EXPECT_EQ(amount_of(r.datum), c.amount);
    }
}

TEST_F(Numbers, TextToCurrencySettings) {
    auto& s = e.current;
    // This symbol ends in the character that is also the decimal point, so it must be matched as a
    // whole before the number is read. Case does not matter, but "FR" without its point is
    // rejected.
    std::strcpy(s.currency_symbol, "Fr.");
    s.currency_symbol_length = 3;
    auto r = read<currency>(e, formats::text_to_currency, "fr. 12.50");
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(amount_of(r.datum), 1250);
    EXPECT_EQ(read<currency>(e, formats::text_to_currency, "12.50 FR.").rc, 8);
    EXPECT_EQ(read<currency>(e, formats::text_to_currency, "12.50 FR").rc, 0);

    e.current = settings::settings_record{};
    // Without decimals all sixteen digits serve the whole part, so one more digit is rejected. The
    // fraction of 1234.99 is dropped.
    s.currency_decimals = 0;
    r = read<currency>(e, formats::text_to_currency, "1234.99");
    EXPECT_EQ(amount_of(r.datum), 1234);
    EXPECT_EQ(read<currency>(e, formats::text_to_currency, "9999999999999999").rc, 8);
    EXPECT_EQ(read<currency>(e, formats::text_to_currency, "10000000000000000").rc, 0);

    // With more decimals than digits in the layout the leading fraction
    // digits must be zeros.
    s.currency_decimals = 20;
    // With 20 decimals the sixteen digits cover the 5th to the 20th place. 0.0001 would be 10^16
    // units, one more than the largest amount, and is therefore null.
    r = read<currency>(e, formats::text_to_currency, "0.00009999999999999999");
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(amount_of(r.datum), 9999999999999999);
    EXPECT_EQ(read<currency>(e, formats::text_to_currency, "0.0001").rc, 0);
    EXPECT_EQ(read<currency>(e, formats::text_to_currency, "1").rc, 0);
    // The fraction's padding counts toward the sixteen digits.
    struct {
        int16_t decimals;
        const char* text;
        int16_t rc;
        int64_t amount;
    } wide[] = {
        {16, "0.9999999999999999", 8, 9999999999999999}, {16, "0.1", 8, 1000000000000000},
        {16, "1", 0, 0},  {16, "0.00000000000000009", 8, 0},
        {23, "0.00000001", 8, 1000000000000000}, {23, "0.0000001", 0, 0},
        {23, "0.00000000000000000000009", 8, 9}, {23, "0.000000000000000000000009", 8, 0}, {23, "$ 0.000000099999999999999999 $", 8, 9999999999999999},
    };
    for (const auto& w : wide) {
        SCOPED_TRACE(w.text);
        s.currency_decimals = w.decimals;
        r = read<currency>(e, formats::text_to_currency, w.text);
        EXPECT_EQ(r.rc, w.rc);
        if (w.rc == 0)
            EXPECT_TRUE(is_null_currency(r.datum));
        else
            EXPECT_EQ(amount_of(r.datum), w.amount);
    }

    // Convention C: blanks separate the thousands.
    e.current = settings::settings_record{};
    s.thousands_separator = ' ';
    s.decimal_point = ',';
    r = read<currency>(e, formats::text_to_currency, "$1 234,5");
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(amount_of(r.datum), 123450);
}

TEST_F(Numbers, CurrencyFromNumbers) {
    // Halves round away from zero: 0.125 is exact in binary and gives 13 hundredths, -0.125 gives
    // -13. From 1e14 on, the whole part and two decimals need more than sixteen digits, so the
    // result is null. As -1 marks null in this table, it cannot stand for an amount of minus one
    // hundredth.
    struct {
        double x;
        int64_t amount;  // -1: null
    } cases[] = {
        {0.125, 13},
        {-0.125, -13},
        {0.124, 12},
        {12345678901.23, 1234567890123},
        {1e14, -1},
        {-1e14, -1},
        {99999999999999.0, 9999999999999900},
        {99999999999999.99, 9999999999999998},  // the DOUBLE is ...99.984375
        {1e300, -1},
        {NAN, -1},
        {INFINITY, -1},
        {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        currency out;
        formats::double_to_currency(e, reinterpret_cast<const uint8_t*>(&c.x), reinterpret_cast<uint8_t*>(&out), 0);
        if (c.amount == -1) {
            EXPECT_TRUE(is_null_currency(out));
        } else {
            EXPECT_EQ(amount_of(out), c.amount);
            for (int16_t g : out.g) EXPECT_LE(std::abs(int(g)), 9999);
        }
    }
    currency out;
    double x = 12345678901.23;
    formats::double_to_currency(e, reinterpret_cast<const uint8_t*>(&x), reinterpret_cast<uint8_t*>(&out), 0);
    // Looks at the groups themselves, since amount_of would give the same total for differently
    // split groups. 1234567890123 hundredths split into 1, 2345, 6789 and 0123.
    EXPECT_EQ(out.g[3], 1);
    EXPECT_EQ(out.g[2], 2345);
    EXPECT_EQ(out.g[1], 6789);
    EXPECT_EQ(out.g[0], 123);

    float f = -2.5f;
    formats::real_to_currency(e, reinterpret_cast<const uint8_t*>(&f), reinterpret_cast<uint8_t*>(&out), 0);
    EXPECT_EQ(amount_of(out), -250);

    // The integer is multiplied by a power of ten and must stay within sixteen digits: 999999999
    // fits with seven decimals and is null with eight. Zero is never too large, even with 20
    // decimals, while 1 with 16 decimals would be 10^16. A null INTEGER gives a null CURRENCY.
    struct {
        int32_t v;
        uint16_t decimals;
        int64_t amount;
    } ints[] = {
        {5, 2, 500},
        {-9999999, 2, -999999900},
        {999999999, 2, 99999999900},
        {-999999999, 7, -9999999990000000},
        {999999999, 8, -1},
        {1, 16, -1},
        {0, 20, 0},
        {int32_t(NULL_MARK), 2, -1},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.v);
        e.current.currency_decimals = c.decimals;
        formats::integer_to_currency(e, reinterpret_cast<const uint8_t*>(&c.v), reinterpret_cast<uint8_t*>(&out), 0);
        if (c.amount == -1)
            EXPECT_TRUE(is_null_currency(out));
        else
            EXPECT_EQ(amount_of(out), c.amount);
    }
}

TEST_F(Numbers, NumbersFromCurrency) {
    // The conversion to INTEGER cuts toward zero, so -1.99 becomes -1, and 999999999.99 still fits
    // because its whole part does. One hundredth more is null as an INTEGER but remains an
    // ordinary DOUBLE.
    struct {
        int64_t amount;
        int32_t integer;  // NULL_MARK when too large
        double dbl;
    } cases[] = {
        {123456, 1234, 1234.56},
        {-199, -1, -1.99},
        {99999999999, 999999999, 999999999.99},
        {100000000000, int32_t(NULL_MARK), 1e9},
        {-999999999999999, int32_t(NULL_MARK), -9999999999999.99},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        currency src = cur(c.amount);
        int32_t i;
        double d;
        float f;
        formats::currency_to_integer(e, reinterpret_cast<const uint8_t*>(&src), reinterpret_cast<uint8_t*>(&i), 0);
        formats::currency_to_double(e, reinterpret_cast<const uint8_t*>(&src), reinterpret_cast<uint8_t*>(&d), 0);
        formats::currency_to_real(e, reinterpret_cast<const uint8_t*>(&src), reinterpret_cast<uint8_t*>(&f), 0);
        EXPECT_EQ(i, c.integer);
        EXPECT_EQ(d, guarded(c.dbl));
        // The expected REAL is rounded from the guarded DOUBLE, the same path the conversion has
        // to match bit for bit.
        EXPECT_EQ(f, float(guarded(c.dbl)));
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        EXPECT_EQ(bits & 1, 0u) << "guarded";
    }
    // Without decimals the stored amount is already in whole units, so -7 must come back
    // undivided.
    e.current.currency_decimals = 0;
    currency src = cur(-7);
    int32_t i;
    formats::currency_to_integer(e, reinterpret_cast<const uint8_t*>(&src), reinterpret_cast<uint8_t*>(&i), 0);
    EXPECT_EQ(i, -7);
}

TEST_F(Numbers, NarrowingAndWidening) {
    // Both directions cut toward zero, and 999999999.9 is accepted because it lies below 1e9. 9e37
    // separates the two limits: too large for an INTEGER, still a valid REAL. The REAL limit is
    // the one the text reader applies.
    struct {
        double x;
        int32_t integer;
        uint32_t real_bits;  // 0: float(x)
    } cases[] = {
        {2.9, 2, 0},
        {-2.9, -2, 0},
        {999999999.9, 999999999, 0},
        {1e9, int32_t(NULL_MARK), 0},
        {-1e9, int32_t(NULL_MARK), 0},
        {9e37, int32_t(NULL_MARK), 0},
        {9.1e37, int32_t(NULL_MARK), NULL_MARK},
        {-1e300, int32_t(NULL_MARK), NULL_MARK},
        {NAN, int32_t(NULL_MARK), NULL_MARK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        int32_t i;
        float f;
        formats::double_to_integer(e, reinterpret_cast<const uint8_t*>(&c.x), reinterpret_cast<uint8_t*>(&i), 0);
        formats::double_to_real(e, reinterpret_cast<const uint8_t*>(&c.x), reinterpret_cast<uint8_t*>(&f), 0);
        EXPECT_EQ(i, c.integer);
        uint32_t bits;
        // A null REAL is a NaN, so it can be recognized only by its bits.
        std::memcpy(&bits, &f, 4);
        if (c.real_bits)
            EXPECT_EQ(bits, c.real_bits);
        else
            EXPECT_EQ(f, float(c.x));
    }
    // The null REAL (a NaN) reads as the null INTEGER.
    uint32_t null_real = NULL_MARK;
    int32_t i;
    formats::real_to_integer(e, reinterpret_cast<const uint8_t*>(&null_real), reinterpret_cast<uint8_t*>(&i), 0);
    EXPECT_EQ(uint32_t(i), NULL_MARK);
    float r = -123.75f;
    formats::real_to_integer(e, reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<uint8_t*>(&i), 0);
    EXPECT_EQ(i, -123);
    double d;
    formats::real_to_double(e, reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<uint8_t*>(&d), 0);
    EXPECT_EQ(d, -123.75);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. The DOUBLE keeps it
    // exactly, and the REAL rounds to the even neighbor 16777216.
    int32_t n = -16777217;
    formats::integer_to_double(e, reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<uint8_t*>(&d), 0);
    EXPECT_EQ(d, -16777217.0);
    formats::integer_to_real(e, reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<uint8_t*>(&r), 0);
    EXPECT_EQ(r, -16777216.0f);
}

// --- round trips -------------------------------------------------------------

TEST_F(Numbers, IntegerRoundTrip) {
    std::mt19937 rng(1);
    // The range is what the reader accepts. An int32_t of ten digits can be shown but would read
    // back as null. The first 2000 rounds take -1000 to 999 in turn, so zero and the changes of
    // length near it are certain to occur.
    std::uniform_int_distribution<int32_t> any(-999999999, 999999999);
    for (int k = 0; k < 20000; ++k) {
        int32_t v = k < 2000 ? k - 1000 : any(rng);
        auto r = read<int32_t>(e, formats::text_to_integer, int_text(e, v));
        ASSERT_EQ(r.rc, 4) << v;
        ASSERT_EQ(r.datum, v);
    }
}

// Decimals of up to 15 significant digits shown in the display width read
// back as the same DOUBLE where the field is fixed notation (values below 1
// keep 14 decimals there); the 16 digits of the exponent form come within
// two units of the last digit.
TEST_F(Numbers, DoubleRoundTrip) {
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> digits(1, 15), exponent(-40, 40), digit(0, 9);
    int exact = 0;
    for (int k = 0; k < 20000; ++k) {
        int nd = digits(rng);
        std::string s = (k & 1) ? "-" : "";
        // The first digit is 1 to 9, so the text has exactly nd significant digits.
        s += char('1' + digit(rng) % 9);
        for (int j = 1; j < nd; ++j) s += char('0' + digit(rng));
        int q = exponent(rng);
        s += "e" + std::to_string(q);
        // Guarded beforehand, because the reader clears the lowest bit and an unguarded value
        // could never come back equal.
        double x = guarded(std::strtod(s.c_str(), nullptr));
        double a = std::fabs(x);
        // The text is a whole number times 10^q, so below -14 it may have more decimals than the
        // fixed field keeps.
        if (a < 1 && a >= 1e-9 && q < -14) continue;
        std::string t = dbl_text(e, x, -22);
        auto r = read<double>(e, formats::text_to_double, t);
        ASSERT_EQ(r.rc, 8) << s << " -> " << t;
        if (a >= 1e-9 && a < 1e15) {
            ASSERT_EQ(r.datum, x) << s << " -> " << t;
            ++exact;
        } else {
            // Relative to the value: the 16 digits of the exponent form cannot always single out
            // one double.
            ASSERT_NEAR(r.datum, x, a * 2e-15) << s << " -> " << t;
        }
    }
    // Makes sure that the strict comparison really ran often, in spite of the skipped values and
    // the tolerant branch.
    EXPECT_GT(exact, 5000);
}

TEST_F(Numbers, CurrencyRoundTrip) {
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int64_t> any(-9999999999999999, 9999999999999999);
    struct {
        const char* symbol;
        uint16_t after, decimals, separator, point;
    } conventions[] = {
        {"$", 0, 2, ',', '.'},
        {"DM", 1, 2, '.', ','},
        {"kr", 1, 0, ' ', ','},
        {"", 0, 4, ',', '.'},
    };
    for (const auto& c : conventions) {
        SCOPED_TRACE(c.symbol);
        e.current = settings::settings_record{};
        auto& s = e.current;
        std::strcpy(s.currency_symbol, c.symbol);
        s.currency_symbol_length = uint16_t(std::strlen(c.symbol));
        s.currency_after = c.after;
        s.currency_decimals = c.decimals;
        s.thousands_separator = c.separator;
        s.decimal_point = c.point;
        for (int k = 0; k < 5000; ++k) {
            // The first 200 rounds take -100 to 99. After that the shift by 0 to 49 bits spreads
            // the sizes from sixteen digits down to one or two, where an even spread alone would
            // hardly ever give a short amount.
            int64_t amount = k < 200 ? k - 100 : any(rng) >> (k % 50);
            // The longest text in these conventions has 24 characters, sign, separators and symbol
            // included, so width 26 never forces a part to be dropped, and the negative sign
            // avoids padding.
            std::string t = cur_text(e, amount, -26);
            auto r = read<currency>(e, formats::text_to_currency, t);
            ASSERT_EQ(r.rc, 8) << t;
            ASSERT_EQ(amount_of(r.datum), amount) << t;
        }
    }
}

// Every to-text routine stays inside its promised buffer for any width.
TEST_F(Numbers, FieldsStayInsideTheBuffer) {
    const double doubles[] = {0, -1.0 / 3, 1e300, -1e-300, 123456789012345.0, INFINITY, NAN, 5e-324};
    const int64_t amounts[] = {0, -1, 9999999999999999, -9999999999999999};
    const int32_t ints[] = {0, -2147483647 - 1, 2147483647};
    // Starts in steps of 37 and visits every width from -115 to 130, which crosses 127, where the
    // promised buffer begins to grow with the width, one at a time.
    for (int w = -300; w <= 300; w += (w > -130 && w < 130) ? 1 : 37) {
        for (double d : doubles) {
            // The returned text is ignored; the checks inside show on length, terminator and
            // following bytes are what counts here.
            dbl_text(e, d, int16_t(w));
            real_text(e, float(d), int16_t(w));
        }
        for (int64_t a : amounts) cur_text(e, a, int16_t(w));
        for (int32_t i : ints) int_text(e, i, int16_t(w));
    }
    e.current.currency_decimals = 23;
    std::strcpy(e.current.currency_symbol, "ABCD");
    // The length claims nine characters while the text ends after four. The output below must stop
    // at "ABCD" and not take in what follows it.
    e.current.currency_symbol_length = 9;  // more than the symbol holds
    EXPECT_EQ(cur_text(e, -9999999999999999, 1), "*");
    EXPECT_EQ(cur_text(e, -1, -40), "-ABCD0.00000000000000000000001");
}

}  // namespace
