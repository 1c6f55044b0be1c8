// Harness: raw byte code as the main module of a fixed, valid application.
// The directory offers the main file MAIN (the whole image), a second file A
// with a procedure P (the image's second half), a shared procedure MAIN and a
// member record, so that module calls by name find code, evict callers from
// a small arena and reload them. Every input runs twice in the same
// process, with another program of the same length in between, and must end
// the same way both times; a run without translated statements must end the
// same way after the same number of instructions.
//
// Input layout:
//   byte 0   options: bits 0-1 free memory (MEMORY_SIZES), bit 2 code image
//            inside the program file instead of a code file, bits 3-4 key
//            script (KEY_SCRIPTS), bit 5 no message file, bit 6 a temporary
//            area of 256 bytes, bit 7 a variable table of 4 cells, 4 text
//            slots and 64 bytes of text heap
//   the rest the main module's code (padded with zero bytes to paragraphs)
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "core/program_file.h"

namespace revive::fuzz::code {

// Longest image a directory record can describe (16-bit, whole paragraphs).
inline constexpr size_t MAX_IMAGE = 0xFFF0;

inline run::module_entry record(uint8_t kind, const char* name, uint32_t offset, uint32_t length) {
    run::module_entry e;
    e.kind = kind;
    std::strncpy(e.name, name, run::DIR_NAME_BYTES - 1);
    e.code_offset = offset;
    e.code_length = uint16_t(length);
    return e;
}

// The program file for a code image of `length` bytes (a multiple of 16).
inline run::program_file application(uint8_t options, size_t length) {
    run::program_file pf;
    std::strcpy(pf.header.program_name, "FUZZ");
    pf.header.code_file_flags = (options & 4) ? 0x00 : 0x81;
    if (options & 64) pf.header.temp_area_size = 256;
    if (options & 128) {
        pf.header.value_cells = 4;
        pf.header.text_slots = 4;
        pf.header.text_heap_size = 64;
    }
    pf.header.largest_module_length = uint16_t(length);
    pf.header.main_module_length = uint16_t(length);
    // A's code: the second half of the image (the whole of a single paragraph).
    const uint32_t a_at = uint32_t(length / 32 * 16), a_length = uint32_t(length) - a_at;
    pf.records = {
        record(run::KIND_FILE, "MAIN", 0, uint32_t(length)),
        record(run::KIND_PROCEDURE, "MAIN", 0, uint32_t(length)),
        record(run::KIND_MEMBER_8, "M8", 0, uint32_t(length)),
        record(run::KIND_FILE, "A", a_at, a_length),
        record(run::KIND_PROCEDURE, "P", a_at, a_length),
        record(run::KIND_FILE, "", uint32_t(length), 0),
        record(run::KIND_END, "", 0, 0),
    };
    // Hash chains of the file records, in directory order.
    for (size_t i = 0; i < pf.records.size(); ++i) {
        if (pf.records[i].kind != run::KIND_FILE) continue;
        uint16_t h = run::name_hash(pf.records[i].name);
        uint16_t* link = &pf.directory_hash[h];
        while (*link != run::NO_RECORD) link = &pf.records[*link].next;
        *link = uint16_t(i);
    }
    return pf;
}

// A program that shows "S" and returns: push_const, display 1,
// statement_end, return_none, then the TEXT constant "S".
inline constexpr uint8_t SENTINEL[] = {0x65, 0x0A, 0x00, 0xC6, 0x01, 0x53, 0xBF, 0x00,
                                       0x03, 0x00, 0x01, 0x00, 'S', 0x00};

// Writes the application for `image` (a multiple of 16 bytes) to the scratch
// directory; returns the program file's path.
inline std::string write_application(uint8_t options, const std::vector<uint8_t>& image) {
    run::program_file pf = application(options, image.size());
    if (!pf.header.has_code_file()) pf.code_image = image;
    std::vector<uint8_t> bytes = run::program_file_bytes(pf);
    {
        // The directory is valid: the loader must accept it.
        run::program_file check;
        std::string error;
        FUZZ_CHECK(run::parse_program_file("APP.EXE", bytes.data(), bytes.size(), check, error));
    }
    const std::string program = scratch_path("APP.EXE");
    put_file(program, bytes.data(), bytes.size());
    put_file(scratch_path("APP.OVL"), image.data(), image.size(), pf.header.has_code_file());
    static const std::vector<uint8_t> messages = message_file_image(usual_messages());
    put_file(scratch_path("APP.MSG"), messages.data(), messages.size(), !(options & 32));
    return program;
}

inline int one_input(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const int keys = (options >> 3) & 3, memory = options & 3;
    size_t n = std::min(size - 1, MAX_IMAGE);
    size_t length = (n + 15) / 16 * 16;
    if (length == 0) length = 16;
    std::vector<uint8_t> image(length, 0);
    std::memcpy(image.data(), data + 1, n);

    const std::string program = write_application(options, image);
    const int code = run_engine(program, keys, memory, false);
    FUZZ_CHECK(expected_exit(code));
    // The application ran, so its final screen was written.
    FUZZ_CHECK(screen_dump_ok() == 1);
    // Byte code alone ends the same way after the same number of steps.
    check_untranslated(program, keys, memory, false, code);
    const std::string first_screen = screen_dump();

    // Every run reads its own code and starts from a clean engine: another
    // image of the same length shows its own text, and the input then ends
    // as it did the first time.
    std::vector<uint8_t> sentinel(length, 0);
    std::memcpy(sentinel.data(), SENTINEL, sizeof SENTINEL);
    write_application(options, sentinel);
    const bool arena_fits = memory != 3;  // the last memory size is fatal error 58
    FUZZ_CHECK(run_engine(program, 0, memory, false) == (arena_fits ? 0 : 1));
    if (arena_fits) FUZZ_CHECK(screen_dump().compare(0, 2, "S\n") == 0);
    write_application(options, image);
    FUZZ_CHECK(run_engine(program, keys, memory, false) == code);
    FUZZ_CHECK(screen_dump() == first_screen);
    return 0;
}

}  // namespace revive::fuzz::code

#ifdef REVIVE_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return revive::fuzz::code::one_input(data, size);
}
#endif
