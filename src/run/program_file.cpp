/*
 * Converts program files between their byte layout and program_file, and refuses those whose
 * directory could lead a lookup or a code load out of bounds. Loading reads the whole file into
 * memory, decodes header, hash heads and records in strict mode, then checks the hash chains and
 * code extents. A lenient path runs the same decoder without those later checks, so its result
 * must not be used for running. Writing lays the fields out at the same offsets the decoder reads,
 * so a change to one side needs the same change in the other.
 */
#include "run/program_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/memory.h"

namespace revive::run {

using machine::get16;
using machine::get32;
using machine::put16;
using machine::put32;

std::string companion_path(const std::string& program_path, const char* extension) {
    size_t dot = program_path.rfind('.');
    // A dot counts as the start of an extension only if no path separator follows it. With ".MSG",
    // "app.exe" gives "app.MSG", but "dir.v2/app" gives "dir.v2/app.MSG".
    if (dot != std::string::npos && program_path.find_first_of("/\\", dot) == std::string::npos)
        return program_path.substr(0, dot) + extension;
    return program_path + extension;
}

namespace {

std::string fault(const std::string& path, const std::string& what) { return "revive: " + path + ": " + what; }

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
    // Clears whatever out held before, so a failed decode leaves only fields read from these
    // bytes.
    out = program_file{};
    if (size < APP_HEADER_SIZE) {
        error = fault(path, "too short for the application header (" + std::to_string(size) + " of " +
                                std::to_string(APP_HEADER_SIZE) + " bytes)");
        return false;
    }
    app_header& h = out.header;
    std::memcpy(h.program_name, bytes, PROGRAM_NAME_BYTES);
    // The extra byte past the stored field ends the name even when the file fills the field
    // completely.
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
            error = fault(path, "the directory has no end record within 65535 records");
            return false;
        }
        // The subtraction cannot wrap: pos starts at the header size, already checked against
        // size, and moves on only after a whole record is known to fit.
        if (size - pos < DIR_RECORD_SIZE) {
            error = fault(path, "too short: the directory breaks off at byte " + std::to_string(size) +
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
            error = fault(path, "record " + std::to_string(index) + " has kind " + std::to_string(r.kind) +
                                    " (not 0, 1, 2, 8 or 16)");
            return false;
        }
        // The end record's other fields are never read.
        if (strict && r.kind != KIND_END && std::memchr(p + 1, 0, DIR_NAME_BYTES) == nullptr) {
            error = fault(path, "the name of record " + std::to_string(index) + " has no terminator");
            return false;
        }
        out.records.push_back(r);
        // The end record is itself kept in the list, so the record count includes it and the
        // writer needs no special step to put it back.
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
    // The result and the error text are dropped on purpose. On a broken file, out keeps the header
    // and the records read before the fault; if even the header is too short, it stays at its
    // defaults.
    decode("", bytes, size, out, ignored, false);
}

bool parse_program_file(const std::string& path, const uint8_t* bytes, size_t size, program_file& out,
                        std::string& error) {
    // From here on out is already filled, so after a false result it may hold a directory that
    // failed a check; use it only when true is returned.
    if (!decode(path, bytes, size, out, error, true)) return false;
    const app_header& h = out.header;
    const size_t count = out.records.size();
    const std::string of_dir = ", outside the directory of " + std::to_string(count) + " records";

    // Every index a lookup can reach must lie inside the directory, and every
    // chain must end: a walk longer than the directory has revisited a record.
    for (int hv = 0; hv < DIRECTORY_HASH_SIZE; ++hv) {
        uint16_t i = out.directory_hash[hv];
        if (i != NO_RECORD && i >= count) {
            error = fault(path, "hash head " + std::to_string(hv) + " is " + std::to_string(i) + of_dir);
            return false;
        }
        size_t steps = 0;
        while (i != NO_RECORD) {
            // With 3 records a chain can take at most 3 steps without repeating, so a fourth step
            // proves a loop.
            if (++steps > count) {
                error = fault(path, "hash chain " + std::to_string(hv) + " loops");
                return false;
            }
            uint16_t next = out.records[i].next;
            // Checked before i moves on, because the next round indexes records with it; the head
            // was checked the same way above.
            if (next != NO_RECORD && next >= count) {
                error = fault(path, "hash chain " + std::to_string(hv) + ": " + record_label(i, out.records[i]) +
                                        " points to " + std::to_string(next) + of_dir);
                return false;
            }
            i = next;
        }
    }

    if (h.has_code_file()) {
        // The module arena is sized from the largest module length; code
        // longer than that might not fit where it is loaded.
        if (h.main_module_length > h.largest_module_length) {
            error = fault(path, "the main module length " + std::to_string(h.main_module_length) +
                                    " exceeds the largest module length " +
                                    std::to_string(h.largest_module_length));
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const module_entry& r = out.records[i];
            // Only lengths are compared here, as the code file is not open yet; offsets into it
            // are not checked. Records of the other kinds are passed over.
            if ((r.kind == KIND_FILE || r.kind == KIND_PROCEDURE) && r.code_length > h.largest_module_length) {
                error = fault(path, record_label(i, r) + " has code length " + std::to_string(r.code_length) +
                                        ", more than the largest module length " +
                                        std::to_string(h.largest_module_length));
                return false;
            }
        }
        return true;
    }

    const uint64_t image_size = out.code_image.size();
    const std::string in_image = " lies outside the code image of " + std::to_string(image_size) + " bytes";
    // The main module occupies the start of the image, so its length alone is enough for the
    // check.
    if (h.main_module_length > image_size) {
        error = fault(path, "the main module (length " + std::to_string(h.main_module_length) + ")" + in_image);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const module_entry& r = out.records[i];
        // The sum is taken in 64 bits, since a 32-bit one could wrap: offset 0xFFFFFFF0 plus
        // length 0x20 would become 0x10 and seem to fit.
        if ((r.kind == KIND_FILE || r.kind == KIND_PROCEDURE) &&
            uint64_t(r.code_offset) + r.code_length > image_size) {
            error = fault(path, "the code of " + record_label(i, r) + " (offset " + std::to_string(r.code_offset) +
                                    ", length " + std::to_string(r.code_length) + ")" + in_image);
            return false;
        }
    }
    return true;
}

bool load_program_file(const std::string& path, program_file& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = fault(path, std::string("cannot open: ") + std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, f);
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Checked after each chunk, so an endless or huge input is given up at most one chunk past
        // the limit instead of filling memory.
        if (bytes.size() > PROGRAM_FILE_MAX) {
            std::fclose(f);
            error = fault(path, "larger than " + std::to_string(PROGRAM_FILE_MAX >> 20) + " MiB");
            return false;
        }
        // A short read means either the end of the file or an error; ferror below tells them
        // apart.
        if (n < sizeof chunk) break;
    }
    bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    int err = errno;
    std::fclose(f);
    if (failed) {
        error = fault(path, std::string("cannot read: ") + std::strerror(err));
        return false;
    }
    return parse_program_file(path, bytes.data(), bytes.size(), out, error);
}

std::vector<uint8_t> program_file_bytes(const program_file& pf) {
    const app_header& h = pf.header;
    // Everything starts as zero, so any byte of the header or a record that is not set below is
    // written as zero.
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
        // Pads with zeros to the multiple of 16 where decode looks for the image. The padding is
        // added even when the image is empty.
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
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, because buffered data may reach the disk only at this point.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) error = path + ": cannot write: " + std::strerror(errno);
    return ok;
}

}  // namespace revive::run
