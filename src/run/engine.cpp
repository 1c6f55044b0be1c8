#include "run/engine.h"

#include "console/console.h"
#include "expr/evaluate.h"
#include "expr/expr.h"
#include "machine/code_machine.h"
#include "machine/memory.h"
#include "machine/modules.h"
#include "run/errors.h"
#include "settings/settings.h"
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
    n += uint64_t(s.value_cells) * 10 + (uint64_t(s.value_cells) + s.text_slots) * 32;
    n += (2ull * s.text_slots + 2) * 16 + s.text_heap + 64;
    n += uint64_t(machine::MAX_CALL_DEPTH + 1) * (expr::EXPR_BUFFER_SIZE + 16);
    n += s.arena_bytes + 64;
    n += s.code_image_bytes + 64;
    return n;
}

}  // namespace

bool engine_init(const engine_sizes& sizes) {
    uint64_t need = memory_needed(sizes);
    if (need > (1ull << 30) || !machine::memory_init(uint32_t(need))) return false;
    settings::reset();
    error_code = last_error = 0;
    values::constants_init();
    values::temp_init(sizes.temp_area);
    values::var_table_init({sizes.value_cells, sizes.text_slots, sizes.text_heap});
    expr::expr_init();
    machine::machine_reset();
    machine::m.frames[0].temp_pos = values::temp_now();
    values::temp.saved = values::temp_now();
    machine::arena = {};
    machine::forget_resident_images();
    if (sizes.arena_bytes) {
        addr block = machine::memory_carve(sizes.arena_bytes, 16);
        if (!block) return false;
        machine::arena.block = block;
        machine::arena.block_bytes = sizes.arena_bytes;
        machine::arena.arena_start = block / 16 + 1;
        machine::arena.arena_free = machine::arena.arena_start;
        machine::arena.arena_size = sizes.arena_bytes - 32;
    }
    return true;
}

void engine_init_for_tests() {
    console::reset_for_tests();
    engine_sizes sizes;
    sizes.code_image_bytes = 1u << 18;  // room for tests to carve code and data
    engine_init(sizes);
}

}  // namespace revive::run
