// The source notation (docs/source.md): statements with infix expressions,
// display and call statements, while and if blocks, lifted from module code
// and compiled back to exactly the same bytes. Assembler lines stand for
// whatever is not lifted, so any code makes the round trip.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/disassembler.h"
#include "core/program_file.h"

namespace revive::tools {

// Translates statements of the notation into assembler lines; every other
// line passes unchanged, so assembler text translates to itself.
// `line_map[k]` is the source line of output line k + 1. On failure `error`
// is the message and `error_line` its source line.
bool source_to_assembler(const std::string& source, std::string& out, std::vector<int>& line_map,
                         std::string& error, int& error_line);

struct source_stats {
    size_t images = 0;    // code images listed
    size_t lifted = 0;    // in the notation
    size_t fallback = 0;  // as assembler lines only: the notation would not rebuild their bytes
    size_t statements = 0, asm_lines = 0;  // in the lifted images
};

// One code image in the notation when its text compiles back to exactly
// these bytes; otherwise its disassembly. `padded`: the image is written as
// a .file or .proc, which the assembler pads to 16 bytes itself.
std::string source_image(const uint8_t* code, size_t size, bool padded, source_stats* stats = nullptr);

// The whole program as `disassemble_program` lists it, with every module's
// code in the notation where it makes the round trip.
std::string decompile_program(const run::program_file& pf, const companion_files& files,
                              source_stats* stats = nullptr);

}  // namespace revive::tools
