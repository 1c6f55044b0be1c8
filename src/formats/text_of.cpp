// Generic helpers over values of any type: their text, their integer, and
// the type that a piece of text looks like.
#include <cstring>

#include "formats/formats.h"
#include "core/errors.h"
#include "core/settings.h"
#include "formats/layer.h"

namespace revive::formats {

using namespace values;

namespace {

// The to-text routine of each type code; texts have none.
constexpr convert_fn TO_TEXT[9] = {nullptr,        integer_to_text, real_to_text,     nullptr, date_to_text,
                                   time_to_text,   currency_to_text, double_to_text, nullptr};

}  // namespace

// For a text value the returned view points at the value's own characters and buf stays untouched;
// for a null or any other type it points into buf. Callers must therefore read through the view,
// not buf.
text_view value_to_text(formats_layer& e, vref v, char* buf) {
    uint16_t t = type_of(e, v);
    check_type_code(e, t);
    if (is_null(e, v)) {
        // The scan stops one short of the array size, so the copy and its terminator never exceed
        // the size of null_text.
        uint16_t n = uint16_t(strnlen(e.current.null_text, sizeof e.current.null_text - 1));
        std::memcpy(buf, e.current.null_text, n);
        buf[n] = 0;
        return {buf, n};
    }
    if (is_text_type(t)) return {text_chars(e, v), text_length(e, v)};
    int16_t n = TO_TEXT[t](e, data_of(e, v), reinterpret_cast<uint8_t*>(buf), 0);
    // A negative count from the routine becomes an empty text rather than wrapping to a huge
    // unsigned length.
    return {buf, uint16_t(n < 0 ? 0 : n)};
}

// Always copies into buf, which needs room for limit characters plus the terminator; with limit 5,
// six bytes.
text_view value_to_text_limited(formats_layer& e, int limit, char* buf, vref v) {
    char work[FORMAT_BUF_MIN];
    text_view tv = value_to_text(e, v, work);
    uint16_t n = tv.length;
    if (limit < 0) limit = 0;
    if (n > limit) n = uint16_t(limit);
    std::memcpy(buf, tv.chars, n);
    buf[n] = 0;
    return {buf, n};
}

// Changing buf in place cannot alter the value itself, because the limited copy never returns a
// view of the value's storage. Only a to z change.
text_view value_to_upper_text(formats_layer& e, vref v, char* buf, int limit) {
    text_view tv = value_to_text_limited(e, limit, buf, v);
    for (uint16_t k = 0; k < tv.length; ++k)
        if (buf[k] >= 'a' && buf[k] <= 'z') buf[k] = char(buf[k] - 32);
    return tv;
}

// Null yields 0, as do types without a case here, such as DATE and TIME, so a caller cannot tell
// these from a real zero.
int32_t value_to_integer(formats_layer& e, vref v) {
    if (is_null(e, v)) return 0;
    uint8_t out[8];
    const uint8_t* d = data_of(e, v);
    switch (type_of(e, v)) {
        case INTEGER: return get_int(e, v);
        case REAL: real_to_integer(e, d, out, 0); break;
        case CURRENCY: currency_to_integer(e, d, out, 0); break;
        case DOUBLE: double_to_integer(e, d, out, 0); break;
        case TEXT:
        case NOTE: text_to_integer(e, d + 2, out, int16_t(text_length(e, v))); break;
        default: return 0;
    }
    return int32_t(machine::get32(out));
}

// The first reader to return a positive count decides, so text that both the integer and double
// readers accept is INTEGER. datum needs 8 bytes.
uint16_t guess_value_type(formats_layer& e, const char* s, uint16_t n, uint8_t* datum) {
    struct candidate {
        uint16_t type;
        convert_fn read;
    };
    static constexpr candidate ORDER[] = {
        {INTEGER, text_to_integer}, {DOUBLE, text_to_double}, {CURRENCY, text_to_currency},
        {DATE, text_to_date},       {TIME, text_to_time},
    };
    const uint8_t* src = reinterpret_cast<const uint8_t*>(s);
    for (const candidate& c : ORDER) {
        // Clearing before each attempt keeps a failed reader's leftovers out of the next result.
        std::memset(datum, 0, 8);
        if (c.read(e, src, datum, int16_t(n)) > 0) return c.type;
    }
    std::memset(datum, 0, 8);
    return TEXT;
}

}  // namespace revive::formats
