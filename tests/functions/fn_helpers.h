// Shared fixture of the function tests: builds argument values, calls a
// function by its opcode and reads the result back.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "formats/formats.h"
#include "functions/function_table.h"
#include "machine/code_machine.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "support/engine_fixture.h"

namespace fntest {

using namespace revive;
using values::vref;

inline vref I(engine& e, int32_t i) { return values::make_integer(e, i); }
inline vref R(engine& e, float f) { return values::make_real(e, f); }
inline vref D(engine& e, double d) { return values::make_double(e, d); }
inline vref T(engine& e, const std::string& s) { return values::make_text(e, s.data(), uint16_t(s.size())); }
inline vref NT(engine& e, const std::string& s) { return values::make_value(e, values::NOTE, uint16_t(s.size()), s.data()); }
inline vref TM(engine& e, int32_t secs) { return values::make_fixed4(e, values::TIME, &secs); }
inline vref DAY(engine& e, int32_t n) { return values::make_fixed4(e, values::DATE, &n); }
inline vref CUR(engine& e, double amount) {
    uint8_t c[8];
    formats::double_to_currency(e, reinterpret_cast<const uint8_t*>(&amount), c, 0);
    return values::make_fixed8(e, values::CURRENCY, c);
}
inline vref NUL(engine& e, uint16_t t) { return e.constants.null_of[t]; }

// Day number of a Gregorian date of the common era.
inline int32_t day_number(int y, int m, int d) {
    static const int before[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int s = y + 4000 - 1;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return 365 * s + s / 4 - s / 100 + s / 400 + before[m] + (leap && m > 2) + d;
}
inline vref DT(engine& e, int y, int m, int d) { return DAY(e, day_number(y, m, d)); }

// Readers. A result stays readable until the next allocation, so each
// reader also empties the temporary area for the next call.
inline uint16_t type(engine& e, vref v) { return values::type_of(e, v); }
inline bool null(engine& e, vref v) { return values::is_null(e, v); }
inline int32_t as_int(engine& e, vref v) {
    values::temp_reset(e);
    return values::get_int(e, v);
}
inline double as_double(engine& e, vref v) {
    values::temp_reset(e);
    return values::to_double(e, v);
}
inline float as_real(engine& e, vref v) {
    values::temp_reset(e);
    return values::get_real(e, v);
}
inline std::string as_text(engine& e, vref v) {
    values::temp_reset(e);
    return std::string(values::text_chars(e, v), values::text_length(e, v));
}

// A result's type and null flag, then the temporary area emptied.
struct shape {
    uint16_t type;
    bool null;
};
inline shape shape_of(engine& e, vref v) {
    values::temp_reset(e);
    return {values::type_of(e, v), values::is_null(e, v)};
}

// One case of a table: a call, the result type, and null or the number the
// result holds (DATE and TIME as their 32-bit words), within `tol`.
struct row {
    const char* what;
    std::function<vref()> call;
    uint16_t type;
    bool is_null;
    double value = 0;
    double tol = 1e-12;
};
inline void expect_rows(engine& e, std::initializer_list<row> rows) {
    for (const row& r : rows) {
        vref v = r.call();
        values::temp_reset(e);
        EXPECT_EQ(values::type_of(e, v), r.type) << r.what;
        EXPECT_EQ(values::is_null(e, v), r.is_null) << r.what;
        if (r.is_null || values::is_null(e, v)) continue;
        uint16_t t = values::type_of(e, v);
        double x = (t == values::DATE || t == values::TIME) ? double(values::get_int(e, v)) : values::to_double(e, v);
        EXPECT_NEAR(x, r.value, r.tol) << r.what;
    }
}

class Fn : public revive::test::engine_fixture {
protected:
    // The reference sizes, with a temporary area that holds several texts
    // of the longest length the functions build.
    void SetUp() override {
        run::engine_init_for_tests(e);
        run::engine_sizes sizes;
        sizes.temp_area = 40000;
        ASSERT_TRUE(run::engine_init(e, sizes));
        // As inside a sub-run, where an abort unwinds as run_abort.
        e.m.sub_run_depth = 1;
    }
    void TearDown() override { e.m.sub_run_depth = 0; }

    // Calls the function of `op` on the arguments, in written order.
    vref call(uint8_t op, std::initializer_list<vref> args) {
        uint32_t a[256];
        int n = 0;
        for (vref v : args) a[n++] = v;
        return functions::call_function(e, op, a, n);
    }
    // True when the call records 2179 and abandons the run.
    bool type_error(uint8_t op, std::initializer_list<vref> args) {
        e.errors.error_code = 0;
        try {
            call(op, args);
        } catch (const run::run_abort&) {
            return e.errors.error_code == 2179;
        }
        return false;
    }
};

// Opcodes by name, from the shared function table.
inline uint8_t OP(const char* name) {
    for (const auto& f : functions::FUNCTION_TABLE)
        if (std::strcmp(f.name, name) == 0) return f.code;
    ADD_FAILURE() << "no function " << name;
    return 0;
}

}  // namespace fntest
