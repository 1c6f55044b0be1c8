// Value builders and readers shared by the operator tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "machine/code_machine.h"
#include "run/engine.h"
#include "run/errors.h"
#include "settings/settings.h"
#include "values/operators.h"
#include "values/temp_area.h"

namespace optest {

using namespace revive;
using values::vref;

inline vref Int(int32_t i) { return values::make_integer(i); }
inline vref Dbl(double d) { return values::make_double(d); }
inline vref Real(float f) { return values::make_real(f); }
inline vref Txt(const std::string& s) { return values::make_text(s.data(), uint16_t(s.size())); }
inline vref Note(const std::string& s) { return values::make_value(values::NOTE, uint16_t(s.size()), s.data()); }
inline vref Day(int32_t d) { return values::make_fixed4(values::DATE, &d); }
inline vref Secs(int32_t s) { return values::make_fixed4(values::TIME, &s); }
inline vref Null(uint16_t t) { return values::constants.null_of[t]; }

// CURRENCY from its amount in units of the last decimal (hundredths by default).
inline vref Cur(int64_t units) {
    bool neg = units < 0;
    uint64_t a = uint64_t(neg ? -units : units);
    int16_t g[4];
    for (auto& x : g) {
        x = int16_t(neg ? -int(a % 10000) : int(a % 10000));
        a /= 10000;
    }
    return values::make_fixed8(values::CURRENCY, g);
}
inline int64_t units_of(vref v) {
    int16_t g[4];
    std::memcpy(g, machine::at(v), 8);
    return g[0] + g[1] * 10000LL + g[2] * 100000000LL + g[3] * 1000000000000LL;
}
inline int16_t group(vref v, int i) {
    int16_t g[4];
    std::memcpy(g, machine::at(v), 8);
    return g[i];
}

inline std::string text_of(vref v) { return std::string(values::text_chars(v), values::text_length(v)); }
inline bool is_true(vref v) { return v == values::constants.true_value; }
inline bool is_false(vref v) { return v == values::constants.false_value; }

// True when the call records the error and abandons the run. The call runs
// as inside a sub-run, whose recovery point receives the abort.
inline bool raises(uint16_t code, const std::function<void()>& f) {
    run::error_code = 0;
    int depth = machine::m.sub_run_depth;
    machine::m.sub_run_depth = depth + 1;
    bool aborted = false;
    try {
        f();
    } catch (const run::run_abort&) {
        aborted = true;
    }
    machine::m.sub_run_depth = depth;
    return aborted && run::error_code == code;
}
inline bool type_error(const std::function<void()>& f) { return raises(2179, f); }

class OperatorTest : public ::testing::Test {
protected:
    void SetUp() override { run::engine_init_for_tests(); }
};

}  // namespace optest
