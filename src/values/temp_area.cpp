#include "values/temp_area.h"

#include <cstring>

#include "run/errors.h"

namespace revive::values {

using machine::at;
using machine::wr16;

void temp_init(uint16_t size) {
    addr a = machine::memory_carve(size, 16);
    temp.start = temp.cursor = a;
    temp.end = a + size;
    temp.mark_count = 0;
    temp.saved = {a, 0};
}

void temp_overflow() { run::fatal_error(2); }

void temp_reserve(uint32_t n) {
    if ((temp.cursor - temp.start) + n >= temp.end - temp.start || temp.mark_count >= MAX_TEMP_MARKS)
        temp_overflow();
    temp.marks[++temp.mark_count] = temp.cursor + 2;
}

vref make_value(uint16_t t, uint16_t n, const void* src) {
    if (is_text_type(t)) {
        uint32_t size = uint32_t(n) + (n & 1) + 4;
        temp_reserve(size);
        addr a = temp.cursor;
        wr16(a, t);
        wr16(a + 2, n);
        std::memmove(at(a + 4), src, n);
        temp.cursor = a + 4 + n + (n & 1);
        return a + 2;
    }
    uint32_t size = t <= 8 && STORAGE_SIZE[t] ? STORAGE_SIZE[t] : uint32_t(n) + 2 + (n & 1);
    temp_reserve(size);
    addr a = temp.cursor;
    wr16(a, t);
    std::memmove(at(a + 2), src, n);
    temp.cursor = a + 2 + n + (n & 1);
    return a + 2;
}

vref make_fixed4(uint16_t t, const void* data4) { return make_value(t, 4, data4); }
vref make_fixed8(uint16_t t, const void* data8) { return make_value(t, 8, data8); }

vref make_text(const char* src, uint16_t n) {
    if (n == 0) return constants.null_of[TEXT];
    temp_reserve(uint32_t(n) + 6);
    addr a = temp.cursor;
    wr16(a, TEXT);
    wr16(a + 2, n);
    std::memmove(at(a + 4), src, n);
    if (n & 1) *at(a + 4 + n) = 0;
    temp.cursor = a + 4 + n + (n & 1);
    return a + 2;
}

vref make_text_cstr(const char* s) { return make_text(s, uint16_t(strnlen(s, 65535))); }

vref prepend_char(vref v, char ch) {
    uint16_t n = text_length(v);
    uint16_t len = uint16_t(n + 1);
    if (len == 0) len = n;  // a 65,535-character text cannot grow
    temp_reserve(uint32_t(len) + 6);
    addr a = temp.cursor;
    // v may lie directly below: move its characters before writing the header.
    std::memmove(at(a + 5), at(v + 2), len - 1);
    wr16(a, TEXT);
    wr16(a + 2, len);
    *at(a + 4) = uint8_t(ch);
    if (len & 1) *at(a + 4 + len) = 0;
    temp.cursor = a + 4 + len + (len & 1);
    return a + 2;
}

vref copy_value(vref v) {
    uint16_t t = type_of(v);
    if (is_text_type(t)) return make_value(t, text_length(v), at(v + 2));
    return make_value(t, value_data_length(v), at(v));
}

vref make_double(double d) { return make_fixed8(DOUBLE, &d); }
vref make_real(float f) { return make_fixed4(REAL, &f); }

}  // namespace revive::values
