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
// final screen, a screen dump of the contract's form.
#include <cstdint>
#include <cstddef>

#include "fuzz_support.h"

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
    if (p.options & 128) check_repeatable(program, keys, memory, with_args, code);
    return 0;
}

}  // namespace revive::fuzz::app

#ifdef REVIVE_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return revive::fuzz::app::one_input(data, size);
}
#endif
