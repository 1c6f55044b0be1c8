// The module directory, the module arena and module calls.
#pragma once
#include "core/layers.h"
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/code_machine.h"
#include "machine/translate.h"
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

// Whether r holds `length` bytes of the code at offset `where` >> 32 at
// machine address uint32_t(where): two word compares.
inline bool same_load(const resident_bytes& r, uint64_t where, uint32_t length) {
    static_assert(offsetof(resident_bytes, offset) == sizeof(addr) && sizeof(addr) == 4);
    uint64_t held;
    std::memcpy(&held, &r, 8);
    return held == where && r.length == length;
}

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
    // `then` when the switch that followed it is followed by this one again
    // and both know their translations (a round trip defer_callee_code can
    // leave undone), else -1; kept by note_round_trips.
    int trip = -1;
    resident_bytes load{};
    // The translations placed with the image (owned by translation_state,
    // which forgets them only with every switch), or none.
    image_translations* image = nullptr;
    int before_count = 0, after_count = 0, copy_count = 0;
    // When every copy is a whole number of 16-byte pieces and there are at
    // most PIECES of them: where each lies in the image (the replay copies
    // these, not `copies`).
    static constexpr int PIECES = 16;
    int piece_count = -1;
    uint16_t piece_at[PIECES]{};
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
    // the plain path, which tests compare the arena's bytes with. It defers
    // no load either.
    bool plain_copies = false;
    // A translated call may defer its callee's load (defer_callee_code);
    // tests clear it to compare with every load made.
    bool defer_loads = true;
    // The switch a translated call's load would replay, deferred while the
    // callee runs its planned statements (which read its code from the code
    // file and its translations from the switch), or -1. The arena, the
    // current switch and the placement are the caller's meanwhile.
    int deferred = -1;
    uint64_t deferred_calls = 0;  // diagnostics for tests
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

#ifdef REVIVE_STRESS_ARENA
inline constexpr bool STRESS_ARENA = true;
#else
inline constexpr bool STRESS_ARENA = false;
#endif

// Machine address of the code a waiting level n runs.
template <class E>
inline addr level_base(E& e, int n) {
    return n == e.m.call_depth ? e.m.ip.base : e.m.frames[n + 1].return_address.base;
}

// Every waiting level whose code the bytes at paragraph dest cover is
// marked, so that it is read again when control returns to it. The scan does
// not stop at a level already marked: a later, longer module can reach past
// an earlier wrap and cover code below it. Reloads (placement without
// marking) are scanned too: a caller read back to the arena start can cover
// code of a level below it.
template <class E>
inline void mark_covered(E& e, uint32_t dest, uint32_t length) {
    const uint64_t lo = uint64_t(dest) * 16, hi = lo + length;
    for (int n = e.m.call_depth - 1; n >= 0; --n) {
        call_frame& f = e.m.frames[n];
        if (f.frame_kind != FRAME_RESIDENT) continue;
        const uint64_t b = level_base(e, n);
        if (b < hi && lo < b + f.code_length) f.frame_kind = FRAME_EVICTED;
    }
}

// load_module_code at paragraph dest (arena_free already moved behind it)
// for every load but the current switch's and the one that followed it.
uint32_t place_module_code(machine_layer& e, uint32_t dest, uint32_t offset, uint32_t length);

// The copies of a replayed switch: a few 16-byte pieces each without a
// library call or a loop.
[[gnu::always_inline]] inline void replay_copies(const arena_switch& w, uint8_t* to, const uint8_t* from) {
    const uint16_t* const p = w.piece_at;
    auto piece = [&](int i) { std::memcpy(to + p[i], from + p[i], 16); };
    static_assert(arena_switch::PIECES == 16);
    switch (w.piece_count) {
        case 16: piece(15); [[fallthrough]];
        case 15: piece(14); [[fallthrough]];
        case 14: piece(13); [[fallthrough]];
        case 13: piece(12); [[fallthrough]];
        case 12: piece(11); [[fallthrough]];
        case 11: piece(10); [[fallthrough]];
        case 10: piece(9); [[fallthrough]];
        case 9: piece(8); [[fallthrough]];
        case 8: piece(7); [[fallthrough]];
        case 7: piece(6); [[fallthrough]];
        case 6: piece(5); [[fallthrough]];
        case 5: piece(4); [[fallthrough]];
        case 4: piece(3); [[fallthrough]];
        case 3: piece(2); [[fallthrough]];
        case 2: piece(1); [[fallthrough]];
        case 1: piece(0); [[fallthrough]];
        case 0: return;
        default:
            for (int i = 0; i < w.copy_count; ++i)
                std::memcpy(to + w.copies[i].at, from + w.copies[i].at, w.copies[i].length);
    }
}

// Makes switch k, which follows the current one, current, with its image
// (the code at offset, length bytes) placed at base as note_image_placed
// would place it: what its replay does but the copies.
template <class E>
[[gnu::always_inline]] inline void switch_to(E& e, int k, addr base, uint32_t offset, uint32_t length) {
    module_state& s = e.modules;
    const arena_switch& w = s.switches[k];
    s.current_switch = k;
    translation_state& t = e.translation;
    assert((t.lone_base == base) == (t.placed.size() == 1 && t.placed[0].base == base));
    if (w.image && t.lone_base == base) {
        t.placed[0].length = length;
        t.placed[0].image = w.image;
        t.last_base = base;
        t.last_image = w.image;
    } else {
        note_image_placed(e, base, offset, length, true);
    }
}

// The replay of switch k, which follows the current one.
template <class E>
[[gnu::always_inline]] inline void replay_switch(E& e, int k, addr base, uint32_t offset, uint32_t length) {
    switch_to(e, k, base, offset, length);
    replay_copies(e.modules.switches[k], at(e, base), e.directory.code.data() + offset);
}

// Copies module code into the arena: at the arena start, or with `marking`
// by the ring (behind the last placed module when it fits). Every waiting
// level whose code the copy covers is marked for reload.
//
// Inline, the two loads that images taking turns make: the image the
// current switch placed, again (a module the arena keeps, called again: its
// bytes and placement are as that load, checked then, left them), and the
// switch that followed the current one last time. That one's image was
// checked against the code and the arena when it was first loaded there,
// and the arena's ranges are the current switch's after, that is its
// before: its copies make the bytes, its ranges after become the arena's by
// its becoming current (nothing is copied into the resident ranges), and
// the one placement at the base becomes its image's, as note_image_placed
// would make it.
template <class E>
[[gnu::always_inline]] inline uint32_t load_dest(E& e, uint32_t length, bool marking) {
    // The stress build places every called module at the arena start, so
    // that every call evicts its callers and every return reloads them.
    if (marking && !STRESS_ARENA && (e.arena.arena_free - e.arena.arena_start) * 16 + length < e.arena.arena_size)
        return e.arena.arena_free;
    return e.arena.arena_start;
}
// load_module_code at paragraph dest, where load_dest puts it.
template <class E>
[[gnu::always_inline]] inline uint32_t load_module_code_at(E& e, uint32_t dest, uint32_t offset, uint32_t length) {
    e.arena.arena_free = dest + length / 16;
    const addr base = dest * 16;
    module_state& s = e.modules;
    assert(s.deferred < 0);
    if (s.current_switch < 0 || s.plain_copies) return place_module_code(e, dest, offset, length);
    const arena_switch& now = s.switches[s.current_switch];
    const uint64_t where = uint64_t(offset) << 32 | base;
    if (!same_load(now.load, where, length)) {
        const int k = now.then;
        if (k < 0) return place_module_code(e, dest, offset, length);
        const arena_switch& w = s.switches[k];
        if (!same_load(w.load, where, length)) return place_module_code(e, dest, offset, length);
        replay_switch(e, k, base, offset, length);
    }
    mark_covered(e, dest, length);
    // The plain path's bytes: the whole image where it was copied.
    assert(!length || std::memcmp(at(e, base), e.directory.code.data() + offset, length) == 0);
    return dest;
}
template <class E>
[[gnu::always_inline]] inline uint32_t load_module_code(E& e, uint32_t offset, uint32_t length, bool marking) {
    return load_module_code_at(e, load_dest(e, length, marking), offset, length);
}
// load_module_code of a translated call's callee (with marking), deferred
// when the load and the caller's reload at the return are a replayed switch
// there and back: the caller lies at the arena start, the callee goes over
// it, the switch that followed the current one last time loads it there,
// and the one that followed that one is the current one again. Both loads
// then leave the arena's bytes, the switches and the placement as they
// found them; what they change besides (the free pointer, the marking of
// waiting levels) the call makes here and the return in return_from_callee.
// Until then `deferred` names the callee's switch, and anything that reads
// the arena or the placement must place_deferred first. Returns the
// callee's paragraph; `image` gets the callee's translations when the load
// is deferred.
// The callee's level is open (f, its frame), its caller's code at
// caller_base.
template <class E>
[[gnu::always_inline]] inline uint32_t defer_callee_code(E& e, const call_frame& f, addr caller_base, uint32_t offset,
                                                         uint32_t length, image_translations*& image) {
    module_state& s = e.modules;
    const uint32_t start = e.arena.arena_start, dest = load_dest(e, length, true);
    const int a = s.current_switch;
    const addr base = start * 16;
    assert(s.deferred < 0 && e.m.call_depth >= 1 && e.directory.has_code_file);
    assert(&f == &e.m.frames[e.m.call_depth] && f.return_address.base == caller_base);
    // At the arena start over the caller: the callee does not fit behind it.
    if (dest == start && caller_base == base && a >= 0 && !s.plain_copies && s.defer_loads) {
        const arena_switch& now = s.switches[a];
        const int k = now.trip;
        const call_frame& caller = (&f)[-1];
        const uint64_t callee_at = uint64_t(offset) << 32 | base, caller_at = uint64_t(caller.code_offset) << 32 | base;
        // A switch's load is never empty, so the callee covers the caller
        // and marks it evicted, and the return reads it back at the start.
        if (k >= 0 && callee_at != caller_at && same_load(now.load, caller_at, caller.code_length) &&
            same_load(s.switches[k].load, callee_at, length) && e.translation.lone_base == base &&
            caller.frame_kind >= FRAME_RESIDENT) {
            assert(now.then == k && s.switches[k].then == a && now.image && s.switches[k].image);
            e.arena.arena_free = start + length / 16;
            mark_covered(e, start, length);
            s.deferred = k;
            ++s.deferred_calls;
            image = s.switches[k].image;
            return start;
        }
    }
    return load_module_code_at(e, dest, offset, length);
}
// The deferred load made, with the arena as the call left it (nothing
// changed it since).
void place_deferred_code(machine_layer& e);
template <class E>
[[gnu::always_inline]] inline void place_deferred(E& e) {
    if (e.modules.deferred >= 0) place_deferred_code(e);
}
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
// module_return in its common cases, inline: a code file, and the caller's
// code still resident, or evicted and read back (the load that follows a
// call that evicted it, normally a replayed switch). False, with nothing
// changed, otherwise. The caller checks that placed code is intact first.
// The returning level closed: back at its return address, with its
// temporaries gone. Returns the caller's frame.
template <class E>
[[gnu::always_inline]] inline const call_frame& close_level(E& e) {
    const call_frame& f = e.m.frames[e.m.call_depth];
    e.m.ip = f.return_address;
    values::temp_restore(e, f.temp_pos);
    --e.m.call_depth;
    --e.m.module_level;
    const call_frame& caller = e.m.frames[e.m.call_depth];
    e.temp.saved = caller.temp_pos;
    return caller;
}
template <class E>
[[gnu::always_inline]] inline bool caller_is(E& e, int16_t kind) {
    return e.m.call_depth >= 1 && e.directory.has_code_file && e.m.frames[e.m.call_depth - 1].frame_kind == kind;
}
// module_return in its common cases, inline: a code file, and the caller's
// code still resident, or evicted and read back (the load that follows a
// call that evicted it, normally a replayed switch). False, with nothing
// changed, otherwise. The caller checks that placed code is intact first.
template <class E>
[[gnu::always_inline]] inline bool return_to_caller(E& e) {
    if (caller_is(e, FRAME_RESIDENT)) {
        const call_frame& caller = close_level(e);
        e.arena.arena_free = e.m.ip.base / 16 + caller.code_length / 16;
        return true;
    }
    if (caller_is(e, FRAME_EVICTED)) {
        const call_frame& caller = close_level(e);
        e.m.ip.base = load_module_code(e, caller.code_offset, caller.code_length, false) * 16;
        return true;
    }
    return false;
}
// Makes the code that level `from` runs resident again: the nearest level at
// or below it that owns module code is reloaded at its former place when it
// was evicted; otherwise the ring's free pointer returns to behind it.
void make_owner_resident(machine_layer& e, int from);

// The return of a translated call (run_direct). When the callee's load is
// still deferred, the caller's reload would replay the current switch over
// the callee's copies: the arena and the current switch are already as it
// leaves them, and what it changes besides is made here.
template <class E>
[[gnu::always_inline]] inline void return_from_callee(E& e) {
    module_state& s = e.modules;
    if (s.deferred < 0) {
        if (!return_to_caller(e)) module_return(e);
        return;
    }
    s.deferred = -1;
    assert(caller_is(e, FRAME_EVICTED));
    const call_frame& caller = close_level(e);
    const uint32_t start = e.arena.arena_start;
    assert(e.m.ip.base == start * 16);
    e.arena.arena_free = start + caller.code_length / 16;
    switch_to(e, s.current_switch, start * 16, caller.code_offset, caller.code_length);
    mark_covered(e, start, caller.code_length);
}

}  // namespace revive::machine
