// The module directory, the module arena and module calls.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/code_machine.h"

namespace revive::machine {

inline constexpr int DIR_RECORD_SIZE = 22;
inline constexpr uint8_t KIND_FILE = 1, KIND_PROCEDURE = 2;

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
inline module_directory directory;

struct module_arena {
    uint32_t block = 0;        // machine address of the allocated block
    uint32_t block_bytes = 0;  // arena_size + 32
    uint32_t arena_start = 0;  // paragraph numbers (machine address / 16)
    uint32_t arena_size = 0;
    uint32_t arena_free = 0;
};
inline module_arena arena;
inline uint16_t found_record = 0xFFFF;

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
uint32_t load_module_code(uint32_t offset, uint32_t length, bool marking);
// A new arena, directory or code image: nothing placed or found earlier is
// known to hold any more.
void forget_resident_images();
void call_module(uint8_t b);
void module_return();
// Makes the code that level `from` runs resident again: the nearest level at
// or below it that owns module code is reloaded at its former place when it
// was evicted; otherwise the ring's free pointer returns to behind it.
void make_owner_resident(int from);

}  // namespace revive::machine
