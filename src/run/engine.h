// Engine set-up shared by the start-up and by tests.
#pragma once
#include <cstdint>

#include "machine/memory.h"

namespace revive::run {

using machine::addr;

struct engine_sizes {
    uint16_t value_cells = 128;
    uint16_t text_slots = 128;
    uint16_t text_heap = 3000;
    uint16_t temp_area = 4000;
    uint32_t arena_bytes = 0;  // module arena block: arena_size + 32 (0: none)
    uint32_t code_image_bytes = 0;  // code image of an application without a code file
};

// Machine memory, constants, temporary area, variable table, settings,
// machine registers and a blank headless screen, in that order. Returns false
// when the memory cannot be allocated.
bool engine_init(const engine_sizes& sizes);

// For unit tests: engine_init with the reference sizes.
void engine_init_for_tests();

}  // namespace revive::run
