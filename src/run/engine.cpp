/*
 * Brings an engine to the state a run starts from. Construction installs the upcalls and a
 * headless console; engine_init then totals the memory its sizes call for, obtains it in one
 * request and sets up the areas, the module arena last.
 */
#include "run/engine.h"

#include "console/console.h"
#include "expr/expr.h"
#include "machine/evaluate.h"
#include "machine/code_machine.h"
#include "core/memory.h"
#include "machine/modules.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive::run {

namespace {

// Machine memory needed for the given sizes: constants, the temporary area,
// the variable table (records, cells, descriptors, heap), the expression
// buffers of every call level and the module arena.
uint64_t memory_needed(const engine_sizes& s) {
    uint64_t n = 4096;
    n += s.temp_area + 32;
    // With the default 128 cells and 128 slots: 1280 + 256 * 32 = 9472 bytes.
    n += uint64_t(s.value_cells) * 10 + (uint64_t(s.value_cells) + s.text_slots) * 32;
    n += (2ull * s.text_slots + 2) * 16 + s.text_heap + 64;
    n += uint64_t(machine::MAX_CALL_DEPTH + 1) * (expr::EXPR_BUFFER_SIZE + 16);
    n += s.arena_bytes + 64;
    // Only counted here: engine_init carves no block for it, leaving the room for a later carve.
    n += s.code_image_bytes + 64;
    return n;
}

}  // namespace

bool engine_init(engine& e, const engine_sizes& sizes) {
    uint64_t need = memory_needed(sizes);
    // The 1 GiB cap is tested on the 64-bit sum, so the cast to uint32_t cannot cut it short.
    if (need > (1ull << 30) || !machine::memory_init(e, uint32_t(need))) return false;
    e.current = settings::settings_record{};
    e.errors.error_code = e.errors.last_error = 0;
    values::constants_init(e);
    values::temp_init(e, sizes.temp_area);
    values::var_table_init(e, {sizes.value_cells, sizes.text_slots, sizes.text_heap});
    expr::expr_init(e);
    machine::machine_reset(e);
    e.m.frames[0].temp_pos = values::temp_now(e);
    e.temp.saved = values::temp_now(e);
    e.arena = {};
    machine::forget_resident_images(e);
    if (sizes.arena_bytes) {
        addr block = machine::memory_carve(e, sizes.arena_bytes, 16);
        if (!block) return false;
        e.arena.block = block;
        e.mem.sized_from = block;
        e.arena.block_bytes = sizes.arena_bytes;
        // Counted in 16-byte units, one past the block's start: a block at 4096 gives 257.
        e.arena.arena_start = block / 16 + 1;
        e.arena.arena_free = e.arena.arena_start;
        e.arena.arena_size = sizes.arena_bytes - 32;
    }
    return true;
}

void engine_init_for_tests(engine& e) {
    engine_sizes sizes;
    sizes.code_image_bytes = 1u << 18;  // room for tests to carve code and data
    engine_init(e, sizes);
}

}  // namespace revive::run

namespace revive {

engine::engine() {
    console::install_upcalls(*this);
    machine::install_upcalls(*this);
    console::open_headless(*this);
}

// Also runs for an engine whose engine_init failed or was never called.
engine::~engine() {
    machine::memory_free(*this);
}

}  // namespace revive
