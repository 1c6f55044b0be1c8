// The disassembler: lists a program's header and directory and turns module
// code back into the assembler's text form (docs/assembler.md). Code is
// found by following the control flow from the module start and from every
// inline block; constants by the instructions that push them; everything
// else is shown as bytes. Any input is safe to list.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/program_file.h"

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
// `image_text`, when given, prints each module's code instead of
// disassemble_image; `padded` says that the assembler pads the image to a
// multiple of 16 bytes (a .file or .proc image, not an .image).
using image_printer = std::function<std::string(const uint8_t* code, size_t size, bool padded)>;
std::string disassemble_program(const run::program_file& pf, const companion_files& files,
                                const image_printer& image_text = nullptr);

// The assembler spelling of the constant whose type word lies at offset p
// of the code (".int 5", ".text \"A\"", ".value 0x0002 { ... }"), and its
// size in bytes; "" when no constant of a known type fits there.
std::string constant_directive(const uint8_t* code, size_t size, uint32_t p, uint32_t& constant_size);

// A compiled expression buffer: a 16-bit length, then the block. Its
// constants are addressed relative to the first instruction.
std::string disassemble_expression(const uint8_t* buffer, size_t buffer_size);

}  // namespace revive::tools
