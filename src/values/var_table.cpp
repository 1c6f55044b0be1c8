// The variable table. Everything lives in machine memory, carved once:
// variable records chained into 32 hash buckets, fixed-size value cells
// (10 bytes: type word and 8 data bytes), and a text heap whose blocks are
// laid out as values and described by a doubly linked list of descriptors in
// address order. Text blocks are allocated first fit and compacted only when
// no free block is large enough.
//
// A text value pushed by reference must stay valid until its statement ends,
// although a compaction may move it. Two rules keep it so: set_var copies
// source data that lies in the heap before it frees or allocates anything,
// and a compaction re-points every operand-stack entry that refers to a
// moved text.
#include "values/var_table.h"

#include <cstdio>
#include <cstddef>
#include <cstring>

#include "formats/formats.h"
#include "machine/code_machine.h"
#include "run/errors.h"
#include "settings/settings.h"
#include "values/operators.h"

namespace revive::values {

namespace {

using machine::at;
using machine::rd16;
using machine::wr16;

constexpr int32_t NONE = -1;
constexpr uint32_t BUCKETS = 32;
constexpr uint16_t CELL_END = 0xFFFF;
constexpr int FATAL_TABLE_FULL = 8;
constexpr uint16_t ERR_NULL_NAME = 2177;
constexpr uint16_t ERR_TYPE_CHANGE = 2178;

struct var_record {
    char name[10];  // zero-terminated, at most 8 characters
    uint16_t unused;
    uint32_t value;  // data address of the current value
    int32_t slot;    // cell index, or block descriptor for TEXT and NOTE
    int32_t next;    // hash chain or free list
};
static_assert(sizeof(var_record) == VAR_RECORD_SIZE && offsetof(var_record, value) == VAR_RECORD_VALUE);

// Offsets and sizes are even, so they are kept halved to fit 16 bits for a
// heap of up to 64 KiB + 4.
struct heap_block {
    uint16_t offset_half, size_half;
    int32_t owner;  // record index, NONE when free
    int32_t next;   // next block in address order, or next spare descriptor
    int32_t prev;
};
static_assert(sizeof(heap_block) == 16);

struct table_state {
    addr records = 0, cells = 0, blocks = 0, heads = 0, heap = 0;
    uint32_t record_count = 0, cell_count = 0, block_count = 0, heap_size = 0;
    uint32_t text_slots = 0, text_used = 0;
    int32_t block_head = NONE, block_tail = NONE, spare_head = NONE;
    int32_t free_record = NONE, free_cell = NONE;
    uint32_t compactions = 0;
};
table_state vt;

// Assignment kinds by [from][to] type code (row and column 0 unused).
constexpr uint8_t KIND[9][9] = {
    {},
    {0, 2, 3, 4, 0, 0, 3, 3, 4},
    {0, 3, 2, 4, 0, 0, 3, 3, 4},
    {0, 5, 5, 1, 5, 5, 5, 5, 1},
    {0, 0, 0, 4, 2, 0, 0, 0, 4},
    {0, 0, 0, 4, 0, 2, 0, 0, 4},
    {0, 3, 3, 4, 0, 0, 2, 3, 4},
    {0, 3, 3, 4, 0, 0, 3, 2, 4},
    {0, 5, 5, 1, 5, 5, 5, 5, 1},
};

// The data of a null value: the null mark, then four zero bytes.
constexpr uint8_t NULL_DATA[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
// Characters of the null TEXT.
constexpr char NULL_CHARS[4] = {char(0xFF), char(0xFF), char(0xFF), char(0x7F)};

// Source data copied out of the heap before set_var moves anything.
uint8_t scratch[65536];

var_record& rec(int32_t i) { return *reinterpret_cast<var_record*>(at(vt.records + uint32_t(i) * sizeof(var_record))); }
heap_block& blk(int32_t i) { return *reinterpret_cast<heap_block*>(at(vt.blocks + uint32_t(i) * sizeof(heap_block))); }
addr cell_addr(int32_t i) { return vt.cells + uint32_t(i) * 10; }
int32_t head(uint32_t b) { return int32_t(machine::rd32(vt.heads + 4 * b)); }
void set_head(uint32_t b, int32_t i) { machine::wr32(vt.heads + 4 * b, uint32_t(i)); }
uint32_t block_offset(int32_t b) { return uint32_t(blk(b).offset_half) * 2; }
uint32_t block_size(int32_t b) { return uint32_t(blk(b).size_half) * 2; }

bool valid_record(int32_t i) { return i >= 0 && uint32_t(i) < vt.record_count; }
bool valid_block(int32_t i) { return i >= 0 && uint32_t(i) < vt.block_count; }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Only the significant characters are summed, so that names name_equal
// finds equal share a bucket (a blank adds 32, which leaves the bucket as it
// is, so trailing blanks need no care).
uint32_t bucket_of(const char* s) {
    int sum = 0;
    for (int i = 0; i < NAME_SIGNIFICANT && s[i]; ++i) sum += int8_t(upper(s[i]));
    return uint32_t(sum) & (BUCKETS - 1);
}

// Where a lookup found its record: the bucket and the record before it.
struct found_at {
    int32_t index = NONE;
    uint32_t bucket = 0;
    int32_t prev = NONE;
};

found_at find_record(const char* name) {
    found_at f;
    f.bucket = bucket_of(name);
    for (int32_t i = head(f.bucket); valid_record(i); i = rec(i).next) {
        if (name_equal(rec(i).name, name)) {
            f.index = i;
            return f;
        }
        f.prev = i;
    }
    return f;
}

bool is_alias(const char* name) { return name[0] == '%' && name[1] >= '0' && name[1] <= '9' && name[2] == 0; }

// "%n" resolved to "%n-L" for the current module level.
void alias_name(const char* name, char* out, size_t size) {
    if (size < 8) return;
    int level = machine::m.module_level;
    size_t n = 0;
    out[n++] = '%';
    out[n++] = name[1];
    out[n++] = '-';
    if (level < 0 || level > 99) level = 0;
    if (level >= 10) out[n++] = char('0' + level / 10);
    out[n++] = char('0' + level % 10);
    out[n] = '\0';
}

// find_var with the chain position of a found record.
int lookup(const char* name, found_at& where) {
    if (name[0] == '#') {
        const char* rest = name + 1;
        if (name_equal(rest, "TIME")) return VAR_TIME;
        if (name_equal(rest, "DATE")) return VAR_DATE;
        if (name_equal(rest, "PI")) return VAR_PI;
        if (name_equal(rest, "RCCODE")) return VAR_RCCODE;
    }
    if (settings::current.error_var_active && name_equal(name, settings::current.error_var_name)) return VAR_ERROR;
    where = find_record(name);
    if (where.index != NONE) return where.index;
    if (is_alias(name)) {
        char full[16];
        alias_name(name, full, sizeof full);
        found_at other;
        int r = lookup(full, other);
        if (r != VAR_ABSENT) {
            where = other;
            return r;
        }
    }
    return VAR_ABSENT;
}

// Free lists.

int32_t take_record() {
    int32_t i = vt.free_record;
    if (!valid_record(i)) run::fatal_error(FATAL_TABLE_FULL);
    vt.free_record = rec(i).next;
    rec(i).next = NONE;
    ++var_generation;
    return i;
}

void give_record(int32_t i) {
    ++var_generation;
    rec(i).next = vt.free_record;
    vt.free_record = i;
}

void give_cell(int32_t i) {
    wr16(cell_addr(i), vt.free_cell == NONE ? CELL_END : uint16_t(vt.free_cell));
    vt.free_cell = i;
}

int32_t take_spare() {
    int32_t d = vt.spare_head;
    if (!valid_block(d)) return NONE;
    vt.spare_head = blk(d).next;
    return d;
}

void give_spare(int32_t d) {
    blk(d).next = vt.spare_head;
    blk(d).prev = NONE;
    blk(d).owner = NONE;
    vt.spare_head = d;
}

// The text heap.

void unlink_block(int32_t b) {
    const int32_t p = blk(b).prev, n = blk(b).next;
    if (valid_block(p)) blk(p).next = n;
    else vt.block_head = n;
    if (valid_block(n)) blk(n).prev = p;
    else vt.block_tail = p;
}

// b absorbs its successor when both are free.
void coalesce(int32_t b) {
    if (!valid_block(b) || blk(b).owner != NONE) return;
    const int32_t n = blk(b).next;
    if (!valid_block(n) || blk(n).owner != NONE) return;
    blk(b).size_half = uint16_t(blk(b).size_half + blk(n).size_half);
    unlink_block(n);
    give_spare(n);
}

// Keeps every reference to a text that moved valid: the owner record and
// any operand of a statement in progress.
void text_moved(int32_t owner, addr old_value, addr new_value) {
    if (valid_record(owner)) rec(owner).value = new_value;
    const uint32_t depth = machine::m.sp < uint32_t(machine::OPERAND_STACK_SIZE) ? machine::m.sp : machine::OPERAND_STACK_SIZE;
    for (uint32_t k = 0; k < depth; ++k)
        if (machine::m.stack[k] == old_value) machine::m.stack[k] = new_value;
}

void compact() {
    ++vt.compactions;
    uint32_t running = 0;
    int32_t b = vt.block_head;
    while (valid_block(b)) {
        const int32_t next = blk(b).next;
        if (blk(b).owner == NONE) {
            unlink_block(b);
            give_spare(b);
        } else {
            const uint32_t off = block_offset(b), size = block_size(b);
            if (off != running) {
                std::memmove(at(vt.heap + running), at(vt.heap + off), size);
                blk(b).offset_half = uint16_t(running / 2);
                text_moved(blk(b).owner, vt.heap + off + 2, vt.heap + running + 2);
            }
            running += size;
        }
        b = next;
    }
    if (running < vt.heap_size) {
        const int32_t d = take_spare();
        if (d == NONE) return;
        blk(d) = {uint16_t(running / 2), uint16_t((vt.heap_size - running) / 2), NONE, NONE, vt.block_tail};
        if (valid_block(vt.block_tail)) blk(vt.block_tail).next = d;
        else vt.block_head = d;
        vt.block_tail = d;
    }
}

int32_t first_fit(uint32_t n) {
    for (int32_t b = vt.block_head; valid_block(b); b = blk(b).next)
        if (blk(b).owner == NONE && block_size(b) >= n) return b;
    return NONE;
}

// A free block of at least n bytes (n even), or NONE.
int32_t heap_alloc(uint32_t n) {
    if (n > vt.heap_size) return NONE;
    int32_t b = first_fit(n);
    if (b == NONE) {
        compact();
        b = first_fit(n);
        if (b == NONE) return NONE;
    }
    if (block_size(b) != n) {
        // Without a spare descriptor the whole block is used.
        const int32_t d = take_spare();
        if (d != NONE) {
            const int32_t after = blk(b).next;
            blk(d) = {uint16_t(blk(b).offset_half + n / 2), uint16_t(blk(b).size_half - n / 2), NONE, after, b};
            if (valid_block(after)) blk(after).prev = d;
            else vt.block_tail = d;
            blk(b).next = d;
            blk(b).size_half = uint16_t(n / 2);
        }
    }
    return b;
}

void heap_free(int32_t b) {
    if (!valid_block(b)) return;
    if (vt.text_used) --vt.text_used;
    blk(b).owner = NONE;
    const int32_t p = blk(b).prev;
    coalesce(b);
    coalesce(p);
}

// Stores a text value for record r (NONE: a new record); returns the record.
int32_t store_text(int32_t r, const char* chars, uint32_t n, uint16_t type) {
    if (n == 0) {
        // An empty text is the null TEXT.
        chars = NULL_CHARS;
        n = 4;
    }
    if (vt.text_used >= vt.text_slots) run::fatal_error(FATAL_TABLE_FULL);
    if (r == NONE && !valid_record(vt.free_record)) run::fatal_error(FATAL_TABLE_FULL);
    const int32_t b = heap_alloc(n + (n & 1) + 4);
    if (b == NONE) run::fatal_error(FATAL_TABLE_FULL);
    if (r == NONE) r = take_record();
    ++vt.text_used;
    const addr start = vt.heap + block_offset(b);
    blk(b).owner = r;
    rec(r).value = start + 2;
    rec(r).slot = b;
    wr16(start, type);
    wr16(start + 2, uint16_t(n));
    std::memmove(at(start + 4), chars, n);
    if (n & 1) *at(start + 4 + n) = 0;
    return r;
}

// Stores a fixed-size value (8 data bytes) for record r (NONE: a new record).
int32_t store_fixed(int32_t r, const uint8_t* data8, uint16_t type) {
    const int32_t c = vt.free_cell;
    if (c == NONE || uint32_t(c) >= vt.cell_count) run::fatal_error(FATAL_TABLE_FULL);
    if (r == NONE && !valid_record(vt.free_record)) run::fatal_error(FATAL_TABLE_FULL);
    const uint16_t link = rd16(cell_addr(c));
    vt.free_cell = link == CELL_END ? NONE : int32_t(link);
    const addr a = cell_addr(c);
    std::memmove(at(a + 2), data8, 8);
    wr16(a, type);
    if (r == NONE) r = take_record();
    rec(r).value = a + 2;
    rec(r).slot = c;
    return r;
}

void append_to_chain(int32_t r, const char* name) {
    char* dst = rec(r).name;
    std::memset(dst, 0, sizeof rec(r).name);
    for (int i = 0; i < NAME_SIGNIFICANT && name[i]; ++i) dst[i] = name[i];
    rec(r).next = NONE;
    const uint32_t b = bucket_of(name);
    int32_t i = head(b);
    if (!valid_record(i)) {
        set_head(b, r);
        return;
    }
    while (valid_record(rec(i).next)) i = rec(i).next;
    rec(i).next = r;
}

// Frees a record's storage (a text block or a cell).
void free_storage(int32_t r) {
    if (is_text_type(type_of(rec(r).value))) heap_free(rec(r).slot);
    else if (rec(r).slot >= 0 && uint32_t(rec(r).slot) < vt.cell_count) give_cell(rec(r).slot);
}

bool in_heap(const uint8_t* p) {
    const auto x = reinterpret_cast<uintptr_t>(p), lo = reinterpret_cast<uintptr_t>(at(vt.heap));
    return vt.heap_size && x >= lo && x < lo + vt.heap_size;
}

// Text form of a fixed value for a text variable; CURRENCY gets its display
// width so that large amounts are not cut. Returns the length.
uint16_t fixed_to_text(uint16_t from, uint16_t to, const uint8_t* data, char* buf) {
    const int16_t width = from == CURRENCY ? int16_t(-formats::DISPLAY_WIDTH[CURRENCY]) : int16_t(0);
    const int16_t n = convert_value(from, to, data, reinterpret_cast<uint8_t*>(buf), width);
    return uint16_t(n < 0 ? 0 : n);
}

// Declaring an existing variable r of type c as type t.
int declare_existing(int32_t r, uint16_t c, uint16_t t) {
    const addr v = rec(r).value;
    switch (KIND[c][t]) {
        case 1: wr16(v - 2, t); return 1;
        case 2: return 1;
        case 3: {
            if (!is_null(v)) {
                uint8_t buf[8];
                std::memcpy(buf, at(v), 8);
                uint8_t out[8];
                std::memcpy(out, buf, 8);
                convert_value(c, t, buf, out, 0);
                std::memcpy(at(v), out, 8);
            }
            wr16(v - 2, t);
            return 1;
        }
        case 4: {
            char text[formats::FORMAT_BUF_MIN];
            const char* chars = NULL_CHARS;
            uint16_t n = 4;
            if (!is_null(v)) {
                n = fixed_to_text(c, t, at(v), text);
                chars = text;
            }
            const int32_t old_cell = rec(r).slot;
            store_text(r, chars, n, t);
            if (old_cell >= 0 && uint32_t(old_cell) < vt.cell_count) give_cell(old_cell);
            return 1;
        }
        case 5: {
            uint8_t data[8];
            std::memcpy(data, NULL_DATA, 8);
            if (!is_null(v)) convert_value(c, t, at(v + 2), data, int16_t(text_length(v)));
            const int32_t old_block = rec(r).slot;
            store_fixed(r, data, t);
            heap_free(old_block);
            return 1;
        }
        default: run::set_error_code(ERR_TYPE_CHANGE); return 0;
    }
}

// Assigning data of type s (n bytes or characters) to an existing variable
// r of type c.
int assign_existing(int32_t r, uint16_t c, const uint8_t* data, uint16_t n, uint16_t s) {
    const addr v = rec(r).value;
    const bool source_text = is_text_type(s);
    // Fixed data as 8 bytes: only the bytes supplied are read.
    uint8_t src8[8] = {};
    if (!source_text) std::memcpy(src8, data, n < 8 ? n : 8);
    const bool source_null =
        source_text ? (n == 0 || (n >= 4 && machine::get32(data) == NULL_MARK)) : machine::get32(src8) == NULL_MARK;
    switch (KIND[s][c]) {
        case 1:
            heap_free(rec(r).slot);
            store_text(r, reinterpret_cast<const char*>(data), n, c);
            return 1;
        case 2: std::memcpy(at(v), src8, 8); return 1;
        case 3:
            if (source_null) {
                std::memcpy(at(v), src8, 8);
            } else {
                uint8_t out[8];
                std::memcpy(out, at(v), 8);
                convert_value(s, c, src8, out, 0);
                std::memcpy(at(v), out, 8);
            }
            return 1;
        case 4: {
            char text[formats::FORMAT_BUF_MIN];
            const char* chars = NULL_CHARS;
            uint16_t len = 4;
            if (!source_null) {
                len = fixed_to_text(s, c, src8, text);
                chars = text;
            }
            heap_free(rec(r).slot);
            store_text(r, chars, len, c);
            return 1;
        }
        case 5: {
            if (source_null) {
                std::memcpy(at(v), NULL_DATA, 8);
                return 1;
            }
            uint8_t out[8] = {};
            if (convert_value(s, c, data, out, int16_t(n)) <= 0) {
                run::set_error_code(ERR_TYPE_CHANGE);
                return 0;
            }
            std::memcpy(at(v), out, 8);
            return 1;
        }
        default: run::set_error_code(ERR_TYPE_CHANGE); return 0;
    }
}

}  // namespace

void var_table_init(var_table_sizes sizes) {
    vt = table_state{};
    text_copy_flag = false;
    const uint32_t records = uint32_t(sizes.value_cells) + sizes.text_slots;
    const uint32_t blocks = 2 * uint32_t(sizes.text_slots) + 2;
    const uint32_t heap_size = (uint32_t(sizes.heap_size) + 4) & ~1u;
    const addr r = machine::memory_carve(records * sizeof(var_record), 8);
    const addr c = machine::memory_carve(uint32_t(sizes.value_cells) * 10 + 2, 2);
    const addr b = machine::memory_carve(blocks * sizeof(heap_block), 8);
    const addr h = machine::memory_carve(BUCKETS * 4, 4);
    const addr heap = machine::memory_carve(heap_size, 16);
    if (!r || !c || !b || !h || !heap) return;  // no storage: every definition is fatal error 8

    vt.records = r;
    var_record_base = r;
    ++var_generation;
    vt.cells = c;
    vt.blocks = b;
    vt.heads = h;
    vt.heap = heap;
    vt.record_count = records;
    vt.cell_count = sizes.value_cells;
    vt.block_count = blocks;
    vt.heap_size = heap_size;
    vt.text_slots = sizes.text_slots;

    for (uint32_t k = 0; k < BUCKETS; ++k) set_head(k, NONE);
    for (uint32_t k = 0; k < records; ++k) {
        std::memset(&rec(int32_t(k)), 0, sizeof(var_record));
        rec(int32_t(k)).slot = NONE;
        rec(int32_t(k)).next = k + 1 < records ? int32_t(k + 1) : NONE;
    }
    vt.free_record = records ? 0 : NONE;
    for (uint32_t k = 0; k < vt.cell_count; ++k) wr16(cell_addr(int32_t(k)), k + 1 < vt.cell_count ? uint16_t(k + 1) : CELL_END);
    vt.free_cell = vt.cell_count ? 0 : NONE;
    blk(0) = {0, uint16_t(heap_size / 2), NONE, NONE, NONE};
    vt.block_head = vt.block_tail = 0;
    for (uint32_t k = 1; k < blocks; ++k) blk(int32_t(k)) = {0, 0, NONE, k + 1 < blocks ? int32_t(k + 1) : NONE, NONE};
    vt.spare_head = blocks > 1 ? 1 : NONE;
}

bool name_equal(const char* a, const char* b) {
    for (int i = 0; i < NAME_SIGNIFICANT; ++i) {
        const char ca = a[i], cb = b[i];
        if (ca == 0 && cb == 0) return true;
        if (ca == 0 || cb == 0) {
            const char* rest = ca == 0 ? b : a;
            for (int k = i; k < NAME_SIGNIFICANT && rest[k]; ++k)
                if (rest[k] != ' ') return false;
            return true;
        }
        if (upper(ca) != upper(cb)) return false;
    }
    return true;
}

int find_var(const char* name) {
    found_at where;
    return lookup(name, where);
}

vref get_var(const char* name) {
    const int r = find_var(name);
    if (r >= 0) return rec(r).value;
    switch (r) {
        case VAR_ABSENT: return 0;
        case VAR_TIME: machine::wr32(constants.time_holder, uint32_t(formats::current_time())); return constants.time_holder;
        case VAR_DATE: machine::wr32(constants.date_holder, uint32_t(formats::current_date())); return constants.date_holder;
        case VAR_PI: return constants.pi;
        case VAR_ERROR: machine::wr32(constants.error_holder, run::last_error); return constants.error_holder;
        default: machine::wr32(constants.rccode_holder, 1); return constants.rccode_holder;
    }
}

int set_var(uint16_t t, const char* name, const uint8_t* data, uint16_t n, uint16_t s) {
    check_type_code(s);
    if (t) check_type_code(t);
    if (uint8_t(name[0]) == 0xFF) {
        run::set_error_code(ERR_NULL_NAME);
        return 0;
    }
    if (t) {
        data = nullptr;  // a declare ignores the data
        n = 0;
    } else if (!data) {
        data = NULL_DATA;  // no data: the null of the source type
        n = is_text_type(s) ? 0 : 8;
    } else if (in_heap(data)) {
        std::memcpy(scratch, data, n);
        data = scratch;
    }

    found_at where;
    const int r = lookup(name, where);
    if (r < VAR_ABSENT) return 0;  // system variables are not assigned
    if (r >= 0) {
        const uint16_t c = type_of(rec(r).value);
        if (!is_data_type(c)) run::fatal_error(1);
        return t ? declare_existing(r, c, t) : assign_existing(r, c, data, n, s);
    }

    int32_t created;
    if (t) {
        created = is_text_type(t) ? store_text(NONE, NULL_CHARS, 4, t) : store_fixed(NONE, NULL_DATA, t);
    } else if (is_text_type(s)) {
        created = store_text(NONE, reinterpret_cast<const char*>(data), n, s);
    } else {
        uint8_t d8[8] = {};
        std::memcpy(d8, data, n < 8 ? n : 8);
        created = store_fixed(NONE, d8, s);
    }
    append_to_chain(created, name);
    return 1;
}

void delete_var(const char* name) {
    found_at where;
    const int r = lookup(name, where);
    if (r == VAR_ERROR) {
        settings::current.error_var_active = 0;
        return;
    }
    if (r < 0) return;
    if (valid_record(where.prev)) rec(where.prev).next = rec(r).next;
    else set_head(where.bucket, rec(r).next);
    free_storage(r);
    give_record(r);
}

void define_arg_var(int& counter, vref value) {
    if (counter < 0 || counter >= 10) return;
    const char alias[3] = {'%', char('0' + counter), 0};
    ++counter;
    char name[16];
    alias_name(alias, name, sizeof name);
    delete_var(name);
    const uint16_t t = type_of(value);
    if (is_text_type(t)) set_var(0, name, at(value + 2), text_length(value), t);
    else set_var(0, name, at(value), is_data_type(t) ? value_data_length(value) : 0, t);
}

void define_var_from_text(const char* name, const char* chars, uint16_t n) {
    uint8_t datum[8];
    const uint16_t t = formats::guess_value_type(chars, n, datum);
    if (t == TEXT) set_var(0, name, reinterpret_cast<const uint8_t*>(chars), n, TEXT);
    else set_var(0, name, datum, 8, t);
}


int32_t plain_record(const char* name) {
    if (name[0] == '#' || uint8_t(name[0]) == 0xFF) return NONE;
    const auto& st = settings::current;
    if (st.error_var_active && name_equal(name, st.error_var_name)) return NONE;
    const int32_t r = find_record(name).index;
    if (r != NONE || !is_alias(name)) return r;
    char full[16];
    alias_name(name, full, sizeof full);
    if (st.error_var_active && name_equal(full, st.error_var_name)) return NONE;
    return find_record(full).index;
}


int text_vars_used() { return int(vt.text_used); }

int heap_layout(heap_block_info* out, int max) {
    int count = 0;
    for (int32_t b = vt.block_head; valid_block(b) && uint32_t(count) <= vt.block_count; b = blk(b).next, ++count)
        if (count < max) out[count] = {block_offset(b), block_size(b), blk(b).owner};
    return count;
}

uint32_t heap_compactions() { return vt.compactions; }

}  // namespace revive::values
