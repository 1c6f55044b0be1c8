// The conversion matrices: one routine per (source type, target type) cell,
// indexed by type code 0..8. Row and column 0 stay empty; so do the cells
// between equal types and between TEXT and NOTE, whose values are copied or
// retagged by the caller instead of converted.
#include <cstring>

#include "core/errors.h"
#include "values/operators.h"
#include "values/layer.h"

namespace revive::values {

namespace {

using namespace formats;

// DATE and TIME read as plain 32-bit counts, and counts read as DATE or TIME
// (the range test compares a day number with INTEGER bounds).
int16_t copy_count(formats_layer&, const uint8_t* src, uint8_t* dst, int16_t) {
    std::memcpy(dst, src, 4);
    return 0;
}

// Column order: none, INTEGER, REAL, TEXT, DATE, TIME, CURRENCY, DOUBLE, NOTE.
#define TEXT_ROW                                                                                                  \
    {nullptr, text_to_integer, text_to_real, nullptr, text_to_date, text_to_time, text_to_currency, text_to_double, \
     nullptr}

}  // namespace

const convert_fn CONVERT[9][9] = {
    {},
    {nullptr, nullptr, integer_to_real, integer_to_text, nullptr, nullptr, integer_to_currency, integer_to_double,
     integer_to_text},
    {nullptr, real_to_integer, nullptr, real_to_text, nullptr, nullptr, real_to_currency, real_to_double, real_to_text},
    TEXT_ROW,
    {nullptr, nullptr, nullptr, date_to_text, nullptr, nullptr, nullptr, nullptr, date_to_text},
    {nullptr, nullptr, nullptr, time_to_text, nullptr, nullptr, nullptr, nullptr, time_to_text},
    {nullptr, currency_to_integer, currency_to_real, currency_to_text, nullptr, nullptr, nullptr, currency_to_double,
     currency_to_text},
    {nullptr, double_to_integer, double_to_real, double_to_text, nullptr, nullptr, double_to_currency, nullptr,
     double_to_text},
    TEXT_ROW,
};

// As CONVERT, with DATE and TIME also converted to and from the numbers as
// 32-bit counts.
const convert_fn CONVERT_LENIENT[9][9] = {
    {},
    {nullptr, nullptr, integer_to_real, integer_to_text, copy_count, copy_count, integer_to_currency,
     integer_to_double, integer_to_text},
    {nullptr, real_to_integer, nullptr, real_to_text, real_to_integer, real_to_integer, real_to_currency,
     real_to_double, real_to_text},
    TEXT_ROW,
    {nullptr, copy_count, integer_to_real, date_to_text, nullptr, nullptr, integer_to_currency, integer_to_double,
     date_to_text},
    {nullptr, copy_count, integer_to_real, time_to_text, nullptr, nullptr, integer_to_currency, integer_to_double,
     time_to_text},
    {nullptr, currency_to_integer, currency_to_real, currency_to_text, currency_to_integer, currency_to_integer,
     nullptr, currency_to_double, currency_to_text},
    {nullptr, double_to_integer, double_to_real, double_to_text, double_to_integer, double_to_integer,
     double_to_currency, nullptr, double_to_text},
    TEXT_ROW,
};

#undef TEXT_ROW

int16_t convert_value(values_layer& e, uint16_t from, uint16_t to, const uint8_t* src, uint8_t* dst, int16_t param) {
    if (from > 8 || to > 8) run::fatal_error(e, 1);
    convert_fn f = CONVERT[from][to];
    return f ? f(e, src, dst, param) : 0;
}

double to_double(values_layer& e, vref v) {
    switch (type_of(e, v)) {
        case INTEGER: return double(get_int(e, v));
        case REAL: return double(get_real(e, v));
        case CURRENCY: {
            double d;
            formats::currency_to_double(e, machine::at(e, v), reinterpret_cast<uint8_t*>(&d), 0);
            return d;
        }
        case DOUBLE: return get_double(e, v);
        default: return 0.0;
    }
}

const uint8_t* to_currency(values_layer& e, vref v, uint8_t* buf) {
    if (type_of(e, v) == CURRENCY) return machine::at(e, v);
    double d = to_double(e, v);
    formats::double_to_currency(e, reinterpret_cast<const uint8_t*>(&d), buf, 0);
    return buf;
}

}  // namespace revive::values
