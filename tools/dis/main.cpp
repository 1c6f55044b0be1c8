// revive-dis: lists a program's header and directory and disassembles its
// modules into the assembler's text form; or shows the block that an
// expression compiles to.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/disassembler.h"
#include "expr/expr.h"
#include "run/engine.h"
#include "run/program_file.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: revive-dis PROGRAM         list the header, directory, modules and messages\n"
                 "       revive-dis --image FILE    disassemble FILE as one module's code\n"
                 "       revive-dis --expr TEXT     show the code that the expression TEXT compiles to\n");
}

bool read_file(const std::string& path, std::vector<uint8_t>& out, size_t limit) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() <= limit) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace revive;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--expr") == 0) {
        if (std::strlen(argv[2]) > 1600) {
            std::fprintf(stderr, "revive-dis: an expression holds at most 1600 characters\n");
            return 1;
        }
        if (!run::engine_init(run::engine_sizes{})) {
            std::fprintf(stderr, "revive-dis: not enough memory\n");
            return 1;
        }
        static uint8_t buffer[expr::EXPR_BUFFER_SIZE];
        if (!expr::compile_expression(0, argv[2], expr::EXPR_BUFFER_SIZE, buffer)) {
            std::printf("; the text does not compile: it stands for itself\n");
            return 0;
        }
        std::fputs(tools::disassemble_expression(buffer, sizeof buffer).c_str(), stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--image") == 0) {
        std::vector<uint8_t> code;
        if (!read_file(argv[2], code, 0xFFFF)) {
            std::fprintf(stderr, "revive-dis: %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        std::fputs(tools::disassemble_image(code.data(), code.size()).c_str(), stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        usage(stderr);
        return 2;
    }
    std::string path = argv[1];
    std::vector<uint8_t> program;
    if (!read_file(path, program, run::PROGRAM_FILE_MAX)) {
        std::fprintf(stderr, "revive-dis: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    run::program_file pf;
    std::string error;
    std::printf("; %s\n", path.c_str());
    const bool executable = program.size() >= 2 && program[0] == 'M' && program[1] == 'Z';
    if (!run::parse_program_file(path, program.data(), program.size(), pf, error)) {
        std::printf("; the engine refuses this file: %s\n", error.c_str());
        // Without one directory found, an executable has nothing to list.
        if (executable) return 1;
        // Listed anyway, as far as it can be read.
        run::decode_program_file(program.data(), program.size(), pf);
    } else if (pf.directory_offset != 0) {
        std::printf("; the header and directory lie at offset %u of the executable\n",
                    unsigned(pf.directory_offset));
    }
    tools::companion_files files;
    if (pf.header.has_code_file()) files.code_found = read_file(run::companion_path(path, ".OVL"), files.code, 1u << 30);
    files.messages_found = read_file(run::companion_path(path, ".MSG"), files.messages, 1u << 24);
    std::fputs(tools::disassemble_program(pf, files).c_str(), stdout);
    return 0;
}
