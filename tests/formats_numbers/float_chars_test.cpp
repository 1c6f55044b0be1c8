// The C library's stand-ins for the floating-point to_chars / from_chars
// (used where the C++ library lacks them, as in the WebAssembly build) give
// the C++ library's answers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "platform/float_chars.h"

using namespace revive::platform;

namespace {

// Both routines get the same value, precision and 64-byte buffer, and the written ranges are
// compared as strings, so the sign of -0.0, the exponent's form and the length count as much as
// the digits. The longest text stays near 25 characters: sign, digit, point, 17 decimals and an
// exponent such as e-300.
TEST(FloatChars, ScientificMatchesTheCppLibrary) {
    const double values[] = {0.0, -0.0, 1.0, -1.5, 0.1, 2.0 / 3.0, 1e-300, 123456789.125, 9.999999999999999e22,
                             DBL_MAX, DBL_MIN, 5e-324, 0.5, 2.5, 1e21, -7.25e-5};
    for (double x : values) {
        for (int precision : {0, 1, 5, 14, 16, 17}) {
            char a[64], b[64];
            char* ea = std::to_chars(a, a + sizeof a, x, std::chars_format::scientific, precision).ptr;
            char* eb = c_double_to_scientific(b, b + sizeof b, x, precision);
            EXPECT_EQ(std::string(a, ea), std::string(b, eb)) << x << " precision " << precision;
        }
    }
}

TEST(FloatChars, ReadingMatchesTheCppLibrary) {
    const char* const texts[] = {"0", "12", "-3.5", ".5", "5.", "1e5", "1E-5", "1e", "1e+", "2.5e+3x", "12abc",
                                 "-", ".", "", "abc", "+1", " 1", "0x10", "inf", "-Infinity", "nan", "infx",
                                 "1e999", "-1e999", "1e-999", "4.9e-324", "123456789012345678901234567890",
                                 "0.000000000000000000000000000000000000000000000000000000000000000001"};
    for (const char* t : texts) {
        const std::string s(t);
        double va = 42, vb = 42;
        const auto ra = std::from_chars(s.data(), s.data() + s.size(), va, std::chars_format::general);
        const auto rb = c_double_from_chars(s.data(), s.data() + s.size(), vb);
        EXPECT_EQ(int(ra.ec), int(rb.ec)) << '"' << t << '"';
        // The stored value and the stopping place count only where the library succeeds; for "abc"
        // or "1e999" the error code alone is compared.
        if (ra.ec == std::errc{}) {
            // The stopping place shows how much was consumed: "1e+" is read as 1 and stops after
            // one character, "2.5e+3x" after six.
            EXPECT_EQ(ra.ptr - s.data(), rb.ptr - s.data()) << '"' << t << '"';
            // A NaN is unequal even to itself, so it needs its own branch.
            if (std::isnan(va)) EXPECT_TRUE(std::isnan(vb)) << t;
            else EXPECT_EQ(va, vb) << '"' << t << '"';
        }
    }
}

}  // namespace
