// Numeric, conditional and financial functions. Each family is one routine
// with the selector of its opcode row; the caller has already released the
// arguments, which stay readable until the first allocation.
#include <cmath>
#include <cstring>

#include "formats/formats.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "functions/layer.h"

namespace revive::functions {

using values::CURRENCY;
using values::DATE;
using values::DOUBLE;
using values::INTEGER;
using values::NOTE;
using values::REAL;
using values::TEXT;
using values::TIME;
using values::vref;

namespace {

using run::type_error;

// INTEGER, REAL or DOUBLE: the arguments of the elementary functions.
bool is_float_arg(uint16_t t) { return t == INTEGER || t == REAL || t == DOUBLE; }

vref null_of(functions_layer& e, uint16_t t) { return e.constants.null_of[t]; }

// Every DOUBLE a function computes passes the null guard, so that no result
// reads as null; infinities and NaNs become the null DOUBLE.
vref double_result(functions_layer& e, double x) {
    if (!values::guard_double(x)) return null_of(e, DOUBLE);
    return values::make_double(e, x);
}

// A DOUBLE result converted to CURRENCY; unrepresentable amounts are null.
vref currency_result(functions_layer& e, double x) {
    if (!values::guard_double(x)) return null_of(e, CURRENCY);
    uint8_t c[8];
    formats::double_to_currency(e, reinterpret_cast<const uint8_t*>(&x), c, 0);
    return values::make_fixed8(e, CURRENCY, c);
}

// Domain failures give 0.0 with null_as_zero on, null DOUBLE otherwise.
vref domain_failure(functions_layer& e) {
    if (e.current.null_as_zero) return values::make_double(e, 0.0);
    return null_of(e, DOUBLE);
}

// Rounds halves away from zero, the direction decided by the sign of the
// integer part (a negative zero counts as zero, so -0.5 rounds to 0).
double round_by_integer_part(double x) {
    double i;
    double f = std::modf(x, &i);
    if (i >= 0) {
        if (f >= 0.5) i += 1;
    } else if (f <= -0.5) {
        i -= 1;
    }
    return i;
}

// |i| of a 32-bit word, wrapping like the negation instruction.
int32_t abs32(int32_t i) { return i < 0 ? int32_t(0u - uint32_t(i)) : i; }

// The DOUBLE-to-INTEGER rule: null at 1e9 and above, else truncation.
vref integer_or_null(functions_layer& e, double x) {
    if (!(std::fabs(x) < 1e9)) return null_of(e, INTEGER);
    return values::make_integer(e, int32_t(x));
}

// Subtraction result types, rows = left type, columns = right type (0 = not
// allowed). Used for the common type of AVE/MAX/MIN and by IFEQ/IFLT/IFGT.
constexpr uint8_t SUB_TYPES[9][9] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, INTEGER, DOUBLE, 0, 0, 0, CURRENCY, DOUBLE, 0},      // INTEGER
    {0, DOUBLE, DOUBLE, 0, 0, 0, CURRENCY, DOUBLE, 0},       // REAL
    {0, 0, 0, 0, 0, 0, 0, 0, 0},                             // TEXT
    {0, DATE, 0, 0, INTEGER, 0, 0, 0, 0},                    // DATE
    {0, TIME, 0, 0, 0, INTEGER, 0, 0, 0},                    // TIME
    {0, CURRENCY, CURRENCY, 0, 0, 0, CURRENCY, CURRENCY, 0}, // CURRENCY
    {0, DOUBLE, DOUBLE, 0, 0, 0, CURRENCY, DOUBLE, 0},       // DOUBLE
    {0, 0, 0, 0, 0, 0, 0, 0, 0},                             // NOTE
};

uint16_t sub_type(uint16_t l, uint16_t r) { return l <= 8 && r <= 8 ? SUB_TYPES[l][r] : 0; }

}  // namespace

// ABS.
vref fn_abs(functions_layer& e, int, const vref* a, int) {
    uint16_t t = values::type_of(e, a[0]);
    if (t == INTEGER) {
        if (values::is_null(e, a[0])) return null_of(e, INTEGER);
        return values::make_integer(e, abs32(values::get_int(e, a[0])));
    }
    if (t != REAL && t != DOUBLE) type_error(e);
    if (values::is_null(e, a[0])) return null_of(e, DOUBLE);
    return double_result(e, std::fabs(values::to_double(e, a[0])));
}

// EXP, LOG, LOG10, SQRT, ACOS, ASIN, ATAN, COS, SIN, TAN, COSH, SINH, TANH.
vref fn_elementary(functions_layer& e, int sel, const vref* a, int) {
    if (!is_float_arg(values::type_of(e, a[0]))) type_error(e);
    if (values::is_null(e, a[0])) return null_of(e, DOUBLE);
    double x = values::to_double(e, a[0]);
    double r;
    switch (sel) {
        case 0:
            r = std::exp(x);
            if (!values::guard_double(r) || r > 1e307) return null_of(e, DOUBLE);
            return values::make_double(e, r);
        case 1:
            if (!(x > 0)) return domain_failure(e);
            r = std::log(x);
            break;
        case 2:
            if (!(x > 0)) return domain_failure(e);
            r = std::log10(x);
            break;
        case 3:
            if (!(x >= 0)) return domain_failure(e);
            r = std::sqrt(x);
            break;
        case 4:
            if (!(x >= -1 && x <= 1)) return domain_failure(e);
            r = std::acos(x);
            break;
        case 5:
            if (!(x >= -1 && x <= 1)) return domain_failure(e);
            r = std::asin(x);
            break;
        case 6: r = std::atan(x); break;
        case 7: r = std::cos(x); break;
        case 8: r = std::sin(x); break;
        case 9: r = std::tan(x); break;
        case 10: r = std::cosh(x); break;
        case 11: r = std::sinh(x); break;
        default: r = std::tanh(x); break;
    }
    return double_result(e, r);
}

// ATAN2.
vref fn_atan2(functions_layer& e, int, const vref* a, int) {
    if (!is_float_arg(values::type_of(e, a[0])) || !is_float_arg(values::type_of(e, a[1]))) type_error(e);
    if (values::is_null(e, a[0]) || values::is_null(e, a[1])) return null_of(e, DOUBLE);
    double y = values::to_double(e, a[0]), x = values::to_double(e, a[1]);
    if (x == 0) return domain_failure(e);
    return double_result(e, std::atan2(y, x));
}

// DIM, MOD, SIGN.
vref fn_dim_mod_sign(functions_layer& e, int sel, const vref* a, int) {
    uint16_t ta = values::type_of(e, a[0]), tb = values::type_of(e, a[1]);
    if (!is_float_arg(ta) || !is_float_arg(tb)) type_error(e);
    bool any_null = values::is_null(e, a[0]) || values::is_null(e, a[1]);
    if (ta == INTEGER && tb == INTEGER) {
        if (any_null) return null_of(e, INTEGER);
        int32_t x = values::get_int(e, a[0]), y = values::get_int(e, a[1]);
        switch (sel) {
            case 0: {
                int32_t d = int32_t(uint32_t(x) - uint32_t(y));
                if (d < 0) return values::make_integer(e, 0);
                if (d >= 1000000000) return null_of(e, INTEGER);
                return values::make_integer(e, d);
            }
            case 1:
                if (y == 0) {
                    if (e.current.null_as_zero) return values::make_integer(e, 0);
                    return null_of(e, INTEGER);
                }
                // -1 divides everything; the quotient of the lowest word by
                // it would overflow.
                return values::make_integer(e, y == -1 ? 0 : x % y);
            default: {
                int32_t m = abs32(x);
                return values::make_integer(e, y >= 0 ? m : int32_t(0u - uint32_t(m)));
            }
        }
    }
    if (any_null) return null_of(e, DOUBLE);
    double x = values::to_double(e, a[0]), y = values::to_double(e, a[1]);
    switch (sel) {
        case 0: {
            double d = x - y;
            return double_result(e, d < 0 ? 0.0 : d);
        }
        case 1:
            if (y == 0) return domain_failure(e);
            return double_result(e, std::fmod(x, y));
        default: {
            double s = y >= 0 ? std::fabs(x) : -std::fabs(x);
            if (ta == INTEGER) return integer_or_null(e, s);
            if (ta == REAL) return values::make_real(e, float(s));
            return double_result(e, s);
        }
    }
}

// AINT, ANINT, INT, NINT, FLOAT.
vref fn_integer_part(functions_layer& e, int sel, const vref* a, int) {
    uint16_t t = values::type_of(e, a[0]);
    if (sel == 4 ? t != INTEGER : !is_float_arg(t)) type_error(e);
    bool to_integer = sel == 2 || sel == 3;
    if (values::is_null(e, a[0])) return null_of(e, to_integer ? INTEGER : DOUBLE);
    double x = values::to_double(e, a[0]);
    if (sel == 4) return double_result(e, x);
    double i;
    if (sel == 1 || sel == 3)
        i = round_by_integer_part(x);
    else
        std::modf(x, &i);
    if (to_integer) return integer_or_null(e, i);
    return double_result(e, i);
}

// AVE, MAX, MIN over n arguments.
vref fn_ave_max_min(functions_layer& e, int sel, const vref* a, int n) {
    if (n < 1) type_error(e);
    uint16_t common = values::type_of(e, a[n - 1]);
    for (int k = n - 2; k >= 0; --k) {
        uint16_t st = sub_type(common, values::type_of(e, a[k]));
        if (st == 0 || st == DATE || st == TIME) type_error(e);
        if (st != INTEGER) common = st;
    }
    if (!values::is_data_type(common) || values::is_text_type(common)) type_error(e);
    for (int k = 0; k < n; ++k)
        if (values::is_null(e, a[k])) return null_of(e, common);
    if (common == REAL) return values::copy_value(e, a[0]);  // a single REAL
    if (common == CURRENCY || common == DOUBLE) {
        double acc = values::to_double(e, a[0]);
        for (int k = 1; k < n; ++k) {
            double x = values::to_double(e, a[k]);
            if (sel == 0)
                acc += x;
            else if (sel == 1 ? x > acc : x < acc)
                acc = x;
        }
        if (sel == 0) acc /= n;
        return common == DOUBLE ? double_result(e, acc) : currency_result(e, acc);
    }
    // INTEGER, DATE, TIME: the 32-bit words.
    int32_t r = values::get_int(e, a[0]);
    if (sel == 0) {
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += values::get_int(e, a[k]);
        // The mean of 32-bit words is a 32-bit word, and so is its rounding.
        r = int32_t(round_by_integer_part(sum / n));
    } else {
        for (int k = 1; k < n; ++k) {
            int32_t x = values::get_int(e, a[k]);
            if (sel == 1 ? x > r : x < r) r = x;
        }
    }
    return values::make_fixed4(e, common, &r);
}

namespace {

// Texts compared after trimming trailing blanks, as signed 8-bit codes,
// letter case ignored unless `exact`; the shorter of a prefix pair is less.
int compare_trimmed_texts(functions_layer& e, vref l, vref r, bool exact) {
    const char* p = values::text_chars(e, l);
    const char* q = values::text_chars(e, r);
    int n = values::text_length(e, l), m = values::text_length(e, r);
    while (n > 0 && p[n - 1] == ' ') --n;
    while (m > 0 && q[m - 1] == ' ') --m;
    int k = n < m ? n : m;
    for (int i = 0; i < k; ++i) {
        int8_t x = int8_t(p[i]), y = int8_t(q[i]);
        if (!exact) {
            if (x >= 'a' && x <= 'z') x = int8_t(x - 32);
            if (y >= 'a' && y <= 'z') y = int8_t(y - 32);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return n == m ? 0 : (n < m ? -1 : 1);
}

// A copy of C or D for the result of IFEQ/IFLT/IFGT.
vref copy_choice(functions_layer& e, vref v) {
    uint16_t t = values::type_of(e, v);
    if (t == values::VALUE_LIST) {
        uint32_t bytes = 2 + 4 * uint32_t(machine::rd16(e, v));
        if (bytes > 0xFFFF) run::fatal_error(e, 2);  // can never fit the area
        return values::make_value(e, t, uint16_t(bytes), machine::at(e, v));
    }
    return values::copy_value(e, v);
}

}  // namespace

// IFEQ, IFLT, IFGT.
vref fn_if(functions_layer& e, int sel, const vref* a, int) {
    uint16_t ta = values::type_of(e, a[0]), tb = values::type_of(e, a[1]);
    uint16_t t = sub_type(ta, tb);
    bool na = values::is_null(e, a[0]), nb = values::is_null(e, a[1]);
    int d;
    if (t == INTEGER || t == CURRENCY || t == DOUBLE) {
        if (na || nb) return copy_choice(e, na && nb ? a[2] : a[3]);
        if (t == INTEGER) {
            int64_t diff = int64_t(values::get_int(e, a[0])) - values::get_int(e, a[1]);
            d = diff == 0 ? 0 : (diff < 0 ? -1 : 1);
        } else {
            double diff = values::to_double(e, a[0]) - values::to_double(e, a[1]);
            d = diff == 0 ? 0 : (diff < 0 ? -1 : 1);
        }
    } else {
        if (!values::is_text_type(ta) || !values::is_text_type(tb)) type_error(e);
        if (na || nb) return copy_choice(e, na && nb ? a[2] : a[3]);
        d = compare_trimmed_texts(e, a[0], a[1], sel == 0 && e.current.case_sensitive);
    }
    bool holds = sel == 0 ? d == 0 : (sel == 1 ? d < 0 : d > 0);
    return copy_choice(e, holds ? a[2] : a[3]);
}

namespace {

// The three numeric arguments of the financial functions, or a type error.
void financial_args(functions_layer& e, const vref* a, double* x, bool* any_null) {
    for (int k = 0; k < 3; ++k)
        if (!values::is_numeric_type(values::type_of(e, a[k]))) type_error(e);
    *any_null = false;
    for (int k = 0; k < 3; ++k) {
        if (values::is_null(e, a[k])) {
            *any_null = true;
            return;
        }
        x[k] = values::to_double(e, a[k]);
    }
}

}  // namespace

// FV1, FV2, PV1, PV2, PMT1, PMT2.
vref fn_financial(functions_layer& e, int sel, const vref* a, int) {
    double x[3];
    bool any_null;
    financial_args(e, a, x, &any_null);
    const vref fail = null_of(e, CURRENCY);
    if (any_null) return fail;
    double p, r;
    switch (sel) {
        case 0:  // FV1: payment, rate, periods
            if (x[1] == 0 || !values::power_of(1 + x[1], x[2], p)) return fail;
            r = x[0] * (p - 1) / x[1];
            break;
        case 1:  // FV2: present amount, rate, periods
            if (!values::power_of(1 + x[1], x[2], p)) return fail;
            r = x[0] * p;
            break;
        case 2:  // PV1: payment, rate, periods
            if (x[1] == 0 || !values::power_of(1 + x[1], -x[2], p)) return fail;
            r = x[0] * (1 - p) / x[1];
            break;
        case 3:  // PV2: future amount, rate, periods
            if (!values::power_of(1 + x[1], x[2], p) || p == 0) return fail;
            r = x[0] / p;
            break;
        case 4:  // PMT1: rate, periods, present amount
            if (x[1] == 0 || !values::power_of(1 + x[0], -x[1], p) || p == 1) return fail;
            r = x[2] * x[0] / (1 - p);
            break;
        default:  // PMT2: rate, periods, future amount
            if (x[1] == 0 || !values::power_of(1 + x[0], x[1], p) || p == 1) return fail;
            r = x[2] * x[0] / (p - 1);
            break;
    }
    return currency_result(e, r);
}

// RATE2 and RATE3 step bound. Under their conditions the iterations converge
// well within it; a sequence that has not settled by then (a degenerate or
// non-finite input) gives null instead of holding the engine.
inline constexpr int RATE_MAX_STEPS = 1000000;

namespace {

// The fixed-point iterations of RATE2 (future amount) and RATE3 (present
// amount); false when the sequence does not settle.
bool rate_iteration(bool future, double a, double b, double c, double& out) {
    double r = 0.005;
    for (int step = 0; step < RATE_MAX_STEPS; ++step) {
        double next = future ? std::exp(std::log(1 + r * a / b) / c) - 1
                             : (b / a) * (1 - 1 / std::pow(1 + r, c));
        if (!std::isfinite(next)) return false;
        if (std::fabs(next - r) < 1e-8) {
            out = r;
            return true;
        }
        r = next;
    }
    return false;
}

// TERM values: rounded, then null below 0 or beyond the INTEGER range.
vref term_result(functions_layer& e, double num_log_arg, double rate) {
    double den = std::log(1 + rate);
    if (!(num_log_arg > 0) || !(den != 0)) return null_of(e, INTEGER);
    double v = round_by_integer_part(std::log(num_log_arg) / den);
    if (!(v >= 0 && v < 1e9)) return null_of(e, INTEGER);
    return values::make_integer(e, int32_t(v));
}

}  // namespace

// RATE1, RATE2, RATE3, TERM1, TERM2, TERM3.
vref fn_rate_term(functions_layer& e, int sel, const vref* a, int) {
    double x[3];
    bool any_null;
    financial_args(e, a, x, &any_null);
    bool is_rate = sel < 3;
    const vref fail = null_of(e, is_rate ? DOUBLE : INTEGER);
    if (any_null) return fail;
    const double A = x[0], B = x[1], C = x[2];
    double r;
    switch (sel) {
        case 0:  // RATE1: future amount, present amount, periods
            if (B == 0 || C == 0 || !values::power_of(A / B, 1 / C, r)) return fail;
            r -= 1;
            break;
        case 1:  // RATE2: future amount, payment, periods
            if (!(A > 0 && B > 0 && C > 1 && B * C < A) || !rate_iteration(true, A, B, C, r)) return fail;
            break;
        case 2:  // RATE3: present amount, payment, periods
            if (!(A > 0 && B > 0 && C > 1 && B * C > A) || !rate_iteration(false, A, B, C, r)) return fail;
            break;
        case 3:  // TERM1: present amount, rate, future amount
            if (!(A > 0 && B > 0 && C > 0)) return fail;
            return term_result(e, C / A, B);
        case 4:  // TERM2: payment, rate, future amount
            // A payment of 0 (allowed) makes the term infinite: null as well.
            if (!(B > 0 && A > 0 && C > 0)) return fail;
            return term_result(e, 1 + C * B / A, B);
        default:  // TERM3: payment, rate, present amount
            if (!(B > 0 && A > 0 && B * C != A)) return fail;
            return term_result(e, A / (A - B * C), B);
    }
    if (!(r >= 0)) return fail;
    return double_result(e, r);
}

}  // namespace revive::functions
