// revive-asm: assembles the text form (docs/assembler.md), statements of
// the source notation included (docs/source.md), into a program file with
// its code file and message file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "common/assembler.h"
#include "common/executable.h"

namespace {

// Command-line front end of the assembler: it turns the arguments into paths and an executable
// layout, reads the whole source, assembles it in memory and writes the results. With --mz the
// program file's bytes are first wrapped into an executable and parsed back as a check. Nothing is
// written before assembling and wrapping have both succeeded. The exit code is 2 for a wrong
// command line, 1 for a failure in the work itself and 0 otherwise, help and version included.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: revive-asm [-o PROGRAM] [--mz[=OFFSET]] [--mz-seed N] SOURCE\n"
                 "  Assembles SOURCE ('-' for standard input) into PROGRAM (default: SOURCE with\n"
                 "  the extension .EXE), PROGRAM's .OVL code file and its .MSG message file.\n"
                 "  SOURCE is the assembler's text form; it may hold statements of the source\n"
                 "  notation that revive-dis --source writes.\n"
                 "  -o, --output PROGRAM\n"
                 "                the program file to write\n"
                 "  --mz          write PROGRAM as an executable that carries the header and\n"
                 "                directory among noise, at a paragraph boundary chosen from the\n"
                 "                seed, or at byte OFFSET (32 or more, odd allowed)\n"
                 "  --mz-seed N   the noise and the chosen offset (default: from the program)\n"
                 "  -h, --help    this text\n"
                 "  -V, --version the version and build\n"
                 "  A value may also be given as --option=VALUE.\n"
                 "\n"
                 "examples:\n"
                 "  revive-asm shop.asm                  writes shop.EXE, shop.OVL, shop.MSG\n"
                 "  revive-asm -o apps/SHOP.EXE shop.asm writes them under apps/\n"
                 "  revive-asm --mz --mz-seed=7 shop.asm the program file as an executable\n");
}

// A whole unsigned number (decimal, or hexadecimal after 0x) up to `max`.
bool parse_number(const std::string& text, uint64_t max, uint64_t& out) {
    // strtoull accepts a sign and would turn "-1" into a huge positive number, so signs are
    // refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // errno reports a number beyond 64 bits and `*end` a trailing character, as in "12x". On
    // failure `out` keeps its value.
    if (errno || *end || v > max) return false;
    out = v;
    return true;
}

// Replaces the program file's bytes by an executable carrying them, and
// checks that the engine finds them there.
bool wrap(revive::tools::asm_output& out, const revive::tools::executable_layout& layout, std::string& error) {
    if (!out.has_code_file) {
        error = "--mz needs a code file: code built into an executable cannot be found by the engine";
        return false;
    }
    // Receives the offset at which the wrapper put the directory, to be compared with the one the
    // parser finds.
    size_t placed = 0;
    std::vector<uint8_t> exe = revive::tools::wrap_in_executable(out.program_bytes, layout, &placed);
    if (exe.size() > revive::run::PROGRAM_FILE_MAX) {
        error = "--mz: the executable would be larger than the 16 MiB the engine reads";
        return false;
    }
    revive::run::program_file check;
    std::string fault;
    // Reads the finished bytes with the engine's own parser, so a file it would refuse is reported
    // here and not when it is run.
    if (!revive::run::parse_program_file("the executable", exe.data(), exe.size(), check, fault)) {
        // The parser's messages start with "revive: ", which is cut off because main puts its own
        // prefix in front.
        error = "--mz: the engine would refuse the result: " + fault.substr(std::strlen("revive: "));
        return false;
    }
    // The noise can happen to look like a directory. The parser would then settle on the wrong
    // offset, and another seed gives other noise.
    if (check.directory_offset != placed) {
        error = "--mz: the engine would find a directory at offset " + std::to_string(check.directory_offset) +
                " instead of " + std::to_string(placed) + "; try another --mz-seed";
        return false;
    }
    // Replaced only after the checks have passed, so a failed wrap leaves the plain program bytes
    // in place.
    out.program_bytes = std::move(exe);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source_path, out_path;
    bool mz = false;
    revive::tools::executable_layout layout;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        uint64_t n = 0;
        // --option=VALUE stands for --option VALUE (--mz=OFFSET is its own).
        std::string inline_value;
        bool has_inline = false;
        // rfind with position 0 is a prefix test. "--mz=" is left whole because its value is
        // optional: a bare --mz must not take the next argument as its offset.
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos && a.rfind("--mz=", 0) != 0) {
            inline_value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            has_inline = true;
        }
        // False for a separate-value option that comes last; it then falls through to the "needs a
        // value" branch further down.
        const bool has_value = has_inline || i + 1 < argc;
        // Without an inline value this moves `i` on to the next argument, so a branch must call it
        // no more than once.
        auto value = [&]() -> std::string { return has_inline ? inline_value : std::string(argv[++i]); };
        if (has_inline && (a == "--help" || a == "--version" || a == "--mz")) {
            std::fprintf(stderr, "revive-asm: %s takes no value\n", a.c_str());
            return 2;
        }
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "-V" || a == "--version") {
            std::printf("revive-asm %s (build %s)\n", REVIVE_VERSION, REVIVE_BUILD_ID);
            return 0;
        } else if ((a == "-o" || a == "--output") && has_value) {
            out_path = value();
        } else if (a == "--mz") {
            mz = true;
        } else if (a.rfind("--mz=", 0) == 0) {
            // An offset below the executable's header size would put the program's data inside
            // that header.
            if (!parse_number(a.substr(5), revive::run::PROGRAM_FILE_MAX, n) || n < revive::tools::MZ_HEADER_BYTES) {
                std::fprintf(stderr, "revive-asm: --mz=OFFSET: the offset is a number from %zu to %u\n",
                             revive::tools::MZ_HEADER_BYTES, revive::run::PROGRAM_FILE_MAX);
                return 2;
            }
            mz = true;
            layout.offset = int64_t(n);
        } else if (a == "--mz-seed" && has_value) {
            // Zero is refused because a seed of 0 stands for "not given" in the check after the
            // loop.
            if (!parse_number(value(), 0xFFFFFFFF, n) || n == 0) {
                std::fprintf(stderr, "revive-asm: --mz-seed: the seed is a number from 1 to 4294967295\n");
                return 2;
            }
            layout.seed = uint32_t(n);
        } else if (a == "-o" || a == "--output" || a == "--mz-seed") {
            std::fprintf(stderr, "revive-asm: %s needs a value\nTry 'revive-asm --help'.\n", a.c_str());
            return 2;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            // A lone "-" does not come here; it is taken as the source path and means standard
            // input.
            std::fprintf(stderr, "revive-asm: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        } else if (source_path.empty()) {
            source_path = a;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (source_path.empty()) {
        usage(stderr);
        return 2;
    }
    // Checked after the loop, so --mz-seed may stand before --mz.
    if (layout.seed != 0 && !mz) {
        std::fprintf(stderr, "revive-asm: --mz-seed needs --mz\n");
        return 2;
    }
    std::string text;
    if (source_path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        // Binary mode keeps the bytes as they are; the lexer skips carriage returns itself.
        std::FILE* f = std::fopen(source_path.c_str(), "rb");
        if (!f) {
            std::fprintf(stderr, "revive-asm: %s: %s\n", source_path.c_str(), std::strerror(errno));
            return 1;
        }
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    // Without -o, shop.asm gives shop.EXE next to the source; standard input has no name to derive
    // one from.
    if (out_path.empty()) out_path = source_path == "-" ? "a.EXE" : revive::run::companion_path(source_path, ".EXE");

    revive::tools::asm_output out;
    std::string error;
    std::string shown = source_path == "-" ? "<stdin>" : source_path;
    // The first step to fail ends the chain and leaves its message in `error`, so a program that
    // failed to assemble or wrap is not written.
    if (!revive::tools::assemble(text, shown, revive::tools::program_name_for(out_path), out, error) ||
        (mz && !wrap(out, layout, error)) || !revive::tools::write_outputs(out, out_path, error)) {
        std::fprintf(stderr, "revive-asm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
