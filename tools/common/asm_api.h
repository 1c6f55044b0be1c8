// Assembling a program from text inside a test or tool. The text form is
// described in docs/assembler.md.
#pragma once
#include <string>

namespace revive::tools {

// Assembles `source` and writes the program file `out_path` with its
// companions (NAME.OVL when the program has a code file, NAME.MSG when it has
// messages; a stale companion that the program does not have is removed).
// On failure `error` holds the messages, one line each, with line numbers.
bool assemble_text(const std::string& source, const std::string& out_path, std::string& error);

}  // namespace revive::tools
