// The assembler: text form -> program file, code file and message file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/program_file.h"

namespace revive::tools {

struct asm_output {
    run::program_file program;          // as serialised (overrides applied)
    std::vector<uint8_t> program_bytes; // the program file's bytes
    bool has_code_file = true;
    std::vector<uint8_t> code_file;     // the .OVL image (also when embedded)
    bool has_messages = false;
    std::vector<uint8_t> message_file;  // the .MSG records
};

// `source_name` prefixes error lines; `program_name` is the header's program
// name unless the source sets one.
bool assemble(const std::string& source, const std::string& source_name, const std::string& program_name,
              asm_output& out, std::string& error);

// Writes the program file and its companions next to it.
bool write_outputs(const asm_output& out, const std::string& program_path, std::string& error);

// The default program name for an output path: its base name without the
// extension, upper-cased, at most 14 characters.
std::string program_name_for(const std::string& program_path);

}  // namespace revive::tools
