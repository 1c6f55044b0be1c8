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
#include "core/errors.h"
#include "values/temp_area.h"
#include "values/var_table.h"
#include "machine/layer.h"

namespace revive::machine {

using values::vref;

namespace {


uint8_t name_hash(const char* s) {
    unsigned sum = 0;
    for (; *s; ++s) sum += uint8_t(*s);
    return uint8_t(sum & 0x3F);
}

bool same_name(const module_entry& r, const char* name) {
    return std::strncmp(r.name, name, sizeof r.name) == 0;
}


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

int find_file_record(machine_layer& e, const char* name) {
    uint16_t i = e.directory.hash[name_hash(name)];
    size_t guard = 0;
    while (i != 0xFFFF && i < e.directory.records.size() && guard++ <= e.directory.records.size()) {
        const module_entry& r = e.directory.records[i];
        if (r.kind == KIND_FILE && same_name(r, name)) {
            e.modules.found_record = i;
            return i;
        }
        i = r.next;
    }
    e.modules.found_record = 0xFFFF;
    return -1;
}

int64_t find_module(machine_layer& e, int kind, const char* file, const char* member) {
    int i = find_file_record(e, file);
    if (i < 0) return -1;
    if (kind == KIND_FILE) return e.directory.records[i].code_offset;
    for (size_t j = size_t(i) + 1; j < e.directory.records.size() && e.directory.records[j].kind != KIND_FILE; ++j) {
        const module_entry& r = e.directory.records[j];
        if (r.kind == kind && same_name(r, member)) {
            e.modules.found_record = uint16_t(j);
            return r.code_offset;
        }
    }
    return -1;
}

namespace {


// Where the code stretches at offsets `from` and `to` differ in their first
// `length` bytes, worked out once per pair (either way round).
const image_difference& difference(machine_layer& e, uint32_t from, uint32_t to, uint32_t length) {
    const uint32_t low = std::min(from, to), high = std::max(from, to);
    for (const image_difference& d : e.modules.differences)
        if (d.valid && d.low == low && d.high == high && d.length == length) return d;
    image_difference& d = e.modules.differences[e.modules.next_difference];
    e.modules.next_difference = (e.modules.next_difference + 1) % IMAGE_DIFFERENCES;
    d = image_difference{};
    d.low = low;
    d.high = high;
    d.length = length;
    d.valid = true;
    const uint8_t* a = e.directory.code.data() + low;
    const uint8_t* b = e.directory.code.data() + high;
    // Runs of differing bytes; equal stretches shorter than GAP join their
    // neighbours (a copy's start costs about as much as copying a few
    // hundred bytes).
    constexpr uint32_t GAP = 256;
    uint32_t differing = 0;
    for (uint32_t i = 0; i < length;) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        uint32_t end = i + 1, equal = 0;
        for (uint32_t j = end; j < length && equal < GAP; ++j) {
            if (a[j] == b[j]) {
                ++equal;
            } else {
                equal = 0;
                end = j + 1;
            }
        }
        if (d.run_count == image_difference::MAX_RUNS) {
            d.whole = true;
            return d;
        }
        d.runs[d.run_count++] = {i, end - i};
        differing += end - i;
        i = end;
    }
    d.whole = differing > length / 2;
    return d;
}

// The copies a load makes, bytes of its image from the image's start.
struct copy_plan {
    arena_switch::copy copies[arena_switch::COPIES];
    int count = 0;
    bool overflow = false;  // more than fit: the rest were made at once
    uint8_t* to;
    const uint8_t* from;
    void add(uint32_t at, uint32_t length) {
        if (count < arena_switch::COPIES) {
            copies[count++] = {at, length};
        } else {
            std::memcpy(to + at, from + at, length);
            overflow = true;
        }
    }
};

// The copies that turn `length` bytes at image position `at`, which hold the
// code at offset `held`, into the image's own (code offset `wanted`): only
// where the two differ.
void rewrite(machine_layer& e, copy_plan& plan, uint32_t at, uint32_t held, uint32_t wanted, uint32_t length) {
    if (held == wanted) return;
    const image_difference& d = difference(e, held, wanted, length);
    if (d.whole) {
        plan.add(at, length);
        return;
    }
    for (int i = 0; i < d.run_count; ++i) plan.add(at + d.runs[i].at, d.runs[i].length);
}

bool same_ranges(const resident_bytes* a, const resident_bytes* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i].base != b[i].base || a[i].offset != b[i].offset || a[i].length != b[i].length) return false;
    return true;
}

// The resident ranges as they are: while a switch is current its ranges
// after are the arena's.
void known_ranges(module_state& s) {
    if (s.current_switch < 0) return;
    const arena_switch& c = s.switches[s.current_switch];
    std::copy(c.after, c.after + c.after_count, s.resident);
    s.resident_count = c.after_count;
}

// Copies the image at code offset `offset` to machine address base. Where
// the arena still holds bytes of the code (the resident ranges say which),
// only the bytes in which they differ from the image are written: the arena
// then holds exactly what a whole copy would leave.
void copy_image(machine_layer& e, addr base, uint32_t offset, uint32_t length) {
    module_state& s = e.modules;
    uint8_t* const to = at(e, base);
    const uint8_t* const from = e.directory.code.data() + offset;
    if (s.plain_copies) {
        // Nothing is known of the arena after it.
        std::memcpy(to, from, length);
        s.resident_count = 0;
        s.current_switch = -1;
        return;
    }
    known_ranges(s);
    auto matches = [&](const arena_switch& w) {
        return w.valid && w.load.base == base && w.load.offset == offset && w.load.length == length;
    };
    auto apply = [&](int k) {
        const arena_switch& w = s.switches[k];
        for (int i = 0; i < w.copy_count; ++i) std::memcpy(to + w.copies[i].at, from + w.copies[i].at, w.copies[i].length);
        for (int i = 0; i < w.after_count; ++i) s.resident[i] = w.after[i];  // a few: no library call
        s.resident_count = w.after_count;
        if (s.current_switch >= 0) s.switches[s.current_switch].then = k;
        s.current_switch = k;
    };
    // Two images taking turns: the switch that followed the last one.
    if (s.current_switch >= 0) {
        const int k = s.switches[s.current_switch].then;
        if (k >= 0 && matches(s.switches[k])) return apply(k);
    }
    for (int k = 0; k < ARENA_SWITCHES; ++k) {
        const arena_switch& w = s.switches[k];
        if (matches(w) && w.before_count == s.resident_count && same_ranges(w.before, s.resident, w.before_count))
            return apply(k);
    }
    // The parts of resident ranges the image covers, in address order, and
    // what stays of the ranges around it.
    struct covered {
        uint64_t from, until;
        uint32_t held;
    };
    covered cover[RESIDENT_RANGES];
    int covers = 0;
    resident_bytes next[RESIDENT_RANGES + 2];  // a range around the image leaves two
    int kept = 0;
    const uint64_t lo = base, hi = lo + length;
    for (int i = 0; i < s.resident_count; ++i) {
        const resident_bytes& r = s.resident[i];
        const uint64_t rl = r.base, rh = rl + r.length;
        if (rh <= lo || hi <= rl) {
            next[kept++] = r;
            continue;
        }
        const uint64_t start = std::max(rl, lo), until = std::min(rh, hi);
        covered c{start, until, r.offset + uint32_t(start - rl)};
        int k = covers++;
        for (; k > 0 && cover[k - 1].from > start; --k) cover[k] = cover[k - 1];
        cover[k] = c;
        if (rl < lo) next[kept++] = {r.base, r.offset, uint32_t(lo - rl)};
        if (hi < rh) next[kept++] = {addr(hi), r.offset + uint32_t(hi - rl), uint32_t(rh - hi)};
    }
    copy_plan plan;
    plan.to = to;
    plan.from = from;
    uint32_t pos = 0;
    for (int k = 0; k < covers; ++k) {
        const uint32_t start = uint32_t(cover[k].from - lo), until = uint32_t(cover[k].until - lo);
        if (pos < start) plan.add(pos, start - pos);
        rewrite(e, plan, start, cover[k].held, offset + start, until - start);
        pos = until;
    }
    if (pos < length) plan.add(pos, length - pos);
    for (int i = 0; i < plan.count; ++i) std::memcpy(to + plan.copies[i].at, from + plan.copies[i].at, plan.copies[i].length);
    next[kept++] = {base, offset, length};
    // The oldest knowledge goes first when there is no room: forgetting a
    // range only costs a whole copy later.
    const int drop = std::max(0, kept - RESIDENT_RANGES);
    // The load is remembered when what it found and left is short enough.
    int recorded = -1;
    if (!plan.overflow && s.resident_count <= arena_switch::RANGES && kept - drop <= arena_switch::RANGES) {
        recorded = s.next_switch;
        s.next_switch = (s.next_switch + 1) % ARENA_SWITCHES;
        for (arena_switch& o : s.switches)
            if (o.then == recorded) o.then = -1;
        arena_switch& w = s.switches[recorded];
        w.valid = true;
        w.then = -1;
        w.load = {base, offset, length};
        w.before_count = s.resident_count;
        std::copy(s.resident, s.resident + s.resident_count, w.before);
        w.after_count = kept - drop;
        std::copy(next + drop, next + kept, w.after);
        // Stretches that lie within 16 bytes of each other are copied as one
        // (a copy may rewrite the image's own bytes around a difference);
        // the plan runs in address order.
        w.copy_count = 0;
        for (int i = 0; i < plan.count; ++i) {
            arena_switch::copy c = plan.copies[i];
            if (length % 16 == 0) {
                const uint32_t end = std::min(length, (c.at + c.length + 15) & ~15u);
                c.at &= ~15u;
                c.length = end - c.at;
                if (w.copy_count && w.copies[w.copy_count - 1].at + w.copies[w.copy_count - 1].length >= c.at) {
                    arena_switch::copy& last = w.copies[w.copy_count - 1];
                    last.length = std::max(last.at + last.length, c.at + c.length) - last.at;
                    continue;
                }
            }
            w.copies[w.copy_count++] = c;
        }
        w.piece_count = 0;
        for (int i = 0; i < w.copy_count; ++i) {
            const arena_switch::copy c = w.copies[i];
            if (c.length % 16 || c.length / 16 > uint32_t(arena_switch::PIECES - w.piece_count) || c.at + c.length > 0x10000) {
                w.piece_count = -1;
                break;
            }
            for (uint32_t pos = c.at; pos < c.at + c.length; pos += 16) w.piece_at[w.piece_count++] = uint16_t(pos);
        }
    }
    s.resident_count = kept - drop;
    std::copy(next + drop, next + kept, s.resident);
    if (s.current_switch >= 0 && recorded >= 0 && s.current_switch != recorded) s.switches[s.current_switch].then = recorded;
    s.current_switch = recorded;
}

}  // namespace


namespace {

// Each switch's round trip as its `then` links and translations now stand.
void note_round_trips(module_state& s) {
    for (int i = 0; i < ARENA_SWITCHES; ++i) {
        arena_switch& w = s.switches[i];
        const int k = w.then;
        w.trip = w.valid && k >= 0 && k != i && s.switches[k].valid && s.switches[k].then == i && w.image &&
                         s.switches[k].image
                     ? k
                     : -1;
    }
}

// Places the image at paragraph dest, checked, with what differs from the
// arena's bytes copied, when neither the last load nor a repeated switch
// leaves it there.
[[gnu::noinline]] void place_image(machine_layer& e, uint32_t dest, uint32_t offset, uint32_t length) {
    const addr base = dest * 16;
    // Code that cannot be read whole, or that would not fit the arena, is
    // never run.
    if (uint64_t(offset) + length > e.directory.code.size()) run::fatal_error(e, 4);
    if (uint64_t(dest) * 16 + length > uint64_t(e.arena.block) + e.arena.block_bytes) run::fatal_error(e, 58);
    module_state& s = e.modules;
    if (length) {
        copy_image(e, base, offset, length);
    } else {
        // An empty file copies nothing (and has no data()); it is the last
        // load, which no switch is.
        known_ranges(s);
        s.current_switch = -1;
    }
    note_image_placed(e, base, offset, length, true);
    s.last_load = {base, offset, length};
    s.last_load_valid = true;
    // The switch this load made or repeated places the same translations
    // when it comes again.
    if (s.current_switch >= 0) {
        arena_switch& w = s.switches[s.current_switch];
        const translation_state& t = e.translation;
        if (w.load.base == base && w.load.offset == offset && w.load.length == length)
            w.image = t.last_base == base && t.last_image && t.last_image->code_offset == offset &&
                              t.last_image->length == length
                          ? t.last_image
                          : nullptr;
    }
    note_round_trips(s);
}

}  // namespace

uint32_t place_module_code(machine_layer& e, uint32_t dest, uint32_t offset, uint32_t length) {
    const addr base = dest * 16;
    const module_state& s = e.modules;
    // The same image to the same place as the last load (a module the arena
    // keeps, called again) finds its bytes and its placement as that load,
    // checked then, left them; while a switch is current, its load is the
    // last one and load_module_code has compared it.
    if (!(s.current_switch < 0 && !s.plain_copies && s.last_load_valid && s.last_load.base == base &&
          s.last_load.offset == offset && s.last_load.length == length))
        place_image(e, dest, offset, length);
    mark_covered(e, dest, length);
    // The plain path's bytes: the whole image where it was copied.
    assert(!length || std::memcmp(at(e, base), e.directory.code.data() + offset, length) == 0);
    return dest;
}

void place_deferred_code(machine_layer& e) {
    module_state& s = e.modules;
    const int k = s.deferred;
    s.deferred = -1;
    const resident_bytes load = s.switches[k].load;
    replay_switch(e, k, load.base, load.offset, load.length);
    // The plain path's bytes, as after every load.
    assert(std::memcmp(at(e, load.base), e.directory.code.data() + load.offset, load.length) == 0);
}

namespace {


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
void bind_parameter(machine_layer& e, int p, vref v) {
    const int level = e.m.module_level;
    // Redefining a parameter of the same fixed type is the same as deleting
    // and defining it anew; done in place it keeps name lookups cached.
    parameter_slot* slot = level >= 0 && level <= MAX_CALL_DEPTH + 1 ? &e.modules.parameter_slots[level][p] : nullptr;
    // The slot knows the record while the table is unchanged; the name is
    // spelt only without it.
    const bool known = slot && slot->generation == values::table_generation(e);
    if (known && slot->record >= 0 && values::assign_same_fixed(e, slot->record, v)) return;
    char name[16];
    parameter_name(p, level, name);
    const int32_t existing = known ? slot->record : values::plain_record(e, name);
    if (!known && existing >= 0 && values::assign_same_fixed(e, existing, v)) {
        if (slot) *slot = {values::table_generation(e), existing};
        return;
    }
    values::delete_var(e, name);
    uint16_t t = values::type_of(e, v);
    if (values::is_text_type(t))
        values::set_var(e, 0, name, at(e, v + 2), values::text_length(e, v), t);
    else
        values::set_var(e, 0, name, at(e, v), values::value_data_length(e, v), t);
    if (slot) *slot = {values::table_generation(e), values::plain_record(e, name)};
}

void name_of(machine_layer& e, vref v, char* out) {
    formats::value_to_upper_text(e, v, out, MODULE_NAME_MAX);
}


bool cacheable(machine_layer& e, vref v, name_bytes& out) {
    if (values::type_of(e, v) != values::TEXT || values::text_length(e, v) > 16) return false;
    std::memset(out.b, 0, sizeof out.b);
    std::memcpy(out.b, at(e, v - 2), 4 + values::text_length(e, v));
    return true;
}

// Whether v is still the name the cache entry saw: the same bytes as
// cacheable copied (the zeros past them agree once the lengths do).
bool same_cached(machine_layer& e, vref v, const name_bytes& saved) {
    const uint8_t* bytes = at(e, v - 2);
    uint32_t head, was;
    std::memcpy(&head, bytes, 4);
    std::memcpy(&was, saved.b, 4);
    if (head != was) return false;  // type and length, a text of at most 16
    for (uint32_t i = 4, end = 4 + std::min<uint32_t>(16, values::text_length(e, v)); i < end; ++i)
        if (bytes[i] != saved.b[i]) return false;
    return true;
}

// Enters the module and returns where its code starts; `limit` gets the
// bytes of its code that the image holds.
code_addr enter_module(machine_layer& e, uint32_t code_offset, const module_entry& rec, uint32_t& limit) {
    call_frame& f = open_level(e, FRAME_RESIDENT, values::EXPECT_NONE);
    f.code_offset = rec.code_offset;
    f.code_length = rec.code_length;
    limit = rec.code_length;
    if (!e.directory.has_code_file) {
        // Modules of the program file's own image are never copied.
        const uint64_t size = e.directory.code.size();
        limit = code_offset < size ? uint32_t(std::min<uint64_t>(rec.code_length, size - code_offset)) : 0;
        if (code_offset < size) note_image_placed(e, e.directory.image_base + code_offset, code_offset, limit, false);
        return {e.directory.image_base + code_offset, 0};
    }
    uint32_t dest = load_module_code(e, rec.code_offset, rec.code_length, true);
    return {dest * 16, 0};
}

}  // namespace

namespace {

// Binds the call's arguments, the top n operands (after a check that every
// list element names a value), as parameters of the new module level.
void bind_arguments(machine_layer& e, uint32_t n) {
    // Binding parameters leaves the operand stack alone.
    const uint32_t* const above = e.m.stack + e.m.sp;
    auto top = [&](uint32_t k) {
        assert(above == e.m.stack + e.m.sp);
        return vref(above[-1 - int64_t(k)]);
    };
    // A list element that names no value of the application fails the call
    // before anything is bound.
    vref element;
    for (uint32_t i = 0, q = 1; i < n && q <= MAX_PARAMS; ++i) {
        const vref arg = top(n - 1 - i);
        if (values::type_of(e, arg) != values::VALUE_LIST) {
            ++q;
            continue;
        }
        for (uint32_t k = 0, count = rd16(e, arg); k < count && q <= MAX_PARAMS; ++k, ++q)
            if (!values::list_element(e, arg, k, element)) run::type_error(e);
    }
    ++e.m.module_level;
    int p = 1;
    for (uint32_t i = 0; i < n; ++i) {
        vref arg = top(n - 1 - i);
        if (values::type_of(e, arg) == values::VALUE_LIST) {
            uint16_t count = rd16(e, arg);
            for (uint16_t k = 0; k < count; ++k, ++p)
                if (p <= MAX_PARAMS && values::list_element(e, arg, k, element)) bind_parameter(e, p, element);
        } else {
            if (p <= MAX_PARAMS) bind_parameter(e, p, arg);
            ++p;
        }
    }
}

// The directory lookup of a call's names (member_ref alone names a file).
int64_t look_up(machine_layer& e, bool two_names, vref file_ref, vref member_ref, char* file, char* member) {
    if (two_names) {
        name_of(e, file_ref, file);
        name_of(e, member_ref, member);
        return find_module(e, KIND_PROCEDURE, file, member);
    }
    name_of(e, member_ref, member);
    return find_module(e, KIND_FILE, member, nullptr);
}

// The call from the found module on: its level entered, its code run, the
// return.
void run_found(machine_layer& e, int64_t found, const char* file, const char* member, bool two_names, uint32_t n) {
    const module_entry rec = e.directory.records[e.modules.found_record];
    if (e.trace.calls || e.trace.instructions) trace_call(e, two_names ? file : member, two_names ? member : "", int(n));
    uint32_t limit = 0;
    code_addr start = enter_module(e, uint32_t(found), rec, limit);
    std::memcpy(e.m.level_module[e.m.call_depth], rec.name, sizeof rec.name);
    e.m.level_module[e.m.call_depth][sizeof rec.name] = '\0';
    {
        code_limit_scope<machine_layer> own_code(e, limit);
        run_module(e, start);
    }
    module_return(e);
    if (e.trace.calls || e.trace.instructions) trace_return(e);
    values::temp_reset(e);
}

}  // namespace

void call_module(machine_layer& e, uint8_t b) {
    const uint32_t n = b & 0x7F;
    const bool two_names = b & 0x80;
    if (operand_view{e}.depth() < n + 1 + (two_names ? 1 : 0)) run::fatal_error(e, 2);
    bind_arguments(e, n);
    const uint32_t* const above = e.m.stack + e.m.sp;
    char file[MODULE_NAME_MAX + 2] = "", member[MODULE_NAME_MAX + 2] = "";
    const vref file_ref = two_names ? vref(above[-1 - int64_t(n)]) : 0;
    const vref member_ref = vref(above[-1 - int64_t(n + (two_names ? 1 : 0))]);
    module_cache_entry& ent = e.modules.module_cache[((member_ref >> 1) ^ (file_ref >> 3)) & 63];
    int64_t found;
    if (ent.found >= 0 && ent.member == member_ref && ent.file == file_ref && ent.two_names == two_names &&
        !e.trace.file && same_cached(e, member_ref, ent.member_bytes) &&
        (!two_names || same_cached(e, file_ref, ent.file_bytes))) {
        found = ent.found;
        e.modules.found_record = ent.record;
    } else {
        found = look_up(e, two_names, file_ref, member_ref, file, member);
        name_bytes fb{}, mb{};
        if (found >= 0 && cacheable(e, member_ref, mb) && (!two_names || cacheable(e, file_ref, fb))) ent = {file_ref, member_ref, two_names, fb, mb, found, e.modules.found_record};
    }
    if (found < 0) run::fatal_error(e, 4);
    run_found(e, found, file, member, two_names, n);
}

int64_t find_called_module(machine_layer& e, uint8_t b, vref file_ref, vref member_ref, uint16_t& record) {
    char file[MODULE_NAME_MAX + 2], member[MODULE_NAME_MAX + 2];
    const uint16_t was = e.modules.found_record;
    const int64_t found = look_up(e, b & 0x80, file_ref, member_ref, file, member);
    record = e.modules.found_record;
    e.modules.found_record = was;
    return found;
}

namespace {

// bind_parameter out of line, so that the loop of known parameters keeps
// its registers.
[[gnu::noinline]] void bind_parameter_apart(machine_layer& e, int p, vref v) { bind_parameter(e, p, v); }

// The call of a found module with a code file and no trace, from entering
// its level to the caller's reset: what run_found does, without the copy
// of the record and the trace tests.
void run_loaded(machine_layer& e, const module_entry& rec) {
    call_frame& f = open_level(e, FRAME_RESIDENT, values::EXPECT_NONE);
    f.code_offset = rec.code_offset;
    f.code_length = rec.code_length;
    const addr base = load_module_code(e, rec.code_offset, rec.code_length, true) * 16;
    char* const name = e.m.level_module[e.m.call_depth];
    std::memcpy(name, rec.name, sizeof rec.name);
    name[sizeof rec.name] = '\0';
    {
        code_limit_scope<machine_layer> own_code(e, rec.code_length);
        run_module(e, code_addr{base, 0});
    }
    assert(placed_code_intact(e));
    if (!return_to_caller(e)) module_return(e);
    values::temp_reset(e);
}

}  // namespace

void call_found_module(machine_layer& e, uint8_t b, int64_t found, uint16_t record) {
    ++e.m.general_runs;
    // No argument is a list: each is the next parameter, and one of the same
    // fixed type as the variable its slot knows is copied in place.
    const uint32_t n = std::min<uint32_t>(b & 0x7F, MAX_PARAMS);
    const uint32_t* const args = e.m.stack + e.m.sp - (b & 0x7F);
    const int level = ++e.m.module_level;
    if (level >= 0 && level <= MAX_CALL_DEPTH + 1) {
        const parameter_slot* const slots = e.modules.parameter_slots[level];
        for (uint32_t i = 0; i < n; ++i) {
            const parameter_slot& slot = slots[i + 1];
            if (!(slot.generation == values::table_generation(e) && slot.record >= 0 &&
                  values::assign_same_fixed(e, slot.record, args[i])))
                bind_parameter_apart(e, int(i + 1), args[i]);
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) bind_parameter_apart(e, int(i + 1), args[i]);
    }
    e.modules.found_record = record;
    if (e.trace.calls || e.trace.instructions || !e.directory.has_code_file)
        run_found(e, found, "", "", b & 0x80, b & 0x7F);
    else
        run_loaded(e, e.directory.records[record]);
}

void make_owner_resident(machine_layer& e, int from) {
    int owner = from;
    while (owner > 0 && e.m.frames[owner].frame_kind == FRAME_INLINE) --owner;
    if (owner < 0) return;
    call_frame& o = e.m.frames[owner];
    const addr owner_base = level_base(e, owner);
    if (o.frame_kind != FRAME_EVICTED) {
        e.arena.arena_free = owner_base / 16 + o.code_length / 16;
        return;
    }
    e.arena.arena_free = owner_base / 16;
    const addr new_base = load_module_code(e, o.code_offset, o.code_length, true) * 16;
    o.frame_kind = FRAME_RESIDENT;
    // The code normally lands where it was; should the ring have placed it
    // elsewhere, the waiting addresses follow it.
    if (new_base != owner_base) {
        for (int k = owner + 1; k <= e.m.call_depth; ++k)
            if (e.m.frames[k].return_address.base == owner_base) e.m.frames[k].return_address.base = new_base;
        if (e.m.ip.base == owner_base) e.m.ip.base = new_base;
    }
}

void module_return(machine_layer& e) {
    ++e.m.general_runs;
    // Nothing writes module code after it is loaded: translations and the
    // reuse of resident images rely on it.
    assert(placed_code_intact(e));
    if (return_to_caller(e)) return;
    close_level(e);
    if (!e.directory.has_code_file) {
        // Two records of the program file's image may give the same code
        // different lengths: the placement at the caller's base becomes the
        // caller's own again, so that translated statements see the same
        // end of the code as the byte code (m.code_limit, the caller's).
        const addr base = e.m.ip.base;
        const uint64_t from = uint64_t(base) - e.directory.image_base;
        if (base >= e.directory.image_base && from < e.directory.code.size()) {
            bool same = false;
            for (const auto& p : e.translation.placed) same = same || (p.base == base && p.length == e.m.code_limit);
            if (!same) note_image_placed(e, base, uint32_t(from), e.m.code_limit, false);
        }
        return;
    }
    // A caller that runs inline in a level below it (return_to_caller took
    // the resident and evicted ones).
    make_owner_resident(e, e.m.call_depth - 1);
}

void forget_resident_images(machine_layer& e) {
    e.modules.resident_count = 0;
    e.modules.last_load_valid = false;
    for (image_difference& d : e.modules.differences) d.valid = false;
    for (arena_switch& w : e.modules.switches) w = arena_switch{};
    e.modules.current_switch = -1;
    forget_translations(e);
    for (auto& e : e.modules.module_cache) e = module_cache_entry{};
}

}  // namespace revive::machine
