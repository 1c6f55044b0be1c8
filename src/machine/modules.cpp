// Module calls: directory lookup by name, the arena used as a ring with
// eviction marking, parameters, call frames and the reload of evicted
// callers on return. Module code comes from the in-memory image of the code
// file, so a call costs no system call.
#include "machine/modules.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "formats/formats.h"
#include "machine/translate.h"
#include "run/errors.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive::machine {

using values::vref;

namespace {

#ifdef REVIVE_STRESS_ARENA
constexpr bool STRESS_ARENA = true;
#else
constexpr bool STRESS_ARENA = false;
#endif

uint8_t name_hash(const char* s) {
    unsigned sum = 0;
    for (; *s; ++s) sum += uint8_t(*s);
    return uint8_t(sum & 0x3F);
}

bool same_name(const module_entry& r, const char* name) {
    return std::strncmp(r.name, name, sizeof r.name) == 0;
}

// Machine address of the code a waiting level n runs.
addr level_base(int n) { return n == m.call_depth ? m.ip.base : m.frames[n + 1].return_address.base; }

}  // namespace

bool size_arena(uint32_t free_memory, uint32_t reserve, uint32_t largest, uint32_t& arena_size) {
    // Expanded memory is never available here, so a plan without room for the
    // data engine's cache fails.
    int64_t remaining = int64_t(free_memory) - reserve - largest - 65200;
    if (remaining <= 0) return false;
    int64_t arena = largest == 0 ? 0 : largest + remaining - std::min<int64_t>(remaining, 51000);
    arena_size = uint32_t(std::min<int64_t>(arena + 32, ARENA_SIZE_MAX));
    return true;
}

int find_file_record(const char* name) {
    uint16_t i = directory.hash[name_hash(name)];
    size_t guard = 0;
    while (i != 0xFFFF && i < directory.records.size() && guard++ <= directory.records.size()) {
        const module_entry& r = directory.records[i];
        if (r.kind == KIND_FILE && same_name(r, name)) {
            found_record = i;
            return i;
        }
        i = r.next;
    }
    found_record = 0xFFFF;
    return -1;
}

int64_t find_module(int kind, const char* file, const char* member) {
    int i = find_file_record(file);
    if (i < 0) return -1;
    if (kind == KIND_FILE) return directory.records[i].code_offset;
    for (size_t j = size_t(i) + 1; j < directory.records.size() && directory.records[j].kind != KIND_FILE; ++j) {
        const module_entry& r = directory.records[j];
        if (r.kind == kind && same_name(r, member)) {
            found_record = uint16_t(j);
            return r.code_offset;
        }
    }
    return -1;
}

namespace {

// What the arena holds where: images copied in and not overwritten since.
// A load of the same image to the same place finds its bytes already there
// and copies nothing (nothing else ever writes into module code).
struct resident_image {
    uint32_t dest = 0, offset = 0, length = 0;
};
constexpr int RESIDENT_IMAGES = 32;
resident_image resident[RESIDENT_IMAGES];
int resident_count = 0;

bool already_resident(uint32_t dest, uint32_t offset, uint32_t length) {
    for (int i = 0; i < resident_count; ++i)
        if (resident[i].dest == dest && resident[i].offset == offset && resident[i].length == length) return true;
    return false;
}

void note_resident(uint32_t dest, uint32_t offset, uint32_t length) {
    const uint64_t lo = uint64_t(dest) * 16, hi = lo + length;
    int kept = 0;
    for (int i = 0; i < resident_count; ++i) {
        const uint64_t b = uint64_t(resident[i].dest) * 16, e = b + resident[i].length;
        if (e <= lo || hi <= b) resident[kept++] = resident[i];
    }
    resident_count = kept;
    if (resident_count == RESIDENT_IMAGES) {
        std::memmove(resident, resident + 1, sizeof resident[0] * (RESIDENT_IMAGES - 1));
        --resident_count;
    }
    resident[resident_count++] = {dest, offset, length};
}

}  // namespace


uint32_t load_module_code(uint32_t offset, uint32_t length, bool marking) {
    uint32_t dest = arena.arena_start;
    // The stress build places every called module at the arena start, so
    // that every call evicts its callers and every return reloads them.
    if (marking && !STRESS_ARENA && (arena.arena_free - arena.arena_start) * 16 + length < arena.arena_size)
        dest = arena.arena_free;
    arena.arena_free = dest + length / 16;
    // Code that cannot be read whole, or that would not fit the arena, is
    // never run.
    if (uint64_t(offset) + length > directory.code.size()) run::fatal_error(4);
    if (uint64_t(dest) * 16 + length > uint64_t(arena.block) + arena.block_bytes) run::fatal_error(58);
    if (length && !already_resident(dest, offset, length)) {  // an empty file has no data()
        std::memcpy(at(dest * 16), directory.code.data() + offset, length);
        note_resident(dest, offset, length);
    }
    note_image_placed(dest * 16, offset, length, true);
    // Every waiting level whose code the new bytes cover is marked, so that
    // it is read again when control returns to it. The scan does not stop at
    // a level already marked: a later, longer module can reach past an
    // earlier wrap and cover code below it. Reloads (placement without
    // marking) are scanned too: a caller read back to the arena start can
    // cover code of a level below it.
    const uint64_t lo = uint64_t(dest) * 16, hi = lo + length;
    for (int n = m.call_depth - 1; n >= 0; --n) {
        call_frame& f = m.frames[n];
        if (f.frame_kind != FRAME_RESIDENT) continue;
        uint64_t b = level_base(n);
        if (b < hi && lo < b + f.code_length) f.frame_kind = FRAME_EVICTED;
    }
    return dest;
}

namespace {

// Records of the parameters of each module level, valid while the variable
// table's generation is unchanged.
struct parameter_slot {
    uint32_t generation = 0;
    int32_t record = -1;
};
parameter_slot parameter_slots[MAX_CALL_DEPTH + 2][MAX_PARAMS + 1];

// "%p-L": the name of parameter p at module level L.
void parameter_name(int p, int level, char* out) {
    int n = 0;
    out[n++] = '%';
    out[n++] = char('0' + p);
    out[n++] = '-';
    if (level >= 10) out[n++] = char('0' + level / 10 % 10);
    out[n++] = char('0' + level % 10);
    out[n] = '\0';
}

// Defines parameter p of the new module level as a copy of v.
void bind_parameter(int p, vref v) {
    char name[16];
    const int level = m.module_level;
    parameter_name(p, level, name);
    // Redefining a parameter of the same fixed type is the same as deleting
    // and defining it anew; done in place it keeps name lookups cached.
    parameter_slot* slot = level >= 0 && level <= MAX_CALL_DEPTH + 1 ? &parameter_slots[level][p] : nullptr;
    int32_t existing = -1;
    if (slot && slot->generation == values::table_generation())
        existing = slot->record;
    else
        existing = values::plain_record(name);
    if (existing >= 0 && values::assign_same_fixed(existing, v)) {
        if (slot) *slot = {values::table_generation(), existing};
        return;
    }
    values::delete_var(name);
    uint16_t t = values::type_of(v);
    if (values::is_text_type(t))
        values::set_var(0, name, at(v + 2), values::text_length(v), t);
    else
        values::set_var(0, name, at(v), values::value_data_length(v), t);
    if (slot) *slot = {values::table_generation(), values::plain_record(name)};
}

void name_of(vref v, char* out) {
    formats::value_to_upper_text(v, out, MODULE_NAME_MAX);
}

// Module names pushed from the code find the same record every time (the
// directory never changes): a small cache keyed by where the names lie and
// checked against their bytes (type word, length and up to 16 characters).
struct name_bytes {
    uint8_t b[20];
};
struct module_cache_entry {
    vref file = 0, member = 0;
    bool two_names = false;
    name_bytes file_bytes{}, member_bytes{};
    int64_t found = -1;
    uint16_t record = 0xFFFF;
};
module_cache_entry module_cache[64];

bool cacheable(vref v, name_bytes& out) {
    if (values::type_of(v) != values::TEXT || values::text_length(v) > 16) return false;
    std::memset(out.b, 0, sizeof out.b);
    std::memcpy(out.b, at(v - 2), 4 + values::text_length(v));
    return true;
}

code_addr enter_module(uint32_t code_offset, const module_entry& rec) {
    call_frame& f = open_level(FRAME_RESIDENT, values::EXPECT_NONE);
    f.code_offset = rec.code_offset;
    f.code_length = rec.code_length;
    if (!directory.has_code_file) {
        // Modules of the program file's own image are never copied.
        const uint64_t size = directory.code.size();
        if (code_offset < size)
            note_image_placed(directory.image_base + code_offset, code_offset,
                              uint32_t(std::min<uint64_t>(rec.code_length, size - code_offset)), false);
        return {directory.image_base + code_offset, 0};
    }
    uint32_t dest = load_module_code(rec.code_offset, rec.code_length, true);
    return {dest * 16, 0};
}

}  // namespace

void call_module(uint8_t b) {
    const uint32_t n = b & 0x7F;
    const bool two_names = b & 0x80;
    operand_view ops;
    if (ops.depth() < n + 1 + (two_names ? 1 : 0)) run::fatal_error(2);
    ++m.module_level;
    int p = 1;
    for (uint32_t i = 0; i < n; ++i) {
        vref arg = ops.top(n - 1 - i);
        if (values::type_of(arg) == values::VALUE_LIST) {
            uint16_t count = rd16(arg);
            for (uint16_t k = 0; k < count; ++k, ++p)
                if (p <= MAX_PARAMS) bind_parameter(p, rd32(arg + 2 + 4u * k) & mem.mask);
        } else {
            if (p <= MAX_PARAMS) bind_parameter(p, arg);
            ++p;
        }
    }
    uint32_t cursor = n;
    char file[MODULE_NAME_MAX + 2] = "", member[MODULE_NAME_MAX + 2] = "";
    const vref file_ref = two_names ? ops.top(cursor++) : 0;
    const vref member_ref = ops.top(cursor);
    name_bytes fb{}, mb{};
    const bool can_cache = cacheable(member_ref, mb) && (!two_names || cacheable(file_ref, fb));
    module_cache_entry& e = module_cache[((member_ref >> 1) ^ (file_ref >> 3)) & 63];
    int64_t found;
    if (can_cache && e.member == member_ref && e.file == file_ref && e.two_names == two_names &&
        std::memcmp(&e.member_bytes, &mb, sizeof mb) == 0 && std::memcmp(&e.file_bytes, &fb, sizeof fb) == 0 &&
        !trace_file) {
        found = e.found;
        found_record = e.record;
    } else {
        if (two_names) {
            name_of(file_ref, file);
            name_of(member_ref, member);
            found = find_module(KIND_PROCEDURE, file, member);
        } else {
            name_of(member_ref, member);
            found = find_module(KIND_FILE, member, nullptr);
        }
        if (found >= 0 && can_cache) e = {file_ref, member_ref, two_names, fb, mb, found, found_record};
    }
    if (found < 0) run::fatal_error(4);
    const module_entry rec = directory.records[found_record];
    if (trace_calls || trace_instructions) trace_call(two_names ? file : member, two_names ? member : "", int(n));
    code_addr start = enter_module(uint32_t(found), rec);
    std::memcpy(m.level_module[m.call_depth], rec.name, sizeof rec.name);
    m.level_module[m.call_depth][sizeof rec.name] = '\0';
    run_code(start);
    module_return();
    if (trace_calls || trace_instructions) trace_return();
    values::temp_reset();
}

void make_owner_resident(int from) {
    int owner = from;
    while (owner > 0 && m.frames[owner].frame_kind == FRAME_INLINE) --owner;
    if (owner < 0) return;
    call_frame& o = m.frames[owner];
    const addr owner_base = level_base(owner);
    if (o.frame_kind != FRAME_EVICTED) {
        arena.arena_free = owner_base / 16 + o.code_length / 16;
        return;
    }
    arena.arena_free = owner_base / 16;
    const addr new_base = load_module_code(o.code_offset, o.code_length, true) * 16;
    o.frame_kind = FRAME_RESIDENT;
    // The code normally lands where it was; should the ring have placed it
    // elsewhere, the waiting addresses follow it.
    if (new_base != owner_base) {
        for (int k = owner + 1; k <= m.call_depth; ++k)
            if (m.frames[k].return_address.base == owner_base) m.frames[k].return_address.base = new_base;
        if (m.ip.base == owner_base) m.ip.base = new_base;
    }
}

void module_return() {
    // Nothing writes module code after it is loaded: translations and the
    // reuse of resident images rely on it.
    assert(placed_code_intact());
    call_frame& f = m.frames[m.call_depth];
    m.ip = f.return_address;
    values::temp_restore(f.temp_pos);
    --m.call_depth;
    --m.module_level;
    values::temp.saved = m.frames[m.call_depth].temp_pos;
    if (!directory.has_code_file) return;
    call_frame& caller = m.frames[m.call_depth];
    switch (caller.frame_kind) {
        case FRAME_RESIDENT:
            arena.arena_free = m.ip.base / 16 + caller.code_length / 16;
            break;
        case FRAME_EVICTED: {
            uint32_t dest = load_module_code(caller.code_offset, caller.code_length, false);
            m.ip.base = dest * 16;
            break;
        }
        default:
            make_owner_resident(m.call_depth - 1);
            break;
    }
}

void forget_resident_images() {
    resident_count = 0;
    forget_translations();
    for (auto& e : module_cache) e = module_cache_entry{};
}

}  // namespace revive::machine
