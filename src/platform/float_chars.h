// Doubles to and from decimal text as std::to_chars / std::from_chars do
// (scientific with a precision; the "general" reading). Where the C++
// library lacks the floating-point overloads (the WebAssembly toolchain's),
// the C library stands in, held to the same grammar: no leading blanks or
// "+", no hexadecimal, "inf" / "infinity" / "nan" as from_chars takes them.
#pragma once
#include <charconv>
#include <system_error>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define REVIVE_STD_FLOAT_CHARS 1
#endif

namespace revive::platform {

// The C library's stand-ins (always built, so that native tests hold them
// to the C++ library's answers).
inline char* c_double_to_scientific(char* first, char* last, double x, int precision) {
    const int n = std::snprintf(first, size_t(last - first), "%.*e", precision, x);
    return n < 0 ? first : first + (n < last - first ? n : last - first - 1);
}

inline std::from_chars_result c_double_from_chars(const char* first, const char* last, double& value) {
    auto at = [&](const char* p, const char* word) {
        for (; *word; ++p, ++word)
            if (p >= last || (*p | 0x20) != *word) return false;
        return true;
    };
    const char* p = first;
    if (p < last && *p == '-') ++p;
    const char* end = nullptr;
    if (at(p, "infinity")) end = p + 8;
    else if (at(p, "inf") || at(p, "nan")) end = p + 3;
    if (!end) {
        const char* q = p;
        bool digits = false;
        while (q < last && *q >= '0' && *q <= '9') ++q, digits = true;
        if (q < last && *q == '.') {
            ++q;
            while (q < last && *q >= '0' && *q <= '9') ++q, digits = true;
        }
        if (!digits) return {first, std::errc::invalid_argument};
        if (q < last && (*q == 'e' || *q == 'E')) {
            const char* e = q + 1;
            if (e < last && (*e == '+' || *e == '-')) ++e;
            if (e < last && *e >= '0' && *e <= '9') {
                while (e < last && *e >= '0' && *e <= '9') ++e;
                q = e;
            }
        }
        end = q;
    }
    // A terminated copy, so that strtod reads exactly this much.
    char small[64];
    const size_t len = size_t(end - first);
    char* buf = len < sizeof small ? small : static_cast<char*>(std::malloc(len + 1));
    if (!buf) return {first, std::errc::not_enough_memory};
    std::memcpy(buf, first, len);
    buf[len] = 0;
    errno = 0;
    const double v = std::strtod(buf, nullptr);
    const bool range = errno == ERANGE && (std::isinf(v) || v == 0);
    if (buf != small) std::free(buf);
    if (range) return {end, std::errc::result_out_of_range};
    value = v;
    return {end, std::errc{}};
}

// x in scientific notation with `precision` digits after the point into
// [first, last); returns the end of the text (not terminated).
inline char* double_to_scientific(char* first, char* last, double x, int precision) {
#ifdef REVIVE_STD_FLOAT_CHARS
    return std::to_chars(first, last, x, std::chars_format::scientific, precision).ptr;
#else
    return c_double_to_scientific(first, last, x, precision);
#endif
}

// The longest number at [first, last) in the general format; ec as
// from_chars gives it (value left alone unless ec is success).
inline std::from_chars_result double_from_chars(const char* first, const char* last, double& value) {
#ifdef REVIVE_STD_FLOAT_CHARS
    return std::from_chars(first, last, value, std::chars_format::general);
#else
    return c_double_from_chars(first, last, value);
#endif
}

}  // namespace revive::platform
