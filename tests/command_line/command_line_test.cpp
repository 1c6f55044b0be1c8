// The command-line conventions every tool keeps: -h and --help, -V and
// --version, --option=VALUE, errors in plain words first, and a file that is
// not a program file refused as such.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using revive::test::run_result;
using revive::test::run_tool;

// Each name is both the program to run and the word its usage, version and error texts must start
// with.
const char* const TOOLS[] = {"revive", "revive-asm", "revive-dis"};

// With position 0, rfind compares at the start only and does not search the rest of the string.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(CommandLine, HelpAndVersionInBothSpellings) {
    for (const char* tool : TOOLS) {
        SCOPED_TRACE(tool);
        const run_result help = run_tool(tool, {"--help"});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.err, "");
        // The space after the name matters: without it, "usage: revive-asm" would also pass for
        // revive.
        EXPECT_TRUE(starts_with(help.out, std::string("usage: ") + tool + " ")) << help.out;
        // Three examples, each a command line of the tool.
        const size_t examples = help.out.find("\nexamples:\n");
        ASSERT_NE(examples, std::string::npos) << help.out;
        int commands = 0;
        // The search starts at the examples heading, so usage lines above it are not counted. Each
        // match begins with its own line feed, so examples on adjacent lines are counted
        // separately.
        for (size_t at = help.out.find(std::string("\n  ") + tool + " ", examples); at != std::string::npos;
             at = help.out.find(std::string("\n  ") + tool + " ", at + 1))
            ++commands;
        EXPECT_EQ(commands, 3) << help.out;
        EXPECT_EQ(run_tool(tool, {"-h"}).out, help.out);

        const run_result version = run_tool(tool, {"--version"});
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_TRUE(starts_with(version.out, std::string(tool) + " " + REVIVE_VERSION)) << version.out;
        EXPECT_EQ(run_tool(tool, {"-V"}).out, version.out);

        // A wrong command line exits with 2, while a file that is refused exits with 1, as in the
        // text file test below.
        const run_result bad = run_tool(tool, {"--no-such-option"});
        EXPECT_EQ(bad.exit_code, 2);
        EXPECT_TRUE(starts_with(bad.err, std::string(tool) + ": unknown option --no-such-option")) << bad.err;
        const run_result flag_value = run_tool(tool, {"--help=yes"});
        EXPECT_EQ(flag_value.exit_code, 2);
        // Compares the whole first line, so extra words after the message would fail; later lines
        // are free.
        EXPECT_EQ(flag_value.err.substr(0, flag_value.err.find('\n')), std::string(tool) + ": --help takes no value");
    }
}

TEST(CommandLine, OptionValuesAfterAnEqualsSign) {
    std::string error;
    // The program shows its text and then waits, so the single key x in the script lets it reach
    // its end with exit code 0.
    const std::string program = revive::test::assemble(
        "cli_equals", ".file MAIN\n push_const \"typed:\"\n display 1\n statement_end\n wait_key\n return_none\n",
        error);
    ASSERT_FALSE(program.empty()) << error;
    // Both spellings of a value give the same run.
    const run_result spaced = run_tool("revive", {"--headless", "--keys", "x", "--clock", "2024-01-02T03:04:05", program});
    const run_result joined = run_tool("revive", {"--headless", "--keys=x", "--clock=2024-01-02T03:04:05", program});
    EXPECT_EQ(spaced.exit_code, 0) << spaced.err;
    EXPECT_EQ(joined.exit_code, 0) << joined.err;
    EXPECT_EQ(joined.out, spaced.out);
    EXPECT_EQ(revive::test::screen_row(joined.out, 0), "typed:");
    // An empty value after = is a value, and a wrong one is named.
    const run_result bad = run_tool("revive", {"--headless", "--screen-format=gif", program});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_TRUE(starts_with(bad.err, "revive: unknown screen format gif")) << bad.err;
    // A missing value says what the option needs.
    const run_result missing = run_tool("revive", {"--headless", "--keys"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_TRUE(starts_with(missing.err, "revive: --keys needs a key script\n")) << missing.err;
}

TEST(CommandLine, ATextFileIsNotAProgramFile) {
    const std::string notes = revive::test::scratch_dir("cli_notes") + "/notes.txt";
    // The stream is a temporary and is closed here, before the tools open the file.
    std::ofstream(notes) << "Shopping list: bread, milk, a new keyboard.\nAnd more lines after this one, to be sure.\n"
                            "The text is longer than the header of a program file, so the records are read.\n"
                            "Padding padding padding padding padding padding padding padding padding padding.\n";
    const run_result engine = run_tool("revive", {"--headless", notes});
    EXPECT_EQ(engine.exit_code, 1);
    // Only the start is fixed; the reason after the path may be worded freely.
    EXPECT_TRUE(starts_with(engine.err, "revive: not a program file: " + notes + ": ")) << engine.err;
    // The first line feed must be the last character: in "ab\n" both sides are 2. An empty text
    // would also pass here, as both sides wrap to npos, but the check above rules it out.
    EXPECT_EQ(engine.err.find('\n'), engine.err.size() - 1) << "one line";
    EXPECT_EQ(engine.out, "");

    const run_result listing = run_tool("revive-dis", {notes});
    EXPECT_EQ(listing.exit_code, 1);
    // The file must be refused before any part of a listing is written.
    EXPECT_EQ(listing.out, "") << "nothing to list";
    EXPECT_TRUE(starts_with(listing.err, "revive-dis: not a program file: " + notes + ": ")) << listing.err;
}

}  // namespace
