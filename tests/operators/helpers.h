// Value builders and readers shared by the operator tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "machine/code_machine.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "support/engine_fixture.h"

namespace optest {

using namespace revive;
using values::vref;

inline vref Int(engine& e, int32_t i) { return values::make_integer(e, i); }
inline vref Dbl(engine& e, double d) { return values::make_double(e, d); }
inline vref Real(engine& e, float f) { return values::make_real(e, f); }
inline vref Txt(engine& e, const std::string& s) { return values::make_text(e, s.data(), uint16_t(s.size())); }
inline vref Note(engine& e, const std::string& s) { return values::make_value(e, values::NOTE, uint16_t(s.size()), s.data()); }
inline vref Day(engine& e, int32_t d) { return values::make_fixed4(e, values::DATE, &d); }
inline vref Secs(engine& e, int32_t s) { return values::make_fixed4(e, values::TIME, &s); }
inline vref Null(engine& e, uint16_t t) { return e.constants.null_of[t]; }

// CURRENCY from its amount in units of the last decimal (hundredths by default).
inline vref Cur(engine& e, int64_t units) {
    bool neg = units < 0;
    uint64_t a = uint64_t(neg ? -units : units);
    int16_t g[4];
    for (auto& x : g) {
        x = int16_t(neg ? -int(a % 10000) : int(a % 10000));
        a /= 10000;
    }
    return values::make_fixed8(e, values::CURRENCY, g);
}
// CURRENCY of the groups given, lowest first (as the code file may hold
// them: any signs, groups past 9999).
inline vref Groups(engine& e, int16_t g0, int16_t g1, int16_t g2, int16_t g3) {
    const int16_t g[4] = {g0, g1, g2, g3};
    return values::make_fixed8(e, values::CURRENCY, g);
}
inline int64_t units_of(engine& e, vref v) {
    int16_t g[4];
    std::memcpy(g, machine::at(e, v), 8);
    return g[0] + g[1] * 10000LL + g[2] * 100000000LL + g[3] * 1000000000000LL;
}
inline int16_t group(engine& e, vref v, int i) {
    int16_t g[4];
    std::memcpy(g, machine::at(e, v), 8);
    return g[i];
}

inline std::string text_of(engine& e, vref v) { return std::string(values::text_chars(e, v), values::text_length(e, v)); }
inline bool is_true(engine& e, vref v) { return v == e.constants.true_value; }
inline bool is_false(engine& e, vref v) { return v == e.constants.false_value; }

// True when the call records the error and abandons the run. The call runs
// as inside a sub-run, whose recovery point receives the abort.
inline bool raises(engine& e, uint16_t code, const std::function<void()>& f) {
    e.errors.error_code = 0;
    int depth = e.m.sub_run_depth;
    e.m.sub_run_depth = depth + 1;
    bool aborted = false;
    try {
        f();
    } catch (const run::run_abort&) {
        aborted = true;
    }
    e.m.sub_run_depth = depth;
    return aborted && e.errors.error_code == code;
}
inline bool type_error(engine& e, const std::function<void()>& f) { return raises(e, 2179, f); }

class OperatorTest : public revive::test::engine_fixture {
protected:
    void SetUp() override { run::engine_init_for_tests(e); }
};

}  // namespace optest
