// Harness: a whole application from bytes. The input carries the program
// file, the code file and the message file; they are written to the scratch
// directory and run in-process through the engine's command line, headless,
// with a step limit and a short key script.
//
// Input layout:
//   byte 0      options: bits 0-1 free memory (MEMORY_SIZES), bit 2 no message
//               file, bit 3 no code file on disk, bits 4-5 key script
//               (KEY_SCRIPTS), bit 6 application arguments, bit 7 run twice
//               (the second run must give the same exit code and screen)
//   bytes 1-2   length P of the program file (little-endian)
//   bytes 3-4   length C of the code file
//   then        P bytes of program file, C bytes of code file (each cut to
//               what the input holds), the rest is the message file
// The run must end with an exit code of the contract and, when it wrote a
// final screen, a screen dump of the contract's form; without translated
// statements it must end the same way after the same number of
// instructions. A program with a code file that starts runs a second time
// with the tightest memory that starts it, and must end with the same exit
// code and screen.
#include <cstdint>
#include <cstddef>

#include "fuzz_support.h"
#include "core/program_file.h"

namespace revive::fuzz::app {

struct parts {
    uint8_t options = 0;
    const uint8_t *program = nullptr, *code = nullptr, *messages = nullptr;
    size_t program_size = 0, code_size = 0, messages_size = 0;
};

inline parts split(const uint8_t* data, size_t size) {
    parts p;
    if (size < 5) return p;
    p.options = data[0];
    size_t want_program = size_t(data[1]) | size_t(data[2]) << 8;
    size_t want_code = size_t(data[3]) | size_t(data[4]) << 8;
    size_t pos = 5;
    p.program = data + pos;
    p.program_size = std::min(want_program, size - pos);
    pos += p.program_size;
    p.code = data + pos;
    p.code_size = std::min(want_code, size - pos);
    pos += p.code_size;
    p.messages = data + pos;
    p.messages_size = size - pos;
    return p;
}

// Free memory that leaves the arena exactly the largest module (plus its
// margin): the tightest that starts the program. 0 when the program does not
// load, has no code file, or does not start with `memory` bytes either.
inline uint64_t tightest_memory(const std::string& program, uint64_t memory) {
    run::program_file pf;
    std::string error;
    if (!run::load_program_file(program, pf, error) || !pf.header.has_code_file()) return 0;
    const uint64_t need = uint64_t(pf.header.memory_reserve) + pf.header.largest_module_length + 65200;
    if (pf.header.largest_module_length == 0 || memory <= need || need + 1 > 0xFFFFFFFFu) return 0;
    return need + 1;
}

// The same program with the tightest memory that starts it, where every
// call that does not fit wraps to the arena start and overwrites waiting
// callers, so that eviction and reload run on every input. The memory size
// must not change what the application does: the exit code and the final
// screen are those of the first run.
inline void check_other_arena(const std::string& program, int keys, int memory, bool with_args, int first_code) {
    const uint64_t tight = tightest_memory(program, std::strtoull(MEMORY_SIZES[memory & 3], nullptr, 10));
    if (tight == 0) return;
    const std::string first_screen = screen_dump();
    const int code = run_engine(program, keys, std::to_string(tight), with_args);
    FUZZ_CHECK(code == first_code);
    FUZZ_CHECK(screen_dump() == first_screen);
    check_untranslated(program, keys, std::to_string(tight), with_args, code);
}

inline int one_input(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    parts p = split(data, size);
    const std::string program = scratch_path("APP.EXE");
    put_file(program, p.program, p.program_size);
    put_file(scratch_path("APP.OVL"), p.code, p.code_size, !(p.options & 8));
    put_file(scratch_path("APP.MSG"), p.messages, p.messages_size, !(p.options & 4));
    const int keys = (p.options >> 4) & 3, memory = p.options & 3;
    const bool with_args = (p.options & 64) != 0;
    int code = run_engine(program, keys, memory, with_args);
    FUZZ_CHECK(expected_exit(code));
    FUZZ_CHECK(screen_dump_ok() != 0);
    check_untranslated(program, keys, memory, with_args, code);
    if (p.options & 128) check_repeatable(program, keys, memory, with_args, code);
    check_other_arena(program, keys, memory, with_args, code);
    return 0;
}

}  // namespace revive::fuzz::app

#ifdef REVIVE_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return revive::fuzz::app::one_input(data, size);
}
#endif
