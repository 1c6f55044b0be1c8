/*
 * Builds temporary values at the cursor of a bump area: a type word, then the data, with a length
 * word between them for texts. temp_reserve checks the room and records a mark, but the builder
 * must write the value and advance the cursor itself. The returned reference equals that mark,
 * which is how temp_release recognises the newest value.
 */
#include "values/temp_area.h"

#include <cstring>

#include "core/errors.h"
#include "values/layer.h"

namespace revive::values {

using machine::at;
using machine::wr16;

void temp_init(values_layer& e, uint16_t size) {
    addr a = machine::memory_carve(e, size, 16);
    e.temp.start = e.temp.cursor = a;
    e.temp.end = a + size;
    e.temp.mark_count = 0;
    // With no marks saved, temp_reset at this level empties the whole area.
    e.temp.saved = {a, 0};
}

void temp_overflow(values_layer& e) { run::fatal_error(e, 2); }

void temp_reserve(values_layer& e, uint32_t n) {
    // A request that would exactly reach the end is refused too. Marks fill from index 1, so 127
    // is the last index.
    if ((e.temp.cursor - e.temp.start) + n >= e.temp.end - e.temp.start || e.temp.mark_count >= MAX_TEMP_MARKS)
        temp_overflow(e);
    e.temp.marks[++e.temp.mark_count] = e.temp.cursor + 2;
}

vref make_value(values_layer& e, uint16_t t, uint16_t n, const void* src) {
    if (is_text_type(t)) {
        uint32_t size = uint32_t(n) + (n & 1) + 4;
        temp_reserve(e, size);
        addr a = e.temp.cursor;
        wr16(e, a, t);
        wr16(e, a + 2, n);
        std::memmove(at(e, a + 4), src, n);
        e.temp.cursor = a + 4 + n + (n & 1);
        return a + 2;
    }
    uint32_t size = t <= 8 && STORAGE_SIZE[t] ? STORAGE_SIZE[t] : uint32_t(n) + 2 + (n & 1);
    temp_reserve(e, size);
    addr a = e.temp.cursor;
    wr16(e, a, t);
    std::memmove(at(e, a + 2), src, n);
    e.temp.cursor = a + 2 + n + (n & 1);
    return a + 2;
}

vref make_fixed4(values_layer& e, uint16_t t, const void* data4) { return make_value(e, t, 4, data4); }
vref make_fixed8(values_layer& e, uint16_t t, const void* data8) { return make_value(e, t, 8, data8); }

vref make_text_cstr(values_layer& e, const char* s) { return make_text(e, s, uint16_t(strnlen(s, 65535))); }

vref prepend_char(values_layer& e, vref v, char ch) {
    uint16_t n = text_length(e, v);
    // For 65,535 characters the sum wraps to 0; len then returns to 65,535 and the move drops the
    // last character.
    uint16_t len = uint16_t(n + 1);
    if (len == 0) len = n;  // a 65,535-character text cannot grow
    temp_reserve(e, uint32_t(len) + 6);
    addr a = e.temp.cursor;
    // v may lie directly below: move its characters before writing the header.
    std::memmove(at(e, a + 5), at(e, v + 2), len - 1);
    wr16(e, a, TEXT);
    wr16(e, a + 2, len);
    *at(e, a + 4) = uint8_t(ch);
    // With two characters in v, len is 3: the zero lands at a + 7 and the cursor advances by 8.
    if (len & 1) *at(e, a + 4 + len) = 0;
    e.temp.cursor = a + 4 + len + (len & 1);
    return a + 2;
}

vref copy_value(values_layer& e, vref v) {
    uint16_t t = type_of(e, v);
    // A text's reference points at its length word, so its characters start two bytes later.
    if (is_text_type(t)) return make_value(e, t, text_length(e, v), at(e, v + 2));
    return make_value(e, t, value_data_length(e, v), at(e, v));
}

vref make_double(values_layer& e, double d) { return make_fixed8(e, DOUBLE, &d); }
vref make_real(values_layer& e, float f) { return make_fixed4(e, REAL, &f); }

}  // namespace revive::values
