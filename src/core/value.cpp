/*
 * Sizes values, builds the shared constants in machine memory and reads raw data back. A value is
 * handled by the address of its data, with the type word two bytes below, so the builder and the
 * readers must agree on that layout. constants_init fills e.constants, which the inline lookups
 * null_constant and zero_constant then read, so it has to run before them. The text null test
 * instead depends on the current null_text setting at each call.
 */
#include "core/value.h"

#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/settings.h"
#include "core/layer.h"

namespace revive::values {

using machine::at;
using machine::get32;
using machine::rd16;
using machine::rd32;

uint16_t value_data_length(core_layer& e, vref v) {
    uint16_t t = type_of(e, v);
    // A text's length excludes its own length word; fixed types subtract the type word, so INTEGER
    // gives 6 - 2 = 4 and DOUBLE 10 - 2 = 8.
    if (is_text_type(t)) return text_length(e, v);
    if (t <= 8) return STORAGE_SIZE[t] - 2;
    if (t == BOOLEAN) return 2;
    return 0;
}

void bad_type_code(core_layer& e) { run::fatal_error(e, 1); }

namespace {

// Writes a complete value (type word and data) at the carving cursor.
vref static_value(core_layer& e, uint16_t type, const void* data, uint16_t n) {
    // Odd data gets one pad byte: n = 3 carves 2 + 3 + 1 = 6 bytes.
    addr a = machine::memory_carve(e, 2 + n + (n & 1), 2);
    machine::wr16(e, a, type);
    std::memcpy(at(e, a + 2), data, n);
    return a + 2;
}

}  // namespace

void constants_init(core_layer& e) {
    const uint8_t null4[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    const uint8_t null8[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
    // Length word 4, then the null mark, which is_null looks for after the length word.
    const uint8_t null_text[6] = {4, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    const uint8_t zero8[8] = {};
    for (uint16_t t = 1; t <= 8; ++t) {
        if (is_text_type(t))
            e.constants.null_of[t] = static_value(e, t, null_text, 6);
        else if (STORAGE_SIZE[t] == 10)
            e.constants.null_of[t] = static_value(e, t, null8, 8);
        else
            e.constants.null_of[t] = static_value(e, t, null4, 4);
    }
    e.constants.null_of[0] = e.constants.null_of[TEXT];
    // 0 means "no zero constant"; only the numeric types get an address below.
    for (auto& z : e.constants.zero_of) z = 0;
    float fzero = 0.0f;
    double dzero = 0.0;
    e.constants.zero_of[INTEGER] = static_value(e, INTEGER, zero8, 4);
    e.constants.zero_of[REAL] = static_value(e, REAL, &fzero, 4);
    e.constants.zero_of[CURRENCY] = static_value(e, CURRENCY, zero8, 8);
    e.constants.zero_of[DOUBLE] = static_value(e, DOUBLE, &dzero, 8);
    uint16_t one = 1, zero = 0;
    e.constants.true_value = static_value(e, BOOLEAN, &one, 2);
    e.constants.false_value = static_value(e, BOOLEAN, &zero, 2);
    e.constants.int_zero = static_value(e, INTEGER, zero8, 4);
    const uint64_t pi_bits = 0x400921FB54442D11ull;
    e.constants.pi = static_value(e, DOUBLE, &pi_bits, 8);
    e.constants.date_holder = static_value(e, DATE, zero8, 4);
    e.constants.time_holder = static_value(e, TIME, zero8, 4);
    int32_t one32 = 1;
    e.constants.rccode_holder = static_value(e, INTEGER, &one32, 4);
    e.constants.error_holder = static_value(e, INTEGER, zero8, 4);
    e.constants.pair_record = static_value(e, TYPE_NONE, zero8, 8);
}

bool text_is_null(core_layer& e, const char* s, uint16_t n) {
    // Length 0 wraps to 65535 and is null; 5 or more is never null, even when the excess is
    // trailing blanks.
    if (uint16_t(n - 1) >= 4) return n == 0;  // one test for both ends, before any set-up
    const char* nt = e.current.null_text;
    int nl = 0;  // at most 5 characters: a loop costs less than the call
    while (nl < 5 && nt[nl]) ++nl;
    while (nl > 0 && nt[nl - 1] == ' ') --nl;
    int cl = n;
    while (cl > 0 && s[cl - 1] == ' ') --cl;
    // With an empty or blank null_text, only blanks count as null.
    if (nl == 0) {
        for (int i = 0; i < n; ++i)
            if (s[i] != ' ') return false;
        return true;
    }
    // Trailing blanks are ignored on both sides, leading ones are not: "-0- " matches "-0-" with
    // both lengths 3.
    if (nl != cl) return false;
    for (int i = 0; i < cl; ++i) {
        unsigned char a = s[i], b = nt[i];
        if (a >= 'a' && a <= 'z') a -= 32;
        if (b >= 'a' && b <= 'z') b -= 32;
        if (a != b) return false;
    }
    return true;
}

double get_double(core_layer& e, vref v) {
    // Copied bytewise, since the address need not be aligned for a double.
    double d;
    std::memcpy(&d, at(e, v), 8);
    return d;
}

float get_real(core_layer& e, vref v) {
    float f;
    std::memcpy(&f, at(e, v), 4);
    return f;
}

}  // namespace revive::values
