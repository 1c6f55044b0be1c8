// The disassembler: lists a program's header and directory and turns module
// code back into the assembler's text form (docs/assembler.md). Code is
// found by following the control flow from the module start and from every
// inline block; constants by the instructions that push them; everything
// else is shown as bytes. Any input is safe to list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "run/program_file.h"

namespace revive::tools {

// One code image as assembler statements, offsets counted from its start.
// `indent` is prepended to every line.
std::string disassemble_image(const uint8_t* code, size_t size, const std::string& indent = "    ");

// The companions of a program as found next to it.
struct companion_files {
    bool code_found = false;
    std::vector<uint8_t> code;  // the .OVL bytes (unused when the code is embedded)
    bool messages_found = false;
    std::vector<uint8_t> messages;  // the .MSG bytes
};

// The whole program: header and directory as comments and directives, every
// module, the message records and the .override lines that reproduce fields
// which the directives alone would not. Without the code file only the
// directory is listed.
std::string disassemble_program(const run::program_file& pf, const companion_files& files);

// A compiled expression buffer: a 16-bit length, then the block. Its
// constants are addressed relative to the first instruction.
std::string disassemble_expression(const uint8_t* buffer, size_t buffer_size);

}  // namespace revive::tools
