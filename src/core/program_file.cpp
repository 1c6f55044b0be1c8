#include "core/program_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/memory.h"
#include "platform/files.h"

namespace revive::run {

using machine::get16;
using machine::get32;
using machine::put16;
using machine::put32;

std::string companion_path(const std::string& program_path, const char* extension) {
    size_t dot = program_path.rfind('.');
    if (dot != std::string::npos && program_path.find_first_of("/\\", dot) == std::string::npos)
        return program_path.substr(0, dot) + extension;
    return program_path + extension;
}

namespace {

// A file that cannot be read (or an executable without one application in
// it), and a plain file whose bytes are not a program file's: plain words
// first, the detail after.
std::string fault(const std::string& path, const std::string& what) { return "revive: " + path + ": " + what; }
std::string not_program(const std::string& path, const std::string& what) {
    return "revive: not a program file: " + path + ": " + what;
}

// A record's name for messages: printable, never past the 13-byte field.
std::string shown_name(const module_entry& r) {
    std::string s;
    for (int i = 0; i < DIR_NAME_BYTES && r.name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(r.name[i]);
        s += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    }
    return s;
}

std::string record_label(size_t i, const module_entry& r) {
    std::string s = "record " + std::to_string(i);
    if (r.name[0]) s += " (" + shown_name(r) + ")";
    return s;
}

// Decodes the header and the records up to the end record. Strict decoding
// stops at the first fault of the file's own layout; lenient decoding keeps
// what it can read (for listings of broken files).
bool decode(const std::string& path, const uint8_t* bytes, size_t size, program_file& out, std::string& error,
            bool strict) {
    out = program_file{};
    if (size < APP_HEADER_SIZE) {
        error = not_program(path, "too short for the application header (" + std::to_string(size) + " of " +
                                std::to_string(APP_HEADER_SIZE) + " bytes)");
        return false;
    }
    app_header& h = out.header;
    std::memcpy(h.program_name, bytes, PROGRAM_NAME_BYTES);
    h.program_name[PROGRAM_NAME_BYTES] = 0;
    h.code_file_flags = bytes[14];
    h.text_copy_flag = bytes[15];
    h.value_cells = get16(bytes + 16);
    h.text_slots = get16(bytes + 18);
    h.text_heap_size = get16(bytes + 20);
    h.temp_area_size = get16(bytes + 22);
    h.memory_reserve = get32(bytes + 24);
    h.largest_module_length = get16(bytes + 28);
    h.main_module_length = get16(bytes + 30);
    std::memcpy(h.reserved, bytes + 32, 8);
    for (int i = 0; i < DIRECTORY_HASH_SIZE; ++i) out.directory_hash[i] = get16(bytes + 40 + 2 * i);

    // Records up to and including the end record. Indices are 16-bit and
    // 0xFFFF means "none", so a directory holds at most 65,535 records.
    size_t pos = APP_HEADER_SIZE;
    for (;;) {
        size_t index = out.records.size();
        if (index == NO_RECORD) {
            error = not_program(path, "the directory has no end record within 65535 records");
            return false;
        }
        if (size - pos < DIR_RECORD_SIZE) {
            error = not_program(path, "too short: the directory breaks off at byte " + std::to_string(size) +
                                    ", before its end record");
            return false;
        }
        const uint8_t* p = bytes + pos;
        module_entry r;
        r.kind = p[0];
        std::memcpy(r.name, p + 1, DIR_NAME_BYTES);
        r.name[DIR_NAME_BYTES] = 0;
        r.code_offset = get32(p + 14);
        r.code_length = get16(p + 18);
        r.next = get16(p + 20);
        pos += DIR_RECORD_SIZE;
        if (strict && r.kind != KIND_END && r.kind != KIND_FILE && r.kind != KIND_PROCEDURE &&
            r.kind != KIND_MEMBER_8 && r.kind != KIND_MEMBER_16) {
            error = not_program(path, "record " + std::to_string(index) + " has kind " + std::to_string(r.kind) +
                                    " (not 0, 1, 2, 8 or 16)");
            return false;
        }
        // The end record's other fields are never read.
        if (strict && r.kind != KIND_END && std::memchr(p + 1, 0, DIR_NAME_BYTES) == nullptr) {
            error = not_program(path, "the name of record " + std::to_string(index) + " has no terminator");
            return false;
        }
        out.records.push_back(r);
        if (r.kind == KIND_END) break;
    }
    if (!h.has_code_file()) {
        // No code file: the image follows at the first multiple of 16.
        size_t image_start = (pos + 15) & ~size_t(15);
        if (image_start < size) out.code_image.assign(bytes + image_start, bytes + size);
    }
    return true;
}

}  // namespace

void decode_program_file(const uint8_t* bytes, size_t size, program_file& out) {
    std::string ignored;
    decode("", bytes, size, out, ignored, false);
}

namespace {

// Every index a lookup can reach must lie inside the directory, and every
// chain must end: a walk longer than the directory has revisited a record.
bool check_chains(const std::string& path, const program_file& pf, std::string& error) {
    const size_t count = pf.records.size();
    const std::string of_dir = ", outside the directory of " + std::to_string(count) + " records";
    for (int hv = 0; hv < DIRECTORY_HASH_SIZE; ++hv) {
        uint16_t i = pf.directory_hash[hv];
        if (i != NO_RECORD && i >= count) {
            error = not_program(path, "hash head " + std::to_string(hv) + " is " + std::to_string(i) + of_dir);
            return false;
        }
        size_t steps = 0;
        while (i != NO_RECORD) {
            if (++steps > count) {
                error = not_program(path, "hash chain " + std::to_string(hv) + " loops");
                return false;
            }
            uint16_t next = pf.records[i].next;
            if (next != NO_RECORD && next >= count) {
                error = not_program(path, "hash chain " + std::to_string(hv) + ": " + record_label(i, pf.records[i]) +
                                        " points to " + std::to_string(next) + of_dir);
                return false;
            }
            i = next;
        }
    }
    return true;
}

// The code that start-up and module calls will load must be loadable.
bool check_code(const std::string& path, const program_file& pf, std::string& error) {
    const app_header& h = pf.header;
    const size_t count = pf.records.size();
    if (h.has_code_file()) {
        // The module arena is sized from the largest module length; code
        // longer than that might not fit where it is loaded.
        if (h.main_module_length > h.largest_module_length) {
            error = not_program(path, "the main module length " + std::to_string(h.main_module_length) +
                                    " exceeds the largest module length " +
                                    std::to_string(h.largest_module_length));
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const module_entry& r = pf.records[i];
            if ((r.kind == KIND_FILE || r.kind == KIND_PROCEDURE) && r.code_length > h.largest_module_length) {
                error = not_program(path, record_label(i, r) + " has code length " + std::to_string(r.code_length) +
                                        ", more than the largest module length " +
                                        std::to_string(h.largest_module_length));
                return false;
            }
        }
        return true;
    }

    const uint64_t image_size = pf.code_image.size();
    const std::string in_image = " lies outside the code image of " + std::to_string(image_size) + " bytes";
    if (h.main_module_length > image_size) {
        error = not_program(path, "the main module (length " + std::to_string(h.main_module_length) + ")" + in_image);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const module_entry& r = pf.records[i];
        if ((r.kind == KIND_FILE || r.kind == KIND_PROCEDURE) &&
            uint64_t(r.code_offset) + r.code_length > image_size) {
            error = not_program(path, "the code of " + record_label(i, r) + " (offset " + std::to_string(r.code_offset) +
                                    ", length " + std::to_string(r.code_length) + ")" + in_image);
            return false;
        }
    }
    return true;
}

bool parse_plain(const std::string& path, const uint8_t* bytes, size_t size, program_file& out, std::string& error) {
    return decode(path, bytes, size, out, error, true) && check_chains(path, out, error) &&
           check_code(path, out, error);
}

// ---- Finding the header and directory inside an executable ----------------
//
// The application's executable carries the header and directory somewhere in
// its image, among code and data. Every offset is tried; what is taken for a
// directory must have the whole shape a compiler writes, which noise does not
// have by chance: the header's fixed fields, hash heads that lead only to file
// records whose names hash to them, every named file chained, records of the
// known kinds with terminated upper-case names, paragraph-aligned code within
// the end of the code, and the closing pair of records.

// Bound on records examined over one search. A directory's header cannot
// lie on the record grid of another directory's records (its reserved bytes
// would end them), so walks on one 22-byte grid barely overlap and a search
// looks at each record position about once per grid: under 17 million for
// the largest file. The bound is a guard on that reasoning.
constexpr size_t SEARCH_RECORD_BUDGET = size_t(1) << 25;
constexpr size_t SMALLEST_DIRECTORY = APP_HEADER_SIZE + 3 * DIR_RECORD_SIZE;  // a file, closing, end

bool name_byte(uint8_t c) { return c > 0x20 && c < 0x7F && !(c >= 'a' && c <= 'z'); }

enum class shape { bad, named, closing, end };

shape record_shape(const uint8_t* p) {
    const uint8_t kind = p[0];
    if (kind == KIND_END) return shape::end;
    if (kind != KIND_FILE && kind != KIND_PROCEDURE && kind != KIND_MEMBER_8 && kind != KIND_MEMBER_16)
        return shape::bad;
    int n = 0;
    for (; n < DIR_NAME_BYTES && p[1 + n]; ++n)
        if (!name_byte(p[1 + n])) return shape::bad;
    if (n == DIR_NAME_BYTES) return shape::bad;  // no terminator
    if (n == 0) return kind == KIND_FILE ? shape::closing : shape::bad;
    return shape::named;
}

// The header at `h` (with `room` bytes from it to the end of the file): a
// zero-padded printable program name, zero reserved bytes, a file record
// first, and at least one hash head, each leading to a file record.
bool header_shape(const uint8_t* h, size_t room) {
    if (h[APP_HEADER_SIZE] != KIND_FILE) return false;
    for (int i = 32; i < 40; ++i)
        if (h[i]) return false;
    int i = 0;
    for (; i < PROGRAM_NAME_BYTES && h[i]; ++i)
        if (h[i] < 0x20 || h[i] > 0x7E) return false;
    for (; i < PROGRAM_NAME_BYTES; ++i)
        if (h[i]) return false;
    const size_t fitting = (room - APP_HEADER_SIZE) / DIR_RECORD_SIZE;
    bool any = false;
    for (int hv = 0; hv < DIRECTORY_HASH_SIZE; ++hv) {
        uint16_t head = get16(h + 40 + 2 * hv);
        if (head == NO_RECORD) continue;
        if (head >= fitting || h[APP_HEADER_SIZE + size_t(head) * DIR_RECORD_SIZE] != KIND_FILE) return false;
        any = true;
    }
    return any;
}

// Walks the records from the header at `h`: named records, then the closing
// file record, then the end record. Returns the directory's length in bytes
// (header included), or 0. Every record looked at is charged to `budget`.
size_t directory_shape(const uint8_t* h, size_t room, size_t& budget) {
    size_t pos = APP_HEADER_SIZE;
    for (size_t n = 0; n + 1 < NO_RECORD; ++n, pos += DIR_RECORD_SIZE) {
        if (room - pos < DIR_RECORD_SIZE || budget == 0) return 0;
        --budget;
        switch (record_shape(h + pos)) {
            case shape::named: continue;
            case shape::closing:
                if (n == 0 || room - pos < 2 * DIR_RECORD_SIZE || h[pos + DIR_RECORD_SIZE] != KIND_END) return 0;
                return pos + 2 * DIR_RECORD_SIZE;
            default: return 0;
        }
    }
    return 0;
}

// The structure of a decoded directory beyond what a plain file must meet.
bool directory_structure(const program_file& pf) {
    const size_t count = pf.records.size();  // at least 3, ends closing + end
    const module_entry& closing = pf.records[count - 2];
    const uint64_t code_end = closing.code_offset;
    if (closing.code_length != 0 || code_end % 16 != 0) return false;
    if (pf.header.main_module_length % 16 != 0 || pf.header.main_module_length > code_end) return false;
    size_t named_files = 0;
    for (size_t i = 0; i + 2 < count; ++i) {
        const module_entry& r = pf.records[i];
        if (r.kind != KIND_FILE && r.kind != KIND_PROCEDURE) continue;
        named_files += r.kind == KIND_FILE;
        if (r.code_offset % 16 != 0 || r.code_length % 16 != 0 || uint64_t(r.code_offset) + r.code_length > code_end)
            return false;
    }
    // Chains hold file records of their own hash value only, so a record
    // lies on one chain at most and each chain is walked once.
    std::vector<bool> chained(count, false);
    size_t named_chained = 0;
    for (int hv = 0; hv < DIRECTORY_HASH_SIZE; ++hv) {
        for (uint16_t i = pf.directory_hash[hv]; i != NO_RECORD; i = pf.records[i].next) {
            if (i >= count || chained[i]) return false;
            const module_entry& r = pf.records[i];
            if (r.kind != KIND_FILE || name_hash(r.name) != hv) return false;
            chained[i] = true;
            named_chained += r.name[0] != 0;  // the closing record may sit on chain 0
        }
    }
    return named_chained == named_files;
}

struct search_result {
    size_t found = 0;
    size_t offsets[4] = {};
    bool exhausted = false;
};

// Tries every offset of an executable for a directory. The first candidate is
// decoded into `out`.
search_result search_executable(const uint8_t* bytes, size_t size, program_file& out) {
    search_result result;
    size_t budget = SEARCH_RECORD_BUDGET;
    std::string ignored;
    program_file candidate;
    for (size_t o = 0; size >= SMALLEST_DIRECTORY && o <= size - SMALLEST_DIRECTORY; ++o) {
        const uint8_t* h = bytes + o;
        const size_t room = size - o;
        if (!header_shape(h, room)) continue;
        const size_t length = directory_shape(h, room, budget);
        if (budget == 0) {
            result.exhausted = true;
            return result;
        }
        if (length == 0) continue;
        // At offset 0 the file is a plain program file, whose code may follow
        // the directory; elsewhere the directory ends where its records end.
        if (o == 0 ? !parse_plain("", h, room, candidate, ignored)
                   : !(decode("", h, length, candidate, ignored, true) && check_chains("", candidate, ignored)))
            continue;
        if (!directory_structure(candidate)) continue;
        if (o != 0 && candidate.header.has_code_file() && !check_code("", candidate, ignored)) continue;
        if (result.found < std::size(result.offsets)) result.offsets[result.found] = o;
        if (result.found++ == 0) {
            out = std::move(candidate);
            out.directory_offset = uint32_t(o);
        }
    }
    return result;
}

bool parse_executable(const std::string& path, const uint8_t* bytes, size_t size, program_file& out,
                      std::string& error) {
    search_result r = search_executable(bytes, size, out);
    if (r.exhausted) {
        error = fault(path, "the executable holds too many directory-like structures to search");
        return false;
    }
    if (r.found == 0) {
        error = fault(path, "no application directory found in the executable");
        return false;
    }
    if (r.found > 1) {
        std::string where;
        const size_t shown = std::min(r.found, std::size(r.offsets));
        for (size_t i = 0; i < shown; ++i) where += (i ? ", " : "") + std::to_string(r.offsets[i]);
        if (r.found > shown) where += ", ...";
        error = fault(path, std::to_string(r.found) +
                                " candidate application directories found in the executable (at offsets " + where +
                                "); cannot choose");
        return false;
    }
    if (out.directory_offset != 0 && !out.header.has_code_file()) {
        error = fault(path, "the application directory at offset " + std::to_string(out.directory_offset) +
                                " of the executable says the code is built in; only a separate code file can be "
                                "used with an executable");
        return false;
    }
    return true;
}

}  // namespace

bool parse_program_file(const std::string& path, const uint8_t* bytes, size_t size, program_file& out,
                        std::string& error) {
    if (size >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return parse_executable(path, bytes, size, out, error);
    return parse_plain(path, bytes, size, out, error);
}

bool load_program_file(const std::string& path, program_file& out, std::string& error) {
    // Only a regular file is read, so nothing here can block.
    std::vector<uint8_t> bytes;
    std::string reason;
    if (platform::read_input(path, platform::input_kind::regular_only, PROGRAM_FILE_MAX, 0, bytes, reason) !=
        platform::read_status::ok) {
        error = fault(path, reason);
        return false;
    }
    return parse_program_file(path, bytes.data(), bytes.size(), out, error);
}

std::vector<uint8_t> program_file_bytes(const program_file& pf) {
    const app_header& h = pf.header;
    std::vector<uint8_t> b(APP_HEADER_SIZE + DIR_RECORD_SIZE * pf.records.size(), 0);
    std::memcpy(b.data(), h.program_name, PROGRAM_NAME_BYTES);
    b[14] = h.code_file_flags;
    b[15] = h.text_copy_flag;
    put16(&b[16], h.value_cells);
    put16(&b[18], h.text_slots);
    put16(&b[20], h.text_heap_size);
    put16(&b[22], h.temp_area_size);
    put32(&b[24], h.memory_reserve);
    put16(&b[28], h.largest_module_length);
    put16(&b[30], h.main_module_length);
    std::memcpy(&b[32], h.reserved, 8);
    for (int i = 0; i < DIRECTORY_HASH_SIZE; ++i) put16(&b[40 + 2 * i], pf.directory_hash[i]);
    size_t pos = APP_HEADER_SIZE;
    for (const module_entry& r : pf.records) {
        b[pos] = r.kind;
        std::memcpy(&b[pos + 1], r.name, DIR_NAME_BYTES);
        put32(&b[pos + 14], r.code_offset);
        put16(&b[pos + 18], r.code_length);
        put16(&b[pos + 20], r.next);
        pos += DIR_RECORD_SIZE;
    }
    if (!h.has_code_file()) {
        b.resize((b.size() + 15) & ~size_t(15), 0);
        b.insert(b.end(), pf.code_image.begin(), pf.code_image.end());
    }
    return b;
}

bool write_program_file(const std::string& path, const program_file& pf, std::string& error) {
    std::vector<uint8_t> b = program_file_bytes(pf);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) error = path + ": cannot write: " + std::strerror(errno);
    return ok;
}

}  // namespace revive::run
