// Round trips of whole applications: list (or decompile) the three files,
// build them again, compare the bytes and run both in-process on the same
// keys. Shared by the listing and the source round-trip tests.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/assembler.h"
#include "common/disassembler.h"
#include "support/api_check.h"
#include "core/program_file.h"

namespace revive::test {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// The files of one application as they would lie on disk.
struct app_files {
    std::string name;
    bytes program, code, messages;
    bool has_code = true, has_messages = false;
};

inline bytes read_file_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_file_bytes(const fs::path& p, const bytes& b, bool present) {
    fs::remove(p);
    if (!present) return;
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The header and directory as revive-dis reads them: strictly when the
// loader accepts the file, otherwise as far as it can be read.
inline run::program_file read_program(const bytes& program) {
    run::program_file pf;
    std::string error;
    if (!run::parse_program_file("p", program.data(), program.size(), pf, error))
        run::decode_program_file(program.data(), program.size(), pf);
    return pf;
}

inline tools::companion_files companions(const app_files& a) {
    tools::companion_files files;
    files.code_found = a.has_code;
    files.code = a.code;
    files.messages_found = a.has_messages;
    files.messages = a.messages;
    return files;
}

inline app_files from_output(const std::string& name, const tools::asm_output& out) {
    app_files a;
    a.name = name;
    a.program = out.program_bytes;
    a.has_code = out.has_code_file;
    if (a.has_code) a.code = out.code_file;
    a.has_messages = out.has_messages;
    a.messages = out.message_file;
    return a;
}

struct run_outcome {
    int exit_code = -1;
    std::string screen;
    uint64_t steps = 0;  // instructions executed
    bool operator==(const run_outcome& o) const {
        return exit_code == o.exit_code && screen == o.screen && steps == o.steps;
    }
};

inline std::ostream& operator<<(std::ostream& os, const run_outcome& r) {
    return os << "exit " << r.exit_code << ", " << r.steps << " steps, screen:\n" << r.screen;
}

// Runs the application in-process through the embedding interface, from a
// scratch directory of its own (always the same path, since the program's
// path can reach the screen), as `revive --headless` with a frozen clock, a
// few keys and a step limit.
inline run_outcome run_app(const app_files& a, const std::string& keys = "{Enter}x{Enter}{Esc}{Enter}",
                           const char* max_steps = "50000") {
    fs::path dir = fs::temp_directory_path() / ("revive-roundtrip-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path program = dir / "APP.EXE";
    write_file_bytes(program, a.program, true);
    write_file_bytes(dir / "APP.OVL", a.code, a.has_code);
    write_file_bytes(dir / "APP.MSG", a.messages, a.has_messages);
    const api_outcome run = run_headless(
        {"--max-steps", max_steps, "--keys", keys, "--clock", "1991-06-15T10:30:00", program.string()});
    EXPECT_EQ(run.fault, "");
    run_outcome r;
    r.exit_code = run.exit_code;
    r.screen = run.screen;
    r.steps = run.steps;
    fs::remove_all(dir);
    return r;
}

// Assembles a listing (or a source) back into an application.
inline bool rebuild(const std::string& text, const app_files& original, app_files& out, std::string& error) {
    tools::asm_output built;
    if (!tools::assemble(text, "listing", "APP", built, error)) return false;
    out = from_output(original.name, built);
    return true;
}

// Every application the tree holds: the examples and the fuzzing seeds
// (assembled from their sources), and the app and code corpora of the
// fuzzers (unpacked as their harnesses do).
std::vector<app_files> tree_applications();

// The code of `body` assembled as a module of its own.
bytes assembled_code(const std::string& body);
// Code that shows `what` and returns.
bytes show(const std::string& what);
run::module_entry record(uint8_t kind, const std::string& name, uint32_t offset, uint32_t length);
// Links the named file records into the hash chains in directory order.
void chain(run::program_file& pf);
// An application laid out at random: files with procedures (own code, the
// file's code or another procedure's), members of kinds 2, 8 and 16 with
// code of their own or shared, the code file in shuffled order with gaps
// of random bytes and records that cover extra paragraphs. The main module
// calls every file and procedure, so a record pointing at the wrong code
// shows on the screen.
app_files generated_application(std::mt19937& rng);

}  // namespace revive::test
