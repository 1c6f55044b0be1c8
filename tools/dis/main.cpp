// revive-dis: lists a program's header and directory and disassembles its
// modules into the assembler's text form; or shows the block that an
// expression compiles to.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/disassembler.h"
#include "common/source.h"
#include "expr/expr.h"
#include "run/engine.h"
#include "core/program_file.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: revive-dis PROGRAM           list the header, directory, modules and messages\n"
                 "       revive-dis --source PROGRAM  the same, the modules in the source notation\n"
                 "       revive-dis --image FILE      disassemble FILE as one module's code\n"
                 "       revive-dis --expr TEXT       show the code that the expression TEXT compiles to\n"
                 "       revive-dis -h | --help       this text\n"
                 "       revive-dis -V | --version    the version and build\n"
                 "A value may also be given as --option=VALUE.\n"
                 "\n"
                 "examples:\n"
                 "  revive-dis apps/SHOP.EXE > shop.lst           list an application\n"
                 "  revive-dis --source apps/SHOP.EXE > shop.src  its modules as statements to edit;\n"
                 "                                                revive-asm shop.src builds it again\n"
                 "  revive-dis --expr 'NAME = \"SMITH\"'            the block an expression compiles to\n");
}

// Returns 2 for main to pass on as the exit status, which keeps a bad command line apart from the
// 1 used for failures while working.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "revive-dis: %s\nTry 'revive-dis --help'.\n", message.c_str());
    return 2;
}

bool known_kind(uint8_t kind) {
    using namespace revive::run;
    return kind == KIND_END || kind == KIND_FILE || kind == KIND_PROCEDURE || kind == KIND_MEMBER_8 ||
           kind == KIND_MEMBER_16;
}

// The limit is tested before each append, so out can end up to one buffer longer than limit, and
// the result is still true. False means that the file could not be opened or a read failed; out
// may then hold a part of it.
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

// Settles the command line first, then takes one of three routes: an expression, a raw image or a
// whole program. The first two return on their own, so the code after them deals with programs
// only.
int main(int argc, char** argv) {
    using namespace revive;
    // One option or one PROGRAM; --option=VALUE stands for --option VALUE.
    std::string option, value, path;
    // A lone "-" is not an option and is taken as a path.
    if (argc >= 2 && argv[1][0] == '-' && argv[1][1] != 0) {
        option = argv[1];
        const size_t eq = option.find('=');
        // Only the first '=' splits, so --expr=A=B gives the value "A=B". Short options are never
        // split and keep any '=' in their name, which makes them unknown.
        if (option.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
            if (argc != 2) return usage_error("too many arguments");
        } else if (argc == 3) {
            value = argv[2];
        } else if (argc > 3) {
            return usage_error("too many arguments");
        }
        const bool flag = option == "-h" || option == "--help" || option == "-V" || option == "--version";
        // Testing eq as well catches --help=x, where argc is still 2 and the value has already
        // been cut off the option.
        if (flag && (argc != 2 || eq != std::string::npos)) return usage_error(option + " takes no value");
        if (option == "-h" || option == "--help") {
            usage(stdout);
            return 0;
        }
        if (option == "-V" || option == "--version") {
            std::printf("revive-dis %s (build %s)\n", REVIVE_VERSION, REVIVE_BUILD_ID);
            return 0;
        }
        if (option != "--expr" && option != "--image" && option != "--source")
            return usage_error("unknown option " + option);
        // An empty value written as --expr= counts as given; only a missing one is an error.
        if (argc == 2 && eq == std::string::npos)
            return usage_error(option + (option == "--expr" ? " needs an expression"
                                         : option == "--source" ? " needs a PROGRAM" : " needs a file"));
        // From here on --source follows the same route as a plain PROGRAM; option is looked at
        // again only to choose the form of the listing.
        if (option == "--source") path = value;
    } else if (argc == 2) {
        path = argv[1];
    } else {
        return usage_error(argc < 2 ? "missing PROGRAM" : "one PROGRAM at a time");
    }
    if (option == "--expr") {
        if (value.size() > 1600) {
            std::fprintf(stderr, "revive-dis: an expression holds at most 1600 characters\n");
            return 1;
        }
        // The engine lives on the heap, and the unique_ptr frees it on every return below.
        const std::unique_ptr<engine> owned = std::make_unique<engine>();
        engine& e = *owned;
        if (!run::engine_init(e, run::engine_sizes{})) {
            std::fprintf(stderr, "revive-dis: not enough memory\n");
            return 1;
        }
        // Static storage keeps the buffer off the stack and starts it zeroed; the disassembler is
        // handed its full size, not the length of the compiled code.
        static uint8_t buffer[expr::EXPR_BUFFER_SIZE];
        // Text that does not compile is a valid answer here, so it is reported on stdout with
        // status 0.
        if (!expr::compile_expression(e, 0, value.c_str(), expr::EXPR_BUFFER_SIZE, buffer)) {
            std::printf("; the text does not compile: it stands for itself\n");
            return 0;
        }
        std::fputs(tools::disassemble_expression(buffer, sizeof buffer).c_str(), stdout);
        return 0;
    }
    if (option == "--image") {
        std::vector<uint8_t> code;
        if (!read_file(value, code, 0xFFFF)) {
            std::fprintf(stderr, "revive-dis: %s: %s\n", value.c_str(), std::strerror(errno));
            return 1;
        }
        std::fputs(tools::disassemble_image(code.data(), code.size()).c_str(), stdout);
        return 0;
    }
    std::vector<uint8_t> program;
    if (!read_file(path, program, run::PROGRAM_FILE_MAX)) {
        std::fprintf(stderr, "revive-dis: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    run::program_file pf;
    std::string error;
    // Remembers whether the file starts with the two-byte executable signature, because a refused
    // executable is given up while other refused files may still be listed.
    const bool executable = program.size() >= 2 && program[0] == 'M' && program[1] == 'Z';
    const bool refused = !run::parse_program_file(path, program.data(), program.size(), pf, error);
    if (refused) {
        // Swaps the message's own prefix for this tool's. The cut relies on error holding at least
        // those eight characters, since substr throws when the start lies past the end.
        std::fprintf(stderr, "revive-dis: %s\n", error.substr(std::strlen("revive: ")).c_str());
        // Without one directory found, an executable has nothing to list.
        if (executable) return 1;
        // Listed anyway, as far as it can be read; a file whose first
        // record is already not one (a text, an image) has nothing to list.
        run::decode_program_file(program.data(), program.size(), pf);
        // The empty test must come first, as it guards the access to records[0].
        if (pf.records.empty() || !known_kind(pf.records[0].kind)) return 1;
    }
    std::printf("; %s\n", path.c_str());
    // The refusal already went to stderr; repeating it in the listing keeps it with the output
    // when stdout is redirected. A refused file that gets this far still ends with status 0.
    if (refused) {
        std::printf("; the engine refuses this file: %s\n", error.c_str());
    } else if (pf.directory_offset != 0) {
        std::printf("; the header and directory lie at offset %u of the executable\n",
                    unsigned(pf.directory_offset));
    }
    tools::companion_files files;
    // A companion file that cannot be read does not stop the listing; the found flag carries the
    // result to the lister. The code file is tried only when the header calls for one, the message
    // file each time.
    if (pf.header.has_code_file()) files.code_found = read_file(run::companion_path(path, ".OVL"), files.code, 1u << 30);
    files.messages_found = read_file(run::companion_path(path, ".MSG"), files.messages, 1u << 24);
    const bool source = option == "--source";
    // Both listers return a temporary string, which lives until the end of the full expression, so
    // the pointer stays valid while fputs writes it.
    std::fputs((source ? tools::decompile_program(pf, files) : tools::disassemble_program(pf, files)).c_str(), stdout);
    return 0;
}
