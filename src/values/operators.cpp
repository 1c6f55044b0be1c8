// Operators, comparisons and tests. Every routine releases its operands
// (right first) before it builds its result, so a chain of operations reuses
// the same bytes of the temporary area; operand data is therefore read only
// before the first allocation. Results that arithmetic cannot produce are the
// null of the result type; impossible type combinations are error 2179.
#include "values/operators.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/registers.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/numeric_rules.h"
#include "values/temp_area.h"
#include "values/layer.h"

namespace revive::values {

namespace {

using machine::at;
using machine::get16;
using machine::get32;
using machine::put16;

constexpr uint16_t ROW_TEST_ERROR = 2044;

// Comparison outcomes and masks.
constexpr int EQUAL = ORDER_EQUAL, LESS = ORDER_LESS, GREATER = ORDER_GREATER;
constexpr int MASK_EQ = 1, MASK_LE = 3, MASK_GE = 5;

using run::type_error;

// Result types of + * / ^ % (ADD_TYPES) and of - (SUB_TYPES); 0 is not
// allowed and TEXT marks concatenation. Order: none, INTEGER, REAL, TEXT,
// DATE, TIME, CURRENCY, DOUBLE, NOTE.
constexpr uint8_t I = INTEGER, D = DOUBLE, C = CURRENCY, T = TEXT, DT = DATE, TM = TIME;
constexpr uint8_t ADD_TYPES[9][9] = {
    {},
    {0, I, D, 0, DT, TM, C, D, 0},
    {0, D, D, 0, 0, 0, C, D, 0},
    {0, 0, 0, T, 0, 0, 0, 0, T},
    {0, DT, 0, 0, 0, 0, 0, 0, 0},
    {0, TM, 0, 0, 0, 0, 0, 0, 0},
    {0, C, C, 0, 0, 0, C, C, 0},
    {0, D, D, 0, 0, 0, C, D, 0},
    {0, 0, 0, T, 0, 0, 0, 0, T},
};
constexpr uint8_t SUB_TYPES[9][9] = {
    {},
    {0, I, D, 0, 0, 0, C, D, 0},
    {0, D, D, 0, 0, 0, C, D, 0},
    {},
    {0, DT, 0, 0, I, 0, 0, 0, 0},
    {0, TM, 0, 0, 0, I, 0, 0, 0},
    {0, C, C, 0, 0, 0, C, C, 0},
    {0, D, D, 0, 0, 0, C, D, 0},
    {},
};

// How the lenient comparisons treat each pair of types (CMP_PLAN).
enum cmp_plan : uint8_t { P_NONE, P_INT, P_REAL, P_DBL, P_TEXT, P_TEXT_OF, P_PARSE, P_PATTERN };
constexpr uint8_t TXO = P_TEXT_OF, PAR = P_PARSE, PAT = P_PATTERN;
constexpr uint8_t CMP_PLAN[9][9] = {
    {},
    {0, P_INT, P_DBL, PAR, 0, 0, P_DBL, P_DBL, PAR},
    {0, P_REAL, P_REAL, PAR, 0, 0, P_DBL, P_REAL, PAR},
    {0, TXO, TXO, P_TEXT, TXO, TXO, TXO, TXO, P_TEXT},
    {0, 0, 0, PAT, P_INT, 0, 0, 0, PAT},
    {0, 0, 0, PAT, 0, P_INT, 0, 0, PAT},
    {0, P_DBL, P_DBL, PAR, 0, 0, P_DBL, P_DBL, PAR},
    {0, P_DBL, P_DBL, PAR, 0, 0, P_DBL, P_DBL, PAR},
    {0, TXO, TXO, P_TEXT, TXO, TXO, TXO, TXO, P_TEXT},
};

// Operand types index the tables above.
inline uint16_t table_type(values_layer& e, vref v) {
    uint16_t t = type_of(e, v);
    check_type_code(e, t);
    return t;
}

inline vref truth(values_layer& e, bool b) { return b ? e.constants.true_value : e.constants.false_value; }

// ---- INTEGER, DATE and TIME results -------------------------------------

// The range limits of 32-bit results; false when the result is null.
bool within_limits(uint16_t t, int32_t& v) {
    switch (t) {
        case INTEGER: return integer_in_range(v);
        case DATE: return v >= 1 && v <= 5113029;
        default:
            if (v < 0 || v > 999999999) return false;
            v %= 86400;
            return true;
    }
}

vref make_count(values_layer& e, uint16_t t, int32_t v) {
    if (!within_limits(t, v)) return e.constants.null_of[t];
    return make_fixed4(e, t, &v);
}

// ---- CURRENCY -----------------------------------------------------------

vref make_currency_sum(values_layer& e, const uint8_t* l, const uint8_t* r, bool subtract) {
    uint64_t a, b, sum;
    std::memcpy(&a, l, 8);
    std::memcpy(&b, r, 8);
    if (!currency_sum(a, b, subtract, sum)) return e.constants.null_of[CURRENCY];
    return make_fixed8(e, CURRENCY, &sum);
}

vref make_currency_from(values_layer& e, double x) {
    uint8_t c[8];
    formats::double_to_currency(e, reinterpret_cast<const uint8_t*>(&x), c, 0);
    return make_fixed8(e, CURRENCY, c);
}

inline vref make_guarded_double(values_layer& e, double x) {
    if (!guard_double(x)) return e.constants.null_of[DOUBLE];
    return make_double(e, x);
}

// ---- Concatenation ------------------------------------------------------


inline bool all_blank(const char* s, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i)
        if (s[i] != ' ') return false;
    return true;
}

// Operands not yet released: a left text of MAX_TEXT characters or more is
// itself the result.
[[gnu::always_inline]] inline vref join(values_layer& e, vref l, vref r, bool blank) {
    temp_release(e, r);
    uint16_t ln = is_null(e, l) ? 0 : text_length(e, l);
    if (ln >= MAX_TEXT) return l;
    temp_release(e, l);
    uint16_t rn = is_null(e, r) ? 0 : text_length(e, r);
    if (rn && all_blank(text_chars(e, r), rn)) rn = 0;
    if (ln == 0 && rn == 0) return e.constants.null_of[TEXT];
    const uint32_t at_r = ln + (blank ? 1u : 0u);  // where the right characters go
    const uint32_t room = MAX_TEXT - at_r;
    if (rn > room) rn = uint16_t(room);
    const uint32_t n = at_r + rn;
    // Built in place, as make_text would build it from a joined copy: a
    // released operand may lie where the result goes (the left one where
    // its characters stay, or the right one where the left's go, which
    // therefore moves first); the type and length words come last.
    if ((e.temp.cursor - e.temp.start) + n + 6 >= e.temp.end - e.temp.start || e.temp.mark_count >= MAX_TEMP_MARKS)
        temp_overflow(e);
    const addr a = e.temp.cursor;
    uint8_t* const d = machine::at(e, a + 4);
    const uint8_t* const lc = machine::at(e, l + 2);
    const uint8_t* const rc = machine::at(e, r + 2);
    if (rc >= d && rc < d + at_r) {
        move_chars(d + at_r, rc, rn);
        move_chars(d, lc, ln);
    } else {
        move_chars(d, lc, ln);
        move_chars(d + at_r, rc, rn);
    }
    if (blank) d[ln] = ' ';
    if (n & 1) d[n] = 0;
    machine::wr16(e, a, TEXT);
    machine::wr16(e, a + 2, uint16_t(n));
    e.temp.marks[++e.temp.mark_count] = a + 2;
    e.temp.cursor = a + 4 + n + (n & 1);
    return a + 2;
}

// ---- Comparisons --------------------------------------------------------

inline unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

inline uint16_t trimmed(const char* s, uint16_t n) {
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

template <typename N>
inline int order(N l, N r) {
    return order_of(l, r);
}

inline int real_order(values_layer& e, float l, float r) { return difference_order(e.current, (long double)l - (long double)r); }

// DOUBLE to single precision; values beyond its range become infinities.
inline float narrow(double x) {
    if (x > FLT_MAX) return INFINITY;
    if (x < -FLT_MAX) return -INFINITY;
    return float(x);
}

inline float real_at(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
inline double double_at(const uint8_t* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// A numeric datum as DOUBLE; DATE and TIME count as their numbers.
double number_at(values_layer& e, uint16_t t, const uint8_t* p) {
    switch (t) {
        case REAL: return real_at(p);
        case DOUBLE: return double_at(p);
        case CURRENCY: {
            double d;
            formats::currency_to_double(e, p, reinterpret_cast<uint8_t*>(&d), 0);
            return d;
        }
        default: return int32_t(get32(p));
    }
}

// Texts (pointers at their length words), trailing blanks ignored. With
// `wildcards`, EQ and NE match the left against the right as a pattern.
int text_order(values_layer& e, const uint8_t* l, const uint8_t* r, int mask, bool wildcards) {
    const char* ls = reinterpret_cast<const char*>(l + 2);
    const char* rs = reinterpret_cast<const char*>(r + 2);
    uint16_t ln = trimmed(ls, get16(l)), rn = trimmed(rs, get16(r));
    bool equality = mask == MASK_EQ || mask == MASK_NE;
    if (equality && wildcards) return values::match_pattern(e, ls, rs, ln, rn) ? EQUAL : GREATER;
    bool exact = equality && e.current.case_sensitive;
    uint16_t n = ln < rn ? ln : rn;
    for (uint16_t i = 0; i < n; ++i) {
        unsigned char a = uint8_t(ls[i]), b = uint8_t(rs[i]);
        if (!exact) {
            a = fold(a);
            b = fold(b);
        }
        if (a != b) return int8_t(a) < int8_t(b) ? LESS : GREATER;
    }
    return order(ln, rn);
}

// Two non-null data of one type.
int same_type_order(values_layer& e, uint16_t t, const uint8_t* l, const uint8_t* r, int mask, bool wildcards) {
    switch (t) {
        case REAL: return real_order(e, real_at(l), real_at(r));
        case DOUBLE: return double_order(e.current, double_at(l), double_at(r));
        case CURRENCY: {
            uint64_t a, b;
            std::memcpy(&a, l, 8);
            std::memcpy(&b, r, 8);
            return currency_order(a, b);
        }
        case TEXT:
        case NOTE: return text_order(e, l, r, mask, wildcards);
        default: return order(int32_t(get32(l)), int32_t(get32(r)));
    }
}

// Text form of a datum for comparisons with texts: a length word, then the
// characters. CURRENCY asks for its display width, the others for their
// default forms.
struct text_form {
    uint8_t bytes[2 + formats::FORMAT_BUF_MIN + 8];
};

void to_text_form(values_layer& e, const formats::convert_fn (&matrix)[9][9], uint16_t t, const uint8_t* data, text_form& out) {
    formats::convert_fn f = matrix[t][TEXT];
    if (!f) type_error(e);
    int16_t width = t == CURRENCY ? int16_t(-formats::DISPLAY_WIDTH[CURRENCY]) : int16_t(0);
    int n = f(e, data, out.bytes + 2, width);
    if (n < 0) n = 0;
    if (n > formats::FORMAT_BUF_MIN) n = formats::FORMAT_BUF_MIN;
    put16(out.bytes, uint16_t(n));
}

// Text conversion routines take a 16-bit signed count.
inline int16_t text_count(uint16_t n) { return n > 0x7FFF ? int16_t(0x7FFF) : int16_t(n); }

// The lenient comparison of two non-null values by CMP_PLAN; false when a
// text on the right does not read as the left's type.
bool lenient_test(values_layer& e, int mask, vref l, vref r, uint16_t lt, uint16_t rt) {
    const uint8_t* ld = at(e, l);
    const uint8_t* rd = at(e, r);
    int outcome;
    switch (CMP_PLAN[lt][rt]) {
        case P_INT: outcome = order(int32_t(get32(ld)), int32_t(get32(rd))); break;
        case P_REAL: {
            float rf = rt == REAL ? real_at(rd) : rt == INTEGER ? float(int32_t(get32(rd))) : narrow(double_at(rd));
            outcome = real_order(e, real_at(ld), rf);
            break;
        }
        case P_DBL: outcome = double_order(e.current, to_double(e, l), to_double(e, r)); break;
        case P_TEXT: outcome = text_order(e, ld, rd, mask, true); break;
        case P_TEXT_OF: {
            text_form form;
            to_text_form(e, CONVERT, rt, rd, form);
            outcome = text_order(e, ld, form.bytes, mask, true);
            break;
        }
        case P_PARSE: {
            uint8_t datum[8] = {};
            if (CONVERT[TEXT][lt](e, rd + 2, datum, text_count(text_length(e, r))) < 1) return false;
            if (CMP_PLAN[lt][lt] == P_DBL)
                outcome = double_order(e.current, number_at(e, lt, ld), number_at(e, lt, datum));
            else
                outcome = same_type_order(e, lt, ld, datum, mask, false);
            break;
        }
        case P_PATTERN: {
            // A NOTE pattern reads as a TEXT one; its type word is restored
            // at once.
            uint16_t saved = type_of(e, r);
            if (saved == NOTE) machine::wr16(e, r - 2, TEXT);
            int matched = formats::match_date_time_pattern(e, r, l);
            machine::wr16(e, r - 2, saved);
            return matched != 0;
        }
        default: type_error(e);
    }
    return (outcome & mask) != 0;
}

// ---- Text conversion to a type ------------------------------------------

// The types tried, in order, for text meant to be of each expected type.
constexpr uint8_t CANDIDATES[9][6] = {
    {},
    {INTEGER, DOUBLE, CURRENCY, DATE, TIME},
    {REAL, DOUBLE, CURRENCY},
    {},
    {DATE, INTEGER},
    {TIME, INTEGER},
    {CURRENCY, DOUBLE},
    {DOUBLE, CURRENCY},
    {},
};
constexpr uint8_t GUESS_ORDER[6] = {INTEGER, DOUBLE, CURRENCY, DATE, TIME};

// The null TEXT stands for the empty text, which denotes null like the
// null_text setting does.
inline bool denotes_null(values_layer& e, vref text) { return is_null(e, text) || text_is_null(e, text_chars(e, text), text_length(e, text)); }

// A text that denotes null becomes the null of null_type; otherwise the first
// candidate that reads it cleanly replaces it, and none leaves it.
inline vref text_as_first_of(values_layer& e, vref text, const uint8_t* candidates, uint16_t null_type) {
    if (denotes_null(e, text)) {
        temp_release(e, text);
        return e.constants.null_of[null_type];
    }
    uint16_t n = text_length(e, text);
    const uint8_t* chars = at(e, text + 2);
    // One to nine digits and nothing else read as the INTEGER they spell
    // whatever the settings (the number reader's exact road): the common
    // literal of evaluated expressions skips the reader.
    if (*candidates == INTEGER && n >= 1 && n <= 9) {
        uint32_t v = 0;
        uint16_t i = 0;
        while (i < n && chars[i] >= '0' && chars[i] <= '9') v = v * 10 + uint32_t(chars[i++] - '0');
        if (i == n) {
            temp_release(e, text);
            return make_integer(e, int32_t(v));  // the bytes make_value would write
        }
    }
    for (; *candidates; ++candidates) {
        uint8_t datum[8] = {};
        uint16_t t = *candidates;
        if (CONVERT[TEXT][t](e, chars, datum, text_count(n)) >= 1) {
            temp_release(e, text);
            return make_value(e, t, STORAGE_SIZE[t] - 2, datum);
        }
    }
    return text;
}

}  // namespace

// ---- Arithmetic ---------------------------------------------------------

uint16_t arith_result_type(int op, uint16_t l, uint16_t r) {
    if (l > NOTE || r > NOTE) return 0;
    const uint16_t t = (op == 1 ? SUB_TYPES : ADD_TYPES)[l][r];
    if (op >= 2 && t != INTEGER && t != DOUBLE && t != CURRENCY) return 0;
    return t;
}

vref op_add(values_layer& e, vref l, vref r) {
    uint16_t t = ADD_TYPES[table_type(e, l)][table_type(e, r)];
    if (t == 0) type_error(e);
    if (t == TEXT) return join(e, l, r, false);
    temp_release(e, r);
    temp_release(e, l);
    if (is_null(e, l) || is_null(e, r)) return e.constants.null_of[t];
    switch (t) {
        case CURRENCY: {
            uint8_t lb[8], rb[8];
            const uint8_t* lc = to_currency(e, l, lb);
            const uint8_t* rc = to_currency(e, r, rb);
            if (is_null_data(lc) || is_null_data(rc)) return e.constants.null_of[CURRENCY];
            return make_currency_sum(e, lc, rc, false);
        }
        case DOUBLE: return make_guarded_double(e, to_double(e, l) + to_double(e, r));
        default: return make_count(e, t, int32_t(machine::rd32(e, l) + machine::rd32(e, r)));
    }
}

vref op_subtract(values_layer& e, vref l, vref r) {
    uint16_t t = SUB_TYPES[table_type(e, l)][table_type(e, r)];
    if (t == 0) type_error(e);
    temp_release(e, r);
    temp_release(e, l);
    if (is_null(e, l) || is_null(e, r)) return e.constants.null_of[t];
    switch (t) {
        case CURRENCY: {
            uint8_t lb[8], rb[8];
            const uint8_t* lc = to_currency(e, l, lb);
            const uint8_t* rc = to_currency(e, r, rb);
            if (is_null_data(lc) || is_null_data(rc)) return e.constants.null_of[CURRENCY];
            return make_currency_sum(e, lc, rc, true);
        }
        case DOUBLE: return make_guarded_double(e, to_double(e, l) - to_double(e, r));
        default: return make_count(e, t, int32_t(machine::rd32(e, l) - machine::rd32(e, r)));
    }
}

bool power_of(double x, double y, double& result) {
    if (x == 0 && y <= 0) return false;
    if (x < 0 && y != std::floor(y)) return false;
    result = std::pow(x, y);
    return std::isfinite(result);
}

vref op_arith(values_layer& e, int selector, vref l, vref r) {
    enum { MULTIPLY, DIVIDE, POWER, PERCENT };
    uint16_t lt = table_type(e, l), rt = table_type(e, r);
    uint16_t t = ADD_TYPES[lt][rt];
    if (t != INTEGER && t != DOUBLE && t != CURRENCY) type_error(e);
    if (t == CURRENCY && selector == POWER) type_error(e);
    temp_release(e, r);
    temp_release(e, l);
    bool null = is_null(e, l) || is_null(e, r);
    if (t == INTEGER && selector == MULTIPLY) {
        if (null) return e.constants.null_of[INTEGER];
        int32_t p;
        if (integer_product(get_int(e, l), get_int(e, r), p)) return make_integer(e, p);
    }
    // A DOUBLE result, or the DOUBLE ratio of two amounts.
    bool ratio = t == CURRENCY && selector == DIVIDE && rt == CURRENCY;
    uint16_t result_type = (t == CURRENCY && !ratio) ? CURRENCY : DOUBLE;
    if (null) return e.constants.null_of[result_type];
    double L = to_double(e, l), R = to_double(e, r), x;
    switch (selector) {
        case MULTIPLY: x = L * R; break;
        case DIVIDE:
            if (R == 0) return e.constants.null_of[result_type];
            x = L / R;
            break;
        case POWER:
            if (!power_of(L, R, x)) return e.constants.null_of[DOUBLE];
            break;
        default: x = L * R / 100; break;
    }
    if (!guard_double(x)) return e.constants.null_of[result_type];
    return result_type == CURRENCY ? make_currency_from(e, x) : make_double(e, x);
}

vref op_join_blank(values_layer& e, vref l, vref r) {
    if (!is_text_type(type_of(e, l)) || !is_text_type(type_of(e, r))) type_error(e);
    return join(e, l, r, true);
}

vref op_negate(values_layer& e, vref v) {
    uint16_t t = type_of(e, v);
    if (!is_numeric_type(t)) type_error(e);
    temp_release(e, v);
    if (is_null(e, v)) return e.constants.null_of[t];
    switch (t) {
        case INTEGER: return make_integer(e, int32_t(0u - machine::rd32(e, v)));
        case REAL: {
            uint32_t bits = machine::rd32(e, v) ^ 0x80000000u;
            return make_fixed4(e, REAL, &bits);
        }
        case DOUBLE: {
            uint8_t d[8];
            std::memcpy(d, at(e, v), 8);
            d[7] ^= 0x80;
            return make_fixed8(e, DOUBLE, d);
        }
        default: {
            int16_t g[4];
            std::memcpy(g, at(e, v), 8);
            for (auto& x : g) x = int16_t(-int(x));
            return make_fixed8(e, CURRENCY, g);
        }
    }
}

// ---- Comparisons and tests ----------------------------------------------

bool compare_values(values_layer& e, int mask, bool strict, vref l, vref r) {
    machine::expected_type(e) = EXPECT_NONE;
    temp_release(e, r);
    temp_release(e, l);
    uint16_t lt = table_type(e, l), rt = table_type(e, r);
    if (strict && lt != rt) type_error(e);
    bool ln = is_null(e, l), rn = is_null(e, r);
    if (ln || rn) return null_comparison(mask, ln, rn);
    if (strict) return (same_type_order(e, lt, at(e, l), at(e, r), mask, false) & mask) != 0;
    return lenient_test(e, mask, l, r, lt, rt);
}

vref op_compare(values_layer& e, int mask, vref l, vref r) { return truth(e, compare_values(e, mask & 7, mask < 8, l, r)); }

vref op_contains(values_layer& e, int selector, vref l, vref r) {
    char* pattern = e.ops.pattern;
    machine::expected_type(e) = EXPECT_NONE;
    temp_release(e, r);
    temp_release(e, l);
    if (!is_text_type(type_of(e, l)) || !is_text_type(type_of(e, r))) type_error(e);
    bool negate = selector != 0;
    if (is_null(e, l) || is_null(e, r)) return truth(e, negate);
    uint16_t ln = trimmed(text_chars(e, l), text_length(e, l));
    uint16_t rn = trimmed(text_chars(e, r), text_length(e, r));
    if (rn == 0) return truth(e, negate);
    if (rn > 0xFFFF - 2) rn = 0xFFFF - 2;
    const char many = char(e.current.many_wildcard);
    pattern[0] = many;
    std::memcpy(pattern + 1, text_chars(e, r), rn);
    pattern[rn + 1] = many;
    bool found = values::match_pattern(e, text_chars(e, l), pattern, ln, uint16_t(rn + 2)) != 0;
    return truth(e, found != negate);
}

vref op_in_range(values_layer& e, int selector, vref v, vref low, vref high) {
    machine::expected_type(e) = EXPECT_NONE;
    temp_release(e, high);
    temp_release(e, low);
    temp_release(e, v);
    uint16_t ct = table_type(e, v);
    if (ct == NOTE) ct = TEXT;
    const bool v_null = is_null(e, v);
    const uint8_t* vd = at(e, v);

    // value >= low and value <= high, each bound converted to the value's type.
    auto part = [&](vref bound, int mask) {
        uint16_t bt = table_type(e, bound);
        if (bt == NOTE) bt = TEXT;
        bool b_null = is_null(e, bound);
        const uint8_t* bd = at(e, bound);
        text_form form;
        uint8_t datum[8];
        if (bt != ct && !b_null) {
            if (ct == TEXT) {
                to_text_form(e, CONVERT_LENIENT, bt, bd, form);
                bd = form.bytes;
            } else {
                formats::convert_fn f = CONVERT_LENIENT[bt][ct];
                if (!f) type_error(e);
                std::memset(datum, 0, sizeof datum);
                if (bt == TEXT)
                    f(e, bd + 2, datum, text_count(text_length(e, bound)));
                else
                    f(e, bd, datum, 0);
                bd = datum;
                b_null = is_null_data(datum);
            }
        }
        if (v_null || b_null) return v_null && b_null;
        return (same_type_order(e, ct, vd, bd, mask, false) & mask) != 0;
    };
    bool inside = part(low, MASK_GE) && part(high, MASK_LE);
    return truth(e, inside != (selector != 0));
}

vref op_null_test(values_layer& e, int selector, vref v) {
    temp_release(e, v);
    return truth(e, is_null(e, v) != (selector != 0));
}

// The row counter belongs to the relational engine, which this system does
// not contain; it keeps its initial value.
vref op_row_test(values_layer& e, int mask, vref v) {
    constexpr int32_t row_counter = 0;
    temp_release(e, v);
    uint16_t t = type_of(e, v);
    int32_t n = 0;
    bool ok = !is_null(e, v);
    if (ok && t == INTEGER) {
        n = get_int(e, v);
    } else if (ok && is_text_type(t)) {
        uint8_t datum[4];
        ok = formats::text_to_integer(e, at(e, v + 2), datum, text_count(text_length(e, v))) >= 1;
        n = int32_t(get32(datum));
    } else {
        ok = false;
    }
    if (!ok) {
        run::set_error_code(e, ROW_TEST_ERROR);
        run::abort_run(e);
    }
    return truth(e, (order(row_counter, n) & mask) != 0);
}

// No constant lists exist without the relational engine: every list is empty.
vref op_member(values_layer& e, int selector, uint8_t, vref v) {
    temp_release(e, v);
    return truth(e, selector != 0);
}

// An expected TEXT or NOTE has no candidates: a text that is not null stays.
vref text_to_expected(values_layer& e, vref text, uint8_t expected) {
    if (!is_text_type(type_of(e, text))) return text;
    if (!is_data_type(expected)) return text_as_first_of(e, text, GUESS_ORDER, TEXT);
    return text_as_first_of(e, text, CANDIDATES[expected], expected);
}

vref text_to_guessed(values_layer& e, vref text) {
    if (!is_text_type(type_of(e, text))) return text;
    return text_as_first_of(e, text, GUESS_ORDER, TEXT);
}

}  // namespace revive::values
