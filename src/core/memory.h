// The machine memory: one flat byte array that holds everything an
// application can address (constants, the temporary area, variable storage,
// the module arena, expression buffers). Every reference the byte code can
// produce is a 32-bit offset into it. Offsets are masked to the power-of-two
// size and a slack region follows the array, so that any read of a value of
// up to 64 KiB (or a value list of 65,535 references) from any offset stays
// inside memory the engine owns. Regions are carved once at start-up.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/layers.h"

namespace revive::machine {

using addr = uint32_t;

// Bytes past the masked size that every access may touch.
inline constexpr uint32_t MEMORY_SLACK = 0x50000;

struct machine_memory {
    uint8_t* bytes = nullptr;  // size + MEMORY_SLACK bytes, zeroed
    uint32_t size = 0;         // a power of two
    uint32_t mask = 0;         // size - 1
    uint32_t used = 0;         // carving cursor
    // First address whose contents depend on the memory size: the module
    // arena, carved last (0: none). A reference taken from data (a value
    // list's elements) must lie below it.
    uint32_t sized_from = 0;
};

// Sets up a memory of at least `bytes` usable bytes (rounded up to a power of
// two); discards any previous one. Returns false when it cannot be allocated.
bool memory_init(core_layer& e, uint32_t bytes);
void memory_free(core_layer& e);

// Carves a region of n bytes aligned to `align` (a power of two) from the
// memory. Start-up only; returns 0 when the memory is exhausted (offset 0 is
// never handed out).
addr memory_carve(core_layer& e, uint32_t n, uint32_t align = 2);

// The accessors are templates only so that they can stay inline while the
// engine type is still incomplete; E is always revive::engine.
template <class E>
inline uint8_t* at(E& e, addr a) {
    return e.mem.bytes + (a & e.mem.mask);
}

template <class E>
inline uint16_t rd16(E& e, addr a) {
    uint16_t v;
    std::memcpy(&v, at(e, a), 2);
    return v;
}
template <class E>
inline uint32_t rd32(E& e, addr a) {
    uint32_t v;
    std::memcpy(&v, at(e, a), 4);
    return v;
}
template <class E>
inline void wr16(E& e, addr a, uint16_t v) {
    std::memcpy(at(e, a), &v, 2);
}
template <class E>
inline void wr32(E& e, addr a, uint32_t v) {
    std::memcpy(at(e, a), &v, 4);
}

// Host-pointer helpers for byte-level routines.
inline uint16_t get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace revive::machine
