// The module directory, the module arena and module calls.
#pragma once
#include "core/layers.h"
#include <cstdint>
#include <vector>

#include "machine/code_machine.h"
#include "values/temp_area.h"
#include "core/program_file.h"

namespace revive::machine {

struct image_translations;

// Directory record kinds, as the program file defines them.
using run::KIND_FILE;
using run::KIND_PROCEDURE;

struct module_entry {
    uint8_t kind;
    char name[14];  // zero terminated
    uint32_t code_offset;
    uint16_t code_length;
    uint16_t next;
};

struct module_directory {
    uint16_t hash[64];
    std::vector<module_entry> records;
    bool has_code_file = false;
    // The code: the code file read once at start-up, or the image that
    // follows the directory in the program file.
    std::vector<uint8_t> code;
    addr image_base = 0;  // machine address of the image (no code file)
};

struct module_arena {
    uint32_t block = 0;        // machine address of the allocated block
    uint32_t block_bytes = 0;  // arena_size + 32
    uint32_t arena_start = 0;  // paragraph numbers (machine address / 16)
    uint32_t arena_size = 0;
    uint32_t arena_free = 0;
};

// What the arena holds where: byte ranges that hold code-file bytes as a
// load copied them and nothing overwrote since (only loads write into the
// arena). The ranges never overlap; a load that covers part of one keeps the
// rest of it.
struct resident_bytes {
    addr base;  // machine address
    uint32_t offset, length;  // code offset of the bytes at base
};
inline constexpr int RESIDENT_RANGES = 32;

// Where two stretches of the code of the same length differ: at most
// MAX_RUNS ranges, or `whole` when the differences are too many to be worth
// it. The same runs serve a copy either way.
struct image_difference {
    static constexpr int MAX_RUNS = 16;
    uint32_t low = 0, high = 0, length = 0;  // the two code offsets, low < high
    bool valid = false, whole = false;
    int run_count = 0;
    struct run {
        uint32_t at, length;
    } runs[MAX_RUNS];
};
inline constexpr int IMAGE_DIFFERENCES = 4;

// A load remembered with the resident ranges it found: the same load over
// the same ranges writes the same bytes of its image and leaves the same
// ranges, so two images that take turns cost their copies alone.
struct arena_switch {
    static constexpr int RANGES = 4, COPIES = 16;
    bool valid = false;
    // The switch that followed this one last time, if any (its ranges before
    // are this one's after).
    int then = -1;
    resident_bytes load{};
    // The translations placed with the image (owned by translation_state,
    // which forgets them only with every switch), or none.
    image_translations* image = nullptr;
    int before_count = 0, after_count = 0, copy_count = 0;
    // Every copy a whole number of 16-byte pieces, at most PIECES of them.
    bool pieces = false;
    static constexpr uint32_t PIECES = 8;
    resident_bytes before[RANGES]{}, after[RANGES]{};
    struct copy {
        uint32_t at, length;  // bytes of the image from its start
    } copies[COPIES]{};
};
inline constexpr int ARENA_SWITCHES = 4;

// Records of the parameters of each module level, valid while the variable
// table's generation is unchanged.
struct parameter_slot {
    uint32_t generation = 0;
    int32_t record = -1;
};

// Module names pushed from the code find the same record every time (the
// directory never changes): a small cache keyed by where the names lie and
// checked against their bytes (type word, length and up to 16 characters).
struct name_bytes {
    uint8_t b[20];
};
struct module_cache_entry {
    addr file = 0, member = 0;
    bool two_names = false;
    name_bytes file_bytes{}, member_bytes{};
    int64_t found = -1;
    uint16_t record = 0xFFFF;
};

// Module calls' own state: the last record found, what the arena holds,
// the parameter slots and the name cache.
struct module_state {
    uint16_t found_record = 0xFFFF;
    // What the arena holds while no switch is current; while one is, its
    // ranges after (a replayed switch writes no ranges).
    resident_bytes resident[RESIDENT_RANGES];
    int resident_count = 0;
    // The last load while no switch is current (while one is, its load):
    // loading the same image to the same place again finds its bytes and
    // its placement as that load left them (with a code file only loads
    // place images).
    resident_bytes last_load{};
    bool last_load_valid = false;
    // The differences of code stretches copied over each other lately.
    image_difference differences[IMAGE_DIFFERENCES];
    int next_difference = 0;
    arena_switch switches[ARENA_SWITCHES];
    int next_switch = 0;
    int current_switch = -1;  // the switch whose ranges after are the arena's now
    // Every load copies its whole image and nothing is known of the arena:
    // the plain path, which tests compare the arena's bytes with.
    bool plain_copies = false;
    parameter_slot parameter_slots[MAX_CALL_DEPTH + 2][MAX_PARAMS + 1];
    module_cache_entry module_cache[64];
};

// Largest module arena: far more than a code file can fill, and small
// enough that machine memory always holds it, so that more free memory never
// reads as too little.
inline constexpr uint32_t ARENA_SIZE_MAX = 512u << 20;

// Arena size for the free memory, the reserve and the largest module (at
// most ARENA_SIZE_MAX); false when there is not enough memory (fatal error
// 58 at start-up).
bool size_arena(uint32_t free_memory, uint32_t reserve, uint32_t largest, uint32_t& arena_size);

int find_file_record(const char* name);
int64_t find_module(int kind, const char* file, const char* member);
// Copies module code into the arena: at the arena start, or with `marking`
// by the ring (behind the last placed module when it fits). Every waiting
// level whose code the copy covers is marked for reload.
uint32_t load_module_code(machine_layer& e, uint32_t offset, uint32_t length, bool marking);
// A new arena, directory or code image: nothing placed or found earlier is
// known to hold any more.
void forget_resident_images(machine_layer& e);
void call_module(machine_layer& e, uint8_t b);
// The module a call with operand byte b and these name operands runs, or
// -1; record: its directory record. Nothing of the machine changes.
int64_t find_called_module(machine_layer& e, uint8_t b, values::vref file_ref, values::vref member_ref, uint16_t& record);
// call_module with the names looked up ahead (find_called_module gave found
// and record for them): the operands are on the stack as call_module takes
// them, and nothing traces.
void call_found_module(machine_layer& e, uint8_t b, int64_t found, uint16_t record);
void module_return(machine_layer& e);
// module_return in its common case, inline: a code file, and the caller's
// code still resident. False, with nothing changed, otherwise.
template <class E>
inline bool return_to_resident(E& e) {
    const call_frame& caller = e.m.frames[e.m.call_depth - 1];
    if (e.m.call_depth < 1 || !e.directory.has_code_file || caller.frame_kind != FRAME_RESIDENT) return false;
    const call_frame& f = e.m.frames[e.m.call_depth];
    e.m.ip = f.return_address;
    values::temp_restore(e, f.temp_pos);
    --e.m.call_depth;
    --e.m.module_level;
    e.temp.saved = caller.temp_pos;
    e.arena.arena_free = e.m.ip.base / 16 + caller.code_length / 16;
    return true;
}
// Makes the code that level `from` runs resident again: the nearest level at
// or below it that owns module code is reloaded at its former place when it
// was evicted; otherwise the ring's free pointer returns to behind it.
void make_owner_resident(machine_layer& e, int from);

}  // namespace revive::machine
