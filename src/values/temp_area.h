// The temporary value area: a bump allocator for the values that
// instructions produce. At most MAX_TEMP_MARKS live allocations; every call
// level keeps a saved position that temp_reset returns to.
#pragma once
#include <cstdint>
#include <cstring>

#include "values/value.h"

namespace revive::values {

inline constexpr int MAX_TEMP_MARKS = 127;

struct temp_position {
    addr cursor;
    uint16_t mark_count;
};

struct temp_state {
    addr start = 0, cursor = 0, end = 0;
    uint16_t mark_count = 0;
    addr marks[MAX_TEMP_MARKS + 1] = {};
    temp_position saved;  // the current call level's saved position
};
inline temp_state temp;

void temp_init(uint16_t size);  // carves the area from machine memory
void temp_reserve(uint32_t n);  // fatal error 2 when it does not fit
inline void temp_release(vref v) {
    if (temp.mark_count > 0 && temp.marks[temp.mark_count] == v) {
        temp.cursor = v - 2;
        --temp.mark_count;
    }
}
inline void temp_reset() {
    temp.cursor = temp.saved.cursor;
    temp.mark_count = temp.saved.mark_count;
}
inline temp_position temp_now() { return {temp.cursor, temp.mark_count}; }
inline void temp_restore(temp_position p) {
    temp.cursor = p.cursor;
    temp.mark_count = p.mark_count;
}

vref make_value(uint16_t t, uint16_t n, const void* src);
vref make_fixed4(uint16_t t, const void* data4);
vref make_fixed8(uint16_t t, const void* data8);
vref make_text(const char* src, uint16_t n);  // n = 0 gives the null TEXT
vref make_text_cstr(const char* s);
vref prepend_char(vref v, char ch);
vref copy_value(vref v);

[[noreturn]] void temp_overflow();  // fatal error 2

// The INTEGER builder of the hot paths, inline.
inline vref make_integer(int32_t i) {
    if ((temp.cursor - temp.start) + 6 >= temp.end - temp.start || temp.mark_count >= MAX_TEMP_MARKS) temp_overflow();
    const addr a = temp.cursor;
    temp.marks[++temp.mark_count] = a + 2;
    machine::wr16(a, INTEGER);
    machine::wr32(a + 2, uint32_t(i));
    temp.cursor = a + 6;
    return a + 2;
}
// The DOUBLE builder of the hot paths, inline (stores d as given).
inline vref make_double_inline(double d) {
    if ((temp.cursor - temp.start) + 10 >= temp.end - temp.start || temp.mark_count >= MAX_TEMP_MARKS) temp_overflow();
    const addr a = temp.cursor;
    temp.marks[++temp.mark_count] = a + 2;
    machine::wr16(a, DOUBLE);
    std::memcpy(machine::at(a + 2), &d, 8);
    temp.cursor = a + 10;
    return a + 2;
}
vref make_double(double d);  // stores d as given (callers guard)
vref make_real(float f);

}  // namespace revive::values
