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
#include "core/registers.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "values/layer.h"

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

// assign_to_record stores a text into a text without the table.
static_assert(KIND[TEXT][TEXT] == 1 && KIND[TEXT][NOTE] == 1 && KIND[NOTE][TEXT] == 1 && KIND[NOTE][NOTE] == 1);

// The data of a null value: the null mark, then four zero bytes.
constexpr uint8_t NULL_DATA[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
// Characters of the null TEXT.
constexpr char NULL_CHARS[4] = {char(0xFF), char(0xFF), char(0xFF), char(0x7F)};


var_record& rec(values_layer& e, int32_t i) { return *reinterpret_cast<var_record*>(at(e, e.vt.records + uint32_t(i) * sizeof(var_record))); }
heap_block& blk(values_layer& e, int32_t i) { return *reinterpret_cast<heap_block*>(at(e, e.vt.blocks + uint32_t(i) * sizeof(heap_block))); }
addr cell_addr(values_layer& e, int32_t i) { return e.vt.cells + uint32_t(i) * 10; }
int32_t head(values_layer& e, uint32_t b) { return int32_t(machine::rd32(e, e.vt.heads + 4 * b)); }
void set_head(values_layer& e, uint32_t b, int32_t i) { machine::wr32(e, e.vt.heads + 4 * b, uint32_t(i)); }
uint32_t block_offset(values_layer& e, int32_t b) { return uint32_t(blk(e, b).offset_half) * 2; }
uint32_t block_size(values_layer& e, int32_t b) { return uint32_t(blk(e, b).size_half) * 2; }

bool valid_record(values_layer& e, int32_t i) { return i >= 0 && uint32_t(i) < e.vt.record_count; }
bool valid_block(values_layer& e, int32_t i) { return i >= 0 && uint32_t(i) < e.vt.block_count; }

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

found_at find_record(values_layer& e, const char* name) {
    found_at f;
    f.bucket = bucket_of(name);
    for (int32_t i = head(e, f.bucket); valid_record(e, i); i = rec(e, i).next) {
        if (name_equal(rec(e, i).name, name)) {
            f.index = i;
            return f;
        }
        f.prev = i;
    }
    return f;
}

bool is_alias(const char* name) { return name[0] == '%' && name[1] >= '0' && name[1] <= '9' && name[2] == 0; }

// "%n" resolved to "%n-L" for the current module level.
void alias_name(values_layer& e, const char* name, char* out, size_t size) {
    if (size < 8) return;
    int level = e.m.module_level;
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
int lookup(values_layer& e, const char* name, found_at& where) {
    if (name[0] == '#') {
        const char* rest = name + 1;
        if (name_equal(rest, "TIME")) return VAR_TIME;
        if (name_equal(rest, "DATE")) return VAR_DATE;
        if (name_equal(rest, "PI")) return VAR_PI;
        if (name_equal(rest, "RCCODE")) return VAR_RCCODE;
    }
    if (e.current.error_var_active && name_equal(name, e.current.error_var_name)) return VAR_ERROR;
    where = find_record(e, name);
    if (where.index != NONE) return where.index;
    if (is_alias(name)) {
        char full[16];
        alias_name(e, name, full, sizeof full);
        found_at other;
        int r = lookup(e, full, other);
        if (r != VAR_ABSENT) {
            where = other;
            return r;
        }
    }
    return VAR_ABSENT;
}

// Free lists.

int32_t take_record(values_layer& e) {
    int32_t i = e.vt.free_record;
    if (!valid_record(e, i)) run::fatal_error(e, FATAL_TABLE_FULL);
    e.vt.free_record = rec(e, i).next;
    rec(e, i).next = NONE;
    ++e.vt.var_generation;
    ++e.m.general_runs;
    return i;
}

void give_record(values_layer& e, int32_t i) {
    ++e.vt.var_generation;
    ++e.m.general_runs;
    rec(e, i).next = e.vt.free_record;
    e.vt.free_record = i;
}

void give_cell(values_layer& e, int32_t i) {
    wr16(e, cell_addr(e, i), e.vt.free_cell == NONE ? CELL_END : uint16_t(e.vt.free_cell));
    e.vt.free_cell = i;
}

// The block descriptors as one array, found once per heap operation. An
// index is used only after the count check, so every access stays inside
// their region (carved inside the memory, where masking changes nothing).
struct descriptors {
    heap_block* d;
    uint32_t count;
    // NONE and every other negative index wrap past any count (counts are
    // far below 2^31).
    bool valid(int32_t i) const { return uint32_t(i) < count; }
    heap_block& operator[](int32_t i) const { return d[i]; }
};

descriptors blocks_of(values_layer& e) {
    return {reinterpret_cast<heap_block*>(at(e, e.vt.blocks)), e.vt.block_count};
}

int32_t take_spare(values_layer& e, const descriptors& B) {
    int32_t d = e.vt.spare_head;
    if (!B.valid(d)) return NONE;
    e.vt.spare_head = B[d].next;
    return d;
}

void give_spare(values_layer& e, const descriptors& B, int32_t d) {
    B[d].next = e.vt.spare_head;
    B[d].prev = NONE;
    B[d].owner = NONE;
    e.vt.spare_head = d;
}

// The text heap.

void unlink_block(values_layer& e, const descriptors& B, int32_t b) {
    const int32_t p = B[b].prev, n = B[b].next;
    if (B.valid(p)) B[p].next = n;
    else e.vt.block_head = n;
    if (B.valid(n)) B[n].prev = p;
    else e.vt.block_tail = p;
}

// b absorbs its successor when both are free.
void coalesce(values_layer& e, const descriptors& B, int32_t b) {
    if (!B.valid(b) || B[b].owner != NONE) return;
    const int32_t n = B[b].next;
    if (!B.valid(n) || B[n].owner != NONE) return;
    B[b].size_half = uint16_t(B[b].size_half + B[n].size_half);
    unlink_block(e, B, n);
    give_spare(e, B, n);
}

// Keeps every reference to a text that moved valid: the owner record and
// any operand of a statement in progress.
void text_moved(values_layer& e, int32_t owner, addr old_value, addr new_value) {
    if (valid_record(e, owner)) rec(e, owner).value = new_value;
    const uint32_t depth = e.m.sp < uint32_t(machine::OPERAND_STACK_SIZE) ? e.m.sp : machine::OPERAND_STACK_SIZE;
    for (uint32_t k = 0; k < depth; ++k)
        if (e.m.stack[k] == old_value) e.m.stack[k] = new_value;
}

void compact(values_layer& e, const descriptors& B) {
    ++e.vt.compactions;
    uint32_t running = 0;
    int32_t b = e.vt.block_head;
    while (B.valid(b)) {
        const int32_t next = B[b].next;
        if (B[b].owner == NONE) {
            unlink_block(e, B, b);
            give_spare(e, B, b);
        } else {
            const uint32_t off = uint32_t(B[b].offset_half) * 2, size = uint32_t(B[b].size_half) * 2;
            if (off != running) {
                std::memmove(at(e, e.vt.heap + running), at(e, e.vt.heap + off), size);
                B[b].offset_half = uint16_t(running / 2);
                text_moved(e, B[b].owner, e.vt.heap + off + 2, e.vt.heap + running + 2);
            }
            running += size;
        }
        b = next;
    }
    if (running < e.vt.heap_size) {
        const int32_t d = take_spare(e, B);
        if (d == NONE) return;
        B[d] = {uint16_t(running / 2), uint16_t((e.vt.heap_size - running) / 2), NONE, NONE, e.vt.block_tail};
        if (B.valid(e.vt.block_tail)) B[e.vt.block_tail].next = d;
        else e.vt.block_head = d;
        e.vt.block_tail = d;
    }
}

int32_t first_fit(values_layer& e, const descriptors& B, uint32_t n) {
    for (int32_t b = e.vt.block_head; B.valid(b); b = B[b].next)
        if (B[b].owner == NONE && uint32_t(B[b].size_half) * 2 >= n) return b;
    return NONE;
}

// The free block b shrunk to n bytes (n even, at most its size), the rest a
// free block after it; without a spare descriptor the whole block is used.
void split(values_layer& e, const descriptors& B, int32_t b, uint32_t n) {
    if (uint32_t(B[b].size_half) * 2 == n) return;
    const int32_t d = take_spare(e, B);
    if (d == NONE) return;
    const int32_t after = B[b].next;
    B[d] = {uint16_t(B[b].offset_half + n / 2), uint16_t(B[b].size_half - n / 2), NONE, after, b};
    if (B.valid(after)) B[after].prev = d;
    else e.vt.block_tail = d;
    B[b].next = d;
    B[b].size_half = uint16_t(n / 2);
}

// A free block of at least n bytes (n even), or NONE.
int32_t heap_alloc(values_layer& e, const descriptors& B, uint32_t n) {
    if (n > e.vt.heap_size) return NONE;
    int32_t b = first_fit(e, B, n);
    if (b == NONE) {
        compact(e, B);
        b = first_fit(e, B, n);
        if (b == NONE) return NONE;
    }
    split(e, B, b, n);
    return b;
}

void heap_free(values_layer& e, int32_t b) {
    const descriptors B = blocks_of(e);
    if (!B.valid(b)) return;
    if (e.vt.text_used) --e.vt.text_used;
    B[b].owner = NONE;
    const int32_t p = B[b].prev;
    coalesce(e, B, b);
    coalesce(e, B, p);
}

// Stores a text value for record r (NONE: a new record); returns the record.
int32_t store_text(values_layer& e, int32_t r, const char* chars, uint32_t n, uint16_t type) {
    if (n == 0) {
        // An empty text is the null TEXT.
        chars = NULL_CHARS;
        n = 4;
    }
    if (e.vt.text_used >= e.vt.text_slots) run::fatal_error(e, FATAL_TABLE_FULL);
    if (r == NONE && !valid_record(e, e.vt.free_record)) run::fatal_error(e, FATAL_TABLE_FULL);
    const descriptors B = blocks_of(e);
    const int32_t b = heap_alloc(e, B, n + (n & 1) + 4);
    if (b == NONE) run::fatal_error(e, FATAL_TABLE_FULL);
    if (r == NONE) r = take_record(e);
    ++e.vt.text_used;
    const addr start = e.vt.heap + uint32_t(B[b].offset_half) * 2;
    B[b].owner = r;
    rec(e, r).value = start + 2;
    rec(e, r).slot = b;
    wr16(e, start, type);
    wr16(e, start + 2, uint16_t(n));
    std::memmove(at(e, start + 4), chars, n);
    if (n & 1) *at(e, start + 4 + n) = 0;
    return r;
}

bool in_heap(values_layer& e, const uint8_t* p) {
    const auto x = reinterpret_cast<uintptr_t>(p), lo = reinterpret_cast<uintptr_t>(at(e, e.vt.heap));
    return e.vt.heap_size && x >= lo && x < lo + e.vt.heap_size;
}

// A text stored again into the text variable of record r: what heap_free of
// its block and store_text would do, done where the text already lies when
// that pair would put it there. That is when the block, freed, would join no
// free block before it, would hold the text together with a free successor,
// and no free block before it would hold the text (first fit). The blocks,
// descriptors, spare list and count of texts then end up exactly as the pair
// leaves them, without the search, and the characters are written over the
// old ones (a source inside the heap is another variable's block or this
// one's, so the copy is safe). False when nothing was done.
bool store_in_place(values_layer& e, int32_t r, const char* chars, uint32_t n, uint16_t type) {
    // The table's words are read once, into locals: the stores below go
    // through byte pointers, after which the compiler would read them again.
    const descriptors B = blocks_of(e);
    const int32_t b = rec(e, r).slot;
    if (!B.valid(b)) return false;
    heap_block& self = B[b];
    if (self.owner != r) return false;
    // The pair gives the slot back and takes it again (store_text's check).
    const uint32_t used = e.vt.text_used;
    if (used == 0 || used > e.vt.text_slots) return false;
    if (n == 0) {
        chars = NULL_CHARS;
        n = 4;
    }
    const uint32_t need = n + (n & 1) + 4;
    const int32_t before = self.prev, after = self.next;
    if (B.valid(before) && B[before].owner == NONE) return false;
    const uint32_t own = uint32_t(self.size_half) * 2;
    const bool after_free = B.valid(after) && B[after].owner == NONE;
    const uint32_t room = after_free ? own + uint32_t(B[after].size_half) * 2 : own;
    if (room < need) return false;
    int32_t q = e.vt.block_head;
    for (; B.valid(q) && q != b; q = B[q].next)
        if (B[q].owner == NONE && uint32_t(B[q].size_half) * 2 >= need) return false;
    if (q != b) return false;
    // heap_free's coalescing with a free successor and heap_alloc's split.
    // The successor's descriptor goes to the spare list and the split takes
    // it back at once, so it stays where it is, holding what is left.
    const uint32_t offset = uint32_t(self.offset_half) * 2;
    if (room != own) {
        if (room != need) {
            B[after].offset_half = uint16_t(self.offset_half + need / 2);
            B[after].size_half = uint16_t((room - need) / 2);
            self.size_half = uint16_t(need / 2);
        } else {
            self.size_half = uint16_t(need / 2);
            unlink_block(e, B, after);
            give_spare(e, B, after);
        }
    } else {
        split(e, B, b, need);
    }
    uint8_t* const start = at(e, e.vt.heap + offset);
    values::move_chars(start + 4, reinterpret_cast<const uint8_t*>(chars), n);
    machine::put16(start, type);
    machine::put16(start + 2, uint16_t(n));
    if (n & 1) start[4 + n] = 0;
    return true;
}

// The text variable r given the n characters at chars: its old block freed
// and the text stored (in place when that ends the same). `chars` lies
// outside the heap unless it is a variable's own text (see assign_to_record).
[[gnu::noinline]] void restore_text_moved(values_layer& e, int32_t r, const char* chars, uint32_t n, uint16_t type) {
    if (in_heap(e, reinterpret_cast<const uint8_t*>(chars))) {
        std::memcpy(e.vt.scratch, chars, n);
        chars = reinterpret_cast<const char*>(e.vt.scratch);
    }
    heap_free(e, rec(e, r).slot);
    store_text(e, r, chars, n, type);
}
inline void restore_text(values_layer& e, int32_t r, const char* chars, uint32_t n, uint16_t type) {
    if (!store_in_place(e, r, chars, n, type)) restore_text_moved(e, r, chars, n, type);
}

// Stores a fixed-size value (8 data bytes) for record r (NONE: a new record).
int32_t store_fixed(values_layer& e, int32_t r, const uint8_t* data8, uint16_t type) {
    const int32_t c = e.vt.free_cell;
    if (c == NONE || uint32_t(c) >= e.vt.cell_count) run::fatal_error(e, FATAL_TABLE_FULL);
    if (r == NONE && !valid_record(e, e.vt.free_record)) run::fatal_error(e, FATAL_TABLE_FULL);
    const uint16_t link = rd16(e, cell_addr(e, c));
    e.vt.free_cell = link == CELL_END ? NONE : int32_t(link);
    const addr a = cell_addr(e, c);
    std::memmove(at(e, a + 2), data8, 8);
    wr16(e, a, type);
    if (r == NONE) r = take_record(e);
    rec(e, r).value = a + 2;
    rec(e, r).slot = c;
    return r;
}

void append_to_chain(values_layer& e, int32_t r, const char* name) {
    char* dst = rec(e, r).name;
    std::memset(dst, 0, sizeof rec(e, r).name);
    for (int i = 0; i < NAME_SIGNIFICANT && name[i]; ++i) dst[i] = name[i];
    rec(e, r).next = NONE;
    const uint32_t b = bucket_of(name);
    int32_t i = head(e, b);
    if (!valid_record(e, i)) {
        set_head(e, b, r);
        return;
    }
    while (valid_record(e, rec(e, i).next)) i = rec(e, i).next;
    rec(e, i).next = r;
}

// Frees a record's storage (a text block or a cell).
void free_storage(values_layer& e, int32_t r) {
    if (is_text_type(type_of(e, rec(e, r).value))) heap_free(e, rec(e, r).slot);
    else if (rec(e, r).slot >= 0 && uint32_t(rec(e, r).slot) < e.vt.cell_count) give_cell(e, rec(e, r).slot);
}

// Text form of a fixed value for a text variable; CURRENCY gets its display
// width so that large amounts are not cut. Returns the length.
uint16_t fixed_to_text(values_layer& e, uint16_t from, uint16_t to, const uint8_t* data, char* buf) {
    const int16_t width = from == CURRENCY ? int16_t(-formats::DISPLAY_WIDTH[CURRENCY]) : int16_t(0);
    const int16_t n = convert_value(e, from, to, data, reinterpret_cast<uint8_t*>(buf), width);
    return uint16_t(n < 0 ? 0 : n);
}

// The type of an existing variable's value; anything else is fatal.
uint16_t existing_type(values_layer& e, int32_t r) {
    const uint16_t c = type_of(e, rec(e, r).value);
    if (!is_data_type(c)) run::fatal_error(e, 1);
    return c;
}

// Declaring an existing variable r of type c as type t.
int declare_existing(values_layer& e, int32_t r, uint16_t c, uint16_t t) {
    const addr v = rec(e, r).value;
    switch (KIND[c][t]) {
        case 1: wr16(e, v - 2, t); return 1;
        case 2: return 1;
        case 3: {
            if (!is_null(e, v)) {
                uint8_t buf[8];
                std::memcpy(buf, at(e, v), 8);
                uint8_t out[8];
                std::memcpy(out, buf, 8);
                convert_value(e, c, t, buf, out, 0);
                std::memcpy(at(e, v), out, 8);
            }
            wr16(e, v - 2, t);
            return 1;
        }
        case 4: {
            char text[formats::FORMAT_BUF_MIN];
            const char* chars = NULL_CHARS;
            uint16_t n = 4;
            if (!is_null(e, v)) {
                n = fixed_to_text(e, c, t, at(e, v), text);
                chars = text;
            }
            const int32_t old_cell = rec(e, r).slot;
            store_text(e, r, chars, n, t);
            if (old_cell >= 0 && uint32_t(old_cell) < e.vt.cell_count) give_cell(e, old_cell);
            return 1;
        }
        case 5: {
            uint8_t data[8];
            std::memcpy(data, NULL_DATA, 8);
            if (!is_null(e, v)) convert_value(e, c, t, at(e, v + 2), data, int16_t(text_length(e, v)));
            const int32_t old_block = rec(e, r).slot;
            store_fixed(e, r, data, t);
            heap_free(e, old_block);
            return 1;
        }
        default: run::set_error_code(e, ERR_TYPE_CHANGE); return 0;
    }
}

// Assigning data of type s (n bytes or characters) to an existing variable
// r of type c.
int assign_existing(values_layer& e, int32_t r, uint16_t c, const uint8_t* data, uint16_t n, uint16_t s) {
    const addr v = rec(e, r).value;
    const bool source_text = is_text_type(s);
    // Fixed data as 8 bytes: only the bytes supplied are read.
    uint8_t src8[8] = {};
    if (!source_text) std::memcpy(src8, data, n < 8 ? n : 8);
    const bool source_null =
        source_text ? (n == 0 || (n >= 4 && machine::get32(data) == NULL_MARK)) : machine::get32(src8) == NULL_MARK;
    switch (KIND[s][c]) {
        case 1: restore_text(e, r, reinterpret_cast<const char*>(data), n, c); return 1;
        case 2: std::memcpy(at(e, v), src8, 8); return 1;
        case 3:
            if (source_null) {
                std::memcpy(at(e, v), src8, 8);
            } else {
                uint8_t out[8];
                std::memcpy(out, at(e, v), 8);
                convert_value(e, s, c, src8, out, 0);
                std::memcpy(at(e, v), out, 8);
            }
            return 1;
        case 4: {
            char text[formats::FORMAT_BUF_MIN];
            const char* chars = NULL_CHARS;
            uint16_t len = 4;
            if (!source_null) {
                len = fixed_to_text(e, s, c, src8, text);
                chars = text;
            }
            restore_text(e, r, chars, len, c);
            return 1;
        }
        case 5: {
            if (source_null) {
                std::memcpy(at(e, v), NULL_DATA, 8);
                return 1;
            }
            uint8_t out[8] = {};
            if (convert_value(e, s, c, data, out, int16_t(n)) <= 0) {
                run::set_error_code(e, ERR_TYPE_CHANGE);
                return 0;
            }
            std::memcpy(at(e, v), out, 8);
            return 1;
        }
        default: run::set_error_code(e, ERR_TYPE_CHANGE); return 0;
    }
}

}  // namespace

void var_table_init(values_layer& e, var_table_sizes sizes) {
    e.vt = table_state{};
    e.vt.text_copy_flag = false;
    const uint32_t records = uint32_t(sizes.value_cells) + sizes.text_slots;
    const uint32_t blocks = 2 * uint32_t(sizes.text_slots) + 2;
    const uint32_t heap_size = (uint32_t(sizes.heap_size) + 4) & ~1u;
    const addr r = machine::memory_carve(e, records * sizeof(var_record), 8);
    const addr c = machine::memory_carve(e, uint32_t(sizes.value_cells) * 10 + 2, 2);
    const addr b = machine::memory_carve(e, blocks * sizeof(heap_block), 8);
    const addr h = machine::memory_carve(e, BUCKETS * 4, 4);
    const addr heap = machine::memory_carve(e, heap_size, 16);
    if (!r || !c || !b || !h || !heap) return;  // no storage: every definition is fatal error 8

    e.vt.records = r;
    e.vt.var_record_base = r;
    ++e.vt.var_generation;
    e.vt.cells = c;
    e.vt.blocks = b;
    e.vt.heads = h;
    e.vt.heap = heap;
    e.vt.record_count = records;
    e.vt.cell_count = sizes.value_cells;
    e.vt.block_count = blocks;
    e.vt.heap_size = heap_size;
    e.vt.text_slots = sizes.text_slots;

    for (uint32_t k = 0; k < BUCKETS; ++k) set_head(e, k, NONE);
    for (uint32_t k = 0; k < records; ++k) {
        std::memset(&rec(e, int32_t(k)), 0, sizeof(var_record));
        rec(e, int32_t(k)).slot = NONE;
        rec(e, int32_t(k)).next = k + 1 < records ? int32_t(k + 1) : NONE;
    }
    e.vt.free_record = records ? 0 : NONE;
    for (uint32_t k = 0; k < e.vt.cell_count; ++k) wr16(e, cell_addr(e, int32_t(k)), k + 1 < e.vt.cell_count ? uint16_t(k + 1) : CELL_END);
    e.vt.free_cell = e.vt.cell_count ? 0 : NONE;
    blk(e, 0) = {0, uint16_t(heap_size / 2), NONE, NONE, NONE};
    e.vt.block_head = e.vt.block_tail = 0;
    for (uint32_t k = 1; k < blocks; ++k) blk(e, int32_t(k)) = {0, 0, NONE, k + 1 < blocks ? int32_t(k + 1) : NONE, NONE};
    e.vt.spare_head = blocks > 1 ? 1 : NONE;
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

int find_var(values_layer& e, const char* name) {
    found_at where;
    return lookup(e, name, where);
}

vref get_var(values_layer& e, const char* name) {
    const int r = find_var(e, name);
    if (r >= 0) return rec(e, r).value;
    switch (r) {
        case VAR_ABSENT: return 0;
        case VAR_TIME: machine::wr32(e, e.constants.time_holder, uint32_t(formats::current_time(e))); return e.constants.time_holder;
        case VAR_DATE: machine::wr32(e, e.constants.date_holder, uint32_t(formats::current_date(e))); return e.constants.date_holder;
        case VAR_PI: return e.constants.pi;
        case VAR_ERROR: machine::wr32(e, e.constants.error_holder, e.errors.last_error); return e.constants.error_holder;
        default: machine::wr32(e, e.constants.rccode_holder, 1); return e.constants.rccode_holder;
    }
}

int assign_to_record(values_layer& e, int32_t r, vref value) {
    const uint16_t s = type_of(e, value);
    check_type_code(e, s);
    const uint8_t* data = at(e, is_text_type(s) ? value + 2 : value);
    // s is a data type here, so its storage size is known.
    const uint16_t n = is_text_type(s) ? text_length(e, value) : uint16_t(STORAGE_SIZE[s] - 2);
    const uint16_t c = existing_type(e, r);
    if (is_text_type(s) && is_text_type(c)) {
        // Only a text stored into a text moves heap blocks while its source
        // is read (restore_text copies it first). Assignment kind 1, without
        // the fixed-data preparation.
        restore_text(e, r, reinterpret_cast<const char*>(data), n, c);
        return 1;
    }
    return assign_existing(e, r, c, data, n, s);
}

int set_var(values_layer& e, uint16_t t, const char* name, const uint8_t* data, uint16_t n, uint16_t s) {
    check_type_code(e, s);
    if (t) check_type_code(e, t);
    if (uint8_t(name[0]) == 0xFF) {
        run::set_error_code(e, ERR_NULL_NAME);
        return 0;
    }
    if (t) {
        data = nullptr;  // a declare ignores the data
        n = 0;
    } else if (!data) {
        data = NULL_DATA;  // no data: the null of the source type
        n = is_text_type(s) ? 0 : 8;
    } else if (in_heap(e, data)) {
        std::memcpy(e.vt.scratch, data, n);
        data = e.vt.scratch;
    }

    found_at where;
    const int r = lookup(e, name, where);
    if (r < VAR_ABSENT) return 0;  // system variables are not assigned
    if (r >= 0) {
        const uint16_t c = existing_type(e, r);
        return t ? declare_existing(e, r, c, t) : assign_existing(e, r, c, data, n, s);
    }

    int32_t created;
    if (t) {
        created = is_text_type(t) ? store_text(e, NONE, NULL_CHARS, 4, t) : store_fixed(e, NONE, NULL_DATA, t);
    } else if (is_text_type(s)) {
        created = store_text(e, NONE, reinterpret_cast<const char*>(data), n, s);
    } else {
        uint8_t d8[8] = {};
        std::memcpy(d8, data, n < 8 ? n : 8);
        created = store_fixed(e, NONE, d8, s);
    }
    append_to_chain(e, created, name);
    return 1;
}

void delete_var(values_layer& e, const char* name) {
    found_at where;
    const int r = lookup(e, name, where);
    if (r == VAR_ERROR) {
        e.current.error_var_active = 0;
        return;
    }
    if (r < 0) return;
    if (valid_record(e, where.prev)) rec(e, where.prev).next = rec(e, r).next;
    else set_head(e, where.bucket, rec(e, r).next);
    free_storage(e, r);
    give_record(e, r);
}

void define_arg_var(values_layer& e, int& counter, vref value) {
    if (counter < 0 || counter >= 10) return;
    const char alias[3] = {'%', char('0' + counter), 0};
    ++counter;
    char name[16];
    alias_name(e, alias, name, sizeof name);
    delete_var(e, name);
    const uint16_t t = type_of(e, value);
    if (is_text_type(t)) set_var(e, 0, name, at(e, value + 2), text_length(e, value), t);
    else set_var(e, 0, name, at(e, value), is_data_type(t) ? value_data_length(e, value) : 0, t);
}

void define_var_from_text(values_layer& e, const char* name, const char* chars, uint16_t n) {
    uint8_t datum[8];
    const uint16_t t = formats::guess_value_type(e, chars, n, datum);
    if (t == TEXT) set_var(e, 0, name, reinterpret_cast<const uint8_t*>(chars), n, TEXT);
    else set_var(e, 0, name, datum, 8, t);
}


int32_t plain_record(values_layer& e, const char* name) {
    if (name[0] == '#' || uint8_t(name[0]) == 0xFF) return NONE;
    const auto& st = e.current;
    if (st.error_var_active && name_equal(name, st.error_var_name)) return NONE;
    const int32_t r = find_record(e, name).index;
    if (r != NONE || !is_alias(name)) return r;
    char full[16];
    alias_name(e, name, full, sizeof full);
    if (st.error_var_active && name_equal(full, st.error_var_name)) return NONE;
    return find_record(e, full).index;
}


int text_vars_used(values_layer& e) { return int(e.vt.text_used); }

int heap_layout(values_layer& e, heap_block_info* out, int max) {
    int count = 0;
    for (int32_t b = e.vt.block_head; valid_block(e, b) && uint32_t(count) <= e.vt.block_count; b = blk(e, b).next, ++count)
        if (count < max) out[count] = {block_offset(e, b), block_size(e, b), blk(e, b).owner};
    return count;
}

uint32_t heap_compactions(values_layer& e) { return e.vt.compactions; }

}  // namespace revive::values
