// revive-asm: assembles the text form (docs/assembler.md) into a program
// file with its code file and message file.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "common/assembler.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: revive-asm [-o PROGRAM] SOURCE\n"
                 "  Assembles SOURCE ('-' for standard input) into PROGRAM (default: SOURCE with\n"
                 "  the extension .EXE), PROGRAM's .OVL code file and its .MSG message file.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string source_path, out_path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "-o" && i + 1 < argc) {
            out_path = argv[++i];
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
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
    std::string text;
    if (source_path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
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
    if (out_path.empty()) out_path = source_path == "-" ? "a.EXE" : revive::run::companion_path(source_path, ".EXE");

    revive::tools::asm_output out;
    std::string error;
    std::string shown = source_path == "-" ? "<stdin>" : source_path;
    if (!revive::tools::assemble(text, shown, revive::tools::program_name_for(out_path), out, error) ||
        !revive::tools::write_outputs(out, out_path, error)) {
        std::fprintf(stderr, "revive-asm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
