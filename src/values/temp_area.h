// The temporary value area: a bump allocator for the values that
// instructions produce. At most MAX_TEMP_MARKS live allocations; every call
// level keeps a saved position that temp_reset returns to.
#pragma once
#include "core/layers.h"
#include <cstdint>
#include <cstring>

#include "core/registers.h"
#include "core/value.h"

namespace revive::values {

inline constexpr int MAX_TEMP_MARKS = 127;

struct temp_state {
    addr start = 0, cursor = 0, end = 0;
    uint16_t mark_count = 0;
    addr marks[MAX_TEMP_MARKS + 1] = {};
    temp_position saved;  // the current call level's saved position
};

void temp_init(values_layer& e, uint16_t size);  // carves the area from machine memory
void temp_reserve(values_layer& e, uint32_t n);  // fatal error 2 when it does not fit
template <class E>
inline void temp_release(E& e, vref v) {
    if (e.temp.mark_count > 0 && e.temp.marks[e.temp.mark_count] == v) {
        e.temp.cursor = v - 2;
        --e.temp.mark_count;
    }
}
template <class E>
inline void temp_reset(E& e) {
    e.temp.cursor = e.temp.saved.cursor;
    e.temp.mark_count = e.temp.saved.mark_count;
}
template <class E>
inline temp_position temp_now(E& e) {
    return {e.temp.cursor, e.temp.mark_count};
}
template <class E>
inline void temp_restore(E& e, temp_position p) {
    e.temp.cursor = p.cursor;
    e.temp.mark_count = p.mark_count;
}

vref make_value(values_layer& e, uint16_t t, uint16_t n, const void* src);
vref make_fixed4(values_layer& e, uint16_t t, const void* data4);
vref make_fixed8(values_layer& e, uint16_t t, const void* data8);
vref make_text_cstr(values_layer& e, const char* s);
vref prepend_char(values_layer& e, vref v, char ch);
vref copy_value(values_layer& e, vref v);

[[noreturn]] void temp_overflow(values_layer& e);  // fatal error 2

// Room for a fixed value of `data_bytes` with its type word, marked as a
// temporary; returns the value's reference (its data). `before_overflow`
// runs first when the area is full: the dispatch loop saves its registers
// there, so that the fatal error leaves the exact instruction count.
template <class E, class F>
inline vref reserve_fixed_temp(E& e, uint16_t type, uint32_t data_bytes, F&& before_overflow) {
    if ((e.temp.cursor - e.temp.start) + 2 + data_bytes >= e.temp.end - e.temp.start ||
        e.temp.mark_count >= MAX_TEMP_MARKS) {
        before_overflow();
        temp_overflow(e);
    }
    const addr a = e.temp.cursor;
    e.temp.marks[++e.temp.mark_count] = a + 2;
    machine::wr16(e, a, type);
    e.temp.cursor = a + 2 + data_bytes;
    return a + 2;
}
// The INTEGER builder of the hot paths, inline.
template <class E, class F>
inline vref make_integer(E& e, int32_t i, F&& before_overflow) {
    const vref v = reserve_fixed_temp(e, INTEGER, 4, before_overflow);
    machine::wr32(e, v, uint32_t(i));
    return v;
}
template <class E>
inline vref make_integer(E& e, int32_t i) {
    return make_integer(e, i, [] {});
}
// The DOUBLE builder of the hot paths, inline (stores d as given).
template <class E, class F>
inline vref make_double_inline(E& e, double d, F&& before_overflow) {
    const vref v = reserve_fixed_temp(e, DOUBLE, 8, before_overflow);
    std::memcpy(machine::at(e, v), &d, 8);
    return v;
}
template <class E>
inline vref make_double_inline(E& e, double d) {
    return make_double_inline(e, d, [] {});
}
// memmove of n bytes, without the library call for the short texts most
// functions build: every byte is read before any is written.
inline void move_chars(uint8_t* d, const uint8_t* s, size_t n) {
    if (n > 16) {
        std::memmove(d, s, n);
    } else if (n >= 8) {
        uint64_t x, y;
        std::memcpy(&x, s, 8);
        std::memcpy(&y, s + n - 8, 8);
        std::memcpy(d, &x, 8);
        std::memcpy(d + n - 8, &y, 8);
    } else if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, s, 4);
        std::memcpy(&y, s + n - 4, 4);
        std::memcpy(d, &x, 4);
        std::memcpy(d + n - 4, &y, 4);
    } else if (n >= 2) {
        uint16_t x, y;
        std::memcpy(&x, s, 2);
        std::memcpy(&y, s + n - 2, 2);
        std::memcpy(d, &x, 2);
        std::memcpy(d + n - 2, &y, 2);
    } else if (n == 1) {
        *d = *s;
    }
}
// Room for a TEXT of n characters (n > 0), marked, with its type and length
// words written; the caller writes the characters and then, for an odd n,
// the zero after them, as make_text does.
template <class E>
inline vref reserve_text_chars(E& e, uint16_t n) {
    if ((e.temp.cursor - e.temp.start) + uint32_t(n) + 6 >= e.temp.end - e.temp.start ||
        e.temp.mark_count >= MAX_TEMP_MARKS)
        temp_overflow(e);
    const addr a = e.temp.cursor;
    e.temp.marks[++e.temp.mark_count] = a + 2;
    machine::wr16(e, a, TEXT);
    machine::wr16(e, a + 2, n);
    e.temp.cursor = a + 4 + n + (n & 1);
    return a + 2;
}
// A TEXT of the n characters at src (n = 0 gives the null TEXT), inline:
// the text functions build one per call. The characters may overlap where
// the value goes (a released argument), its words included.
template <class E>
inline vref make_text(E& e, const char* src, uint16_t n) {
    if (n == 0) return e.constants.null_of[TEXT];
    const vref v = reserve_text_chars(e, n);
    uint8_t* const d = machine::at(e, v + 2);
    move_chars(d, reinterpret_cast<const uint8_t*>(src), n);
    if (n & 1) d[n] = 0;
    return v;
}
vref make_double(values_layer& e, double d);  // stores d as given (callers guard)
vref make_real(values_layer& e, float f);

}  // namespace revive::values
