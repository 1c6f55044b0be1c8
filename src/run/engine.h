// The engine: every piece of state of one run, stacked by layer from
// platform::host up through core_layer ... machine_layer (each layer's part
// is declared in its folder's layer.h; docs/architecture.md). A fresh engine
// is a fresh run; several engines can live in one process (one thread at a
// time each). Only process singletons stay outside it: the terminal device
// with its signal flags, and the on-demand PNG loader of the screen dump.
#pragma once
#include <chrono>
#include <cstdint>

#include "machine/layer.h"

namespace revive {

// Limits of a run that the dispatch loop's tick looks at.
struct limit_state {
    std::chrono::steady_clock::time_point deadline;
    bool have_deadline = false;
    machine::tick_fn chained_tick = nullptr;
};

struct engine : machine_layer {
    engine();
    ~engine();
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;

    limit_state limits;
};

}  // namespace revive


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
bool engine_init(engine& e, const engine_sizes& sizes);

// For unit tests: engine_init with the reference sizes.
void engine_init_for_tests(engine& e);

}  // namespace revive::run
