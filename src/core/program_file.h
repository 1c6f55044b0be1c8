// The program file: the application header and the module directory, laid
// out from offset 0 of the file up to and including the end record (kind 0).
// When the application has no code file, the code image follows at the first
// multiple of 16 after the end record, and directory code offsets point into
// it. The loader refuses a file that the engine could not run safely, with one
// line naming the file and the fault.
//
// A file that begins with "MZ" is an executable that carries the header and
// directory somewhere inside it: the loader searches it for them and uses
// what it finds when exactly one place has their whole structure (with a code
// file; code built into an executable cannot be located).
#pragma once
#include "core/layers.h"
#include <cstdint>
#include <string>
#include <vector>

namespace revive::run {

inline constexpr uint32_t APP_HEADER_SIZE = 168;  // header with the hash table
inline constexpr uint32_t DIR_RECORD_SIZE = 22;
inline constexpr int DIRECTORY_HASH_SIZE = 64;
inline constexpr uint16_t NO_RECORD = 0xFFFF;     // end of a hash chain
inline constexpr int DIR_NAME_BYTES = 13;         // name field, terminator included
inline constexpr int PROGRAM_NAME_BYTES = 14;
// Largest program file the loader reads; an embedded code image beyond this
// could not be placed in machine memory anyway.
inline constexpr uint32_t PROGRAM_FILE_MAX = 16u << 20;
// Bytes of a code file that are read; module code a directory places beyond
// them is code the file does not hold (fatal error 4 when it is entered).
inline constexpr uint32_t CODE_FILE_MAX = 16u << 20;

// Directory record kinds.
inline constexpr uint8_t KIND_END = 0;
inline constexpr uint8_t KIND_FILE = 1;
inline constexpr uint8_t KIND_PROCEDURE = 2;
inline constexpr uint8_t KIND_MEMBER_8 = 8;
inline constexpr uint8_t KIND_MEMBER_16 = 16;

// The application header (offsets 0..39; the hash table at 40 is kept in
// program_file::directory_hash).
struct app_header {
    char program_name[PROGRAM_NAME_BYTES + 1] = {};  // zero-padded, always terminated here
    uint8_t code_file_flags = 0x81;  // low 7 bits non-zero: there is a code file
    uint8_t text_copy_flag = 0;
    uint16_t value_cells = 128;
    uint16_t text_slots = 128;
    uint16_t text_heap_size = 3000;
    uint16_t temp_area_size = 4000;
    uint32_t memory_reserve = 0;
    uint16_t largest_module_length = 0;
    uint16_t main_module_length = 0;
    uint8_t reserved[8] = {};

    bool has_code_file() const { return (code_file_flags & 0x7F) != 0; }
};

// One 22-byte directory record. `name` holds the 13 bytes of the file's name
// field; name[13] is always 0, so a valid record's name is a C string.
struct module_entry {
    uint8_t kind = KIND_END;
    char name[DIR_NAME_BYTES + 1] = {};
    uint32_t code_offset = 0;
    uint16_t code_length = 0;
    uint16_t next = NO_RECORD;
};
using dir_record = module_entry;

struct program_file {
    app_header header;
    uint16_t directory_hash[DIRECTORY_HASH_SIZE];
    std::vector<module_entry> records;  // up to and including the end record
    std::vector<uint8_t> code_image;    // only when there is no code file
    uint32_t directory_offset = 0;      // where the header starts in the file (inside an executable)

    program_file() {
        for (auto& h : directory_hash) h = NO_RECORD;
    }
};

// Hash of a directory name: the byte sum AND 0x3F.
inline uint16_t name_hash(const char* name) {
    uint16_t sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) sum = uint16_t(sum + *p);
    return sum & 0x3F;
}

// The companion file of a program: its extension (the last "." with no "/"
// or "\" after it) replaced by `extension` (".MSG", ".OVL"), or `extension`
// appended when the path has none.
std::string companion_path(const std::string& program_path, const char* extension);

// Reads and validates a program file. On failure `error` is one line of the
// form "revive: PATH: fault" and `out` is unspecified.
bool load_program_file(const std::string& path, program_file& out, std::string& error);

// Validates the bytes of a program file, or searches an executable ("MZ")
// for one (`path` only names it in the error).
bool parse_program_file(const std::string& path, const uint8_t* bytes, size_t size, program_file& out,
                        std::string& error);

// Decodes whatever can be read, refusing nothing: the header (when the file
// holds one) and the records up to the end record or the end of the bytes.
// For listings of files that the loader refuses.
void decode_program_file(const uint8_t* bytes, size_t size, program_file& out);

// Serialises exactly what `pf` holds: the header, the records as given (the
// caller adds the end record) and, when the header says there is no code file,
// the code image at the first multiple of 16 after the records.
std::vector<uint8_t> program_file_bytes(const program_file& pf);
bool write_program_file(const std::string& path, const program_file& pf, std::string& error);

}  // namespace revive::run
