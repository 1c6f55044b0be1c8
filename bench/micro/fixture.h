// Shared set-up of the micro benchmarks: a fresh engine with the reference
// sizes, and helpers that place byte code and constants in machine memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/memory.h"
#include "run/engine.h"
#include "core/value.h"

namespace micro {

using revive::machine::addr;

// A region of machine memory that byte code and constants are written into.
struct region {
    revive::engine& e;
    addr base = 0;
    uint32_t used = 0;

    region(revive::engine& en, uint32_t size) : e(en) { base = revive::machine::memory_carve(e, size, 16); }
    addr here() const { return base + used; }
    void byte(uint8_t b) { *revive::machine::at(e, base + used++) = b; }
    void word(uint16_t w) {
        byte(uint8_t(w));
        byte(uint8_t(w >> 8));
    }
    void align2() {
        if (used & 1) byte(0);
    }
    // A TEXT constant; returns the address of its data.
    addr text(const char* s) {
        align2();
        word(revive::values::TEXT);
        const addr data = here();
        const uint16_t n = uint16_t(std::strlen(s));
        word(n);
        for (uint16_t i = 0; i < n; ++i) byte(uint8_t(s[i]));
        align2();
        return data;
    }
    // An INTEGER constant; returns the address of its data.
    addr integer(int32_t v) {
        align2();
        word(revive::values::INTEGER);
        const addr data = here();
        for (int i = 0; i < 4; ++i) byte(uint8_t(uint32_t(v) >> (8 * i)));
        return data;
    }
};

inline std::unique_ptr<revive::engine> fresh_engine() {
    auto e = std::make_unique<revive::engine>();
    revive::run::engine_init_for_tests(*e);
    return e;
}

}  // namespace micro
