// The variable table: global named variables (8 significant characters,
// letter case ignored) in fixed cells and a compacting text heap, plus the
// reserved names whose values the system supplies.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/value.h"
#include "core/layers.h"

namespace revive::values {

// Reserved lookup results.
inline constexpr int VAR_ABSENT = -1;
inline constexpr int VAR_TIME = -2, VAR_DATE = -3, VAR_PI = -4, VAR_ERROR = -5, VAR_RCCODE = -6;

// Characters of a name that take part in comparisons.
inline constexpr int NAME_SIGNIFICANT = 8;

struct var_table_sizes {
    uint16_t value_cells;  // MAX_FIXED_VARS
    uint16_t text_slots;   // MAX_TEXT_VARS
    uint16_t heap_size;    // header's text heap size (start-up adds 4)
};


// Carves the table from machine memory and builds the initial state.
void var_table_init(values_layer& e, var_table_sizes sizes);

bool name_equal(const char* a, const char* b);
int find_var(values_layer& e, const char* name);
// Value address, or 0 when absent.
vref get_var(values_layer& e, const char* name);
// Forced type t (0 none), data address (machine memory or host), length, source type.
int set_var(values_layer& e, uint16_t t, const char* name, const uint8_t* data, uint16_t n, uint16_t s);
void delete_var(values_layer& e, const char* name);
// Assigns the value to the ordinary variable of record r, as set_var does
// once it has found r; 0 when the value is refused (error code set).
int assign_to_record(values_layer& e, int32_t r, vref value);
void define_arg_var(values_layer& e, int& counter, vref value);
void define_var_from_text(values_layer& e, const char* name, const char* chars, uint16_t n);

// The variable instructions, called by the dispatch loop with the name value
// taken from the operand stack; they return the value to push.
// Selector 0: 0xE9, 1: 0x51, 2: 0x85, 3: 0x66, 4: 0xC2.
vref var_reference(values_layer& e, int selector, vref name);
// Selector 0: 0x55, 1: 0x56, 2: 0xA0, 3: 0xC0, 4: 0xEA.
vref column_reference(values_layer& e, int selector, vref name);
// 0x8B: creates a null variable of the type or changes an existing one's type.
void declare_instruction(values_layer& e, uint8_t type, vref name);
// 0xA9 (and 0x8C): assigns the value; the caller clears the stack and resets temp.
void assign_instruction(values_layer& e, vref name, vref value);

// Fast paths of the variable instructions. The table's generation changes
// whenever a record is created or deleted, so a name resolved to a record
// stays resolved until then.
inline constexpr uint32_t VAR_RECORD_SIZE = 24, VAR_RECORD_VALUE = 12;
template <class E>
inline uint32_t table_generation(E& e) {
    return e.vt.var_generation;
}
template <class E>
inline vref record_value(E& e, int32_t r) {
    return machine::rd32(e, e.vt.var_record_base + uint32_t(r) * VAR_RECORD_SIZE + VAR_RECORD_VALUE);
}
// The record of an ordinary variable (not a reserved name or the error
// variable; a %n alias resolved for the current module level), or -1.
int32_t plain_record(values_layer& e, const char* name);
// Assignment of a value of the variable's own fixed type (kind 2); false
// when the slow road must be taken.
template <class E>
inline bool assign_same_fixed(E& e, int32_t r, vref value) {
    const uint16_t t = type_of(e, value);
    const vref v = record_value(e, r);
    if (t != type_of(e, v) || !is_data_type(t) || is_text_type(t)) return false;
    uint64_t data;
    std::memcpy(&data, machine::at(e, value), 8);
    if (STORAGE_SIZE[t] == 6) data &= 0xFFFFFFFFu;  // a 4-byte datum: the rest of the cell is zero
    std::memcpy(machine::at(e, v), &data, 8);
    return true;
}

// Names pushed from the code resolve to the same record every time: a small
// cache keyed by where the name value lies, checked against its characters,
// the table's generation and (for "%n") the module level.
struct name_cache_entry {
    vref name = 0;
    uint32_t generation = 0;
    uint64_t head = 0;     // the name's type word, length and first 4 characters
    uint32_t tail = 0;     // characters 5 to 8 (bytes after a shorter name too)
    int16_t level = -1;    // module level an alias %n was resolved for; -1 none
    int32_t record = -1;
};

inline constexpr int32_t NO_RECORD_INDEX = -1;

// The table's own state (its regions in machine memory and their use), the
// fast-path caches and the scratch copy of set_var.
struct table_state {
    addr records = 0, cells = 0, blocks = 0, heads = 0, heap = 0;
    uint32_t record_count = 0, cell_count = 0, block_count = 0, heap_size = 0;
    uint32_t text_slots = 0, text_used = 0;
    int32_t block_head = NO_RECORD_INDEX, block_tail = NO_RECORD_INDEX, spare_head = NO_RECORD_INDEX;
    int32_t free_record = NO_RECORD_INDEX, free_cell = NO_RECORD_INDEX;
    uint32_t compactions = 0;
    // The header's text-copy flag: reading a TEXT or NOTE variable pushes a
    // copy in the temporary area instead of the variable's own storage.
    // Start-up sets it after the table is built.
    bool text_copy_flag = false;
    uint32_t var_generation = 1;
    addr var_record_base = 0;
    name_cache_entry name_cache[256];
    // Source data copied out of the heap before set_var moves anything.
    uint8_t scratch[65536];
};

int32_t fill_name_cache(values_layer& e, vref name);
int16_t current_module_level(values_layer& e);

// The record a name value denotes when the name cache knows it, else the
// general road through fill_name_cache (-1: not an ordinary short name).
template <class E>
inline int32_t cached_record(E& e, vref name) {
    const name_cache_entry& c = e.vt.name_cache[(name >> 1) & 255];
    uint64_t head;
    uint32_t tail;
    std::memcpy(&head, machine::at(e, name - 2), 8);
    std::memcpy(&tail, machine::at(e, name + 6), 4);
    if (c.name == name && c.generation == e.vt.var_generation && c.head == head && c.tail == tail &&
        (c.level < 0 || c.level == current_module_level(e)))
        return c.record;
    return fill_name_cache(e, name);
}

// 0xE9 on a name that resolves through the name cache: the value to push,
// or 0 when the general road must be taken. The name is not released (it is
// a constant of the code).
template <class E>
inline vref strict_reference_cached(E& e, vref name) {
    const int32_t r = cached_record(e, name);
    if (r < 0) return 0;
    const vref v = record_value(e, r);
    if (e.vt.text_copy_flag && is_text_type(type_of(e, v))) return 0;
    return v;
}

// Diagnostics for tests.
int text_vars_used(values_layer& e);
struct heap_block_info {
    uint32_t offset, size;
    int32_t owner;  // record index, -1 when free
};
// Copies up to max blocks of the heap's block list, in address order;
// returns the number of blocks in the list.
int heap_layout(values_layer& e, heap_block_info* out, int max);
uint32_t heap_compactions(values_layer& e);

}  // namespace revive::values
