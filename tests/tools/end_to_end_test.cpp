// Assembled programs run by the engine: the assembler's files are what the
// engine reads, with a code file and with the code embedded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "common/asm_api.h"
#ifdef REVIVE_CHECK_API_RUNS
#include "support/api_check.h"
#endif

namespace fs = std::filesystem;

namespace {

// exit_code keeps -1 when the status from std::system is not a normal exit, so such a run cannot
// match the 0 or 1 a test expects.
struct run_result {
    int exit_code = -1;
    std::string screen, errors;
};

class EndToEnd : public ::testing::Test {
protected:
    fs::path dir;
    std::string engine = std::string(REVIVE_BUILD_DIR) + "/revive";
    // A skip returns before dir is set. TearDown still runs after a skipped SetUp, which is why it
    // checks for an empty dir before removing anything.
    void SetUp() override {
        if (!fs::exists(engine)) GTEST_SKIP() << "the engine is not built";
        // The process id keeps test processes that run at the same time apart; tests within one
        // process reuse the path in turn, since TearDown removes it.
        dir = fs::temp_directory_path() / ("revive_e2e_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // A file that cannot be opened reads as an empty string, so a missing one fails the caller's
    // comparison or search.
    std::string slurp(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // A gtest ASSERT needs a function returning void, so a failed assembly is only recorded and
    // the engine is still started. A new name keeps a program clear of files left beside an
    // earlier one.
    run_result run(const std::string& source, const std::string& name = "PROG.EXE") {
        std::string program = (dir / name).string(), error;
        EXPECT_TRUE(revive::tools::assemble_text(source, program, error)) << error;
        return run_file(program);
    }
    run_result run_file(const std::string& program) {
        // Paths stand in single quotes, so they may hold spaces but no single quote. The step
        // limit ends a program that would loop forever, and stdout is dropped because the screen
        // comes back through its own file.
        std::string cmd = "'" + engine + "' --headless --clock 2024-01-31T10:00:00 --max-steps 1000000 --screen '" +
                          (dir / "screen").string() + "' '" + program + "' >/dev/null 2>'" + (dir / "err").string() +
                          "'";
        int status = std::system(cmd.c_str());
        run_result r;
        if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        r.screen = slurp(dir / "screen");
        r.errors = slurp(dir / "err");
#ifdef REVIVE_CHECK_API_RUNS
        revive::test::check_api_runs({"--clock", "2024-01-31T10:00:00", "--max-steps", "1000000", program},
                                     r.exit_code, r.screen, r.errors);
#endif
        return r;
    }
};

const char* const COUNTER = R"(
.file MAIN
        push_const "I"
        push_small_int 1
        assign
        statement_end
top:    push_block {
            push_const "I"
            var_ref
            push_small_int 3
            le
            return_truth
        }
        loop_test done
        push_const "I"
        var_ref
        display 1
        statement_end
        push_const "I"
        push_const "I"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        jump_abs top
done:   push_const "SHOW"
        push_const "LIB"
        call_module 0x80
        return_none
.file LIB
        return_none
.proc SHOW
        push_const "done"
        display 1
        statement_end
        return_none
)";

}  // namespace

TEST_F(EndToEnd, AssembledProgramsRunWithAndWithoutACodeFile) {
    for (std::string header : {"", ".codefile no\n"}) {
        SCOPED_TRACE(header);
        run_result r = run(header + COUNTER);
        EXPECT_EQ(r.exit_code, 0) << r.errors;
        EXPECT_EQ(r.errors, "");
        // A digit that is not found gives npos, the largest size_t, which breaks the chain of
        // comparisons below. That holds for '3' only because done is first asserted to be found.
        size_t one = r.screen.find('1'), two = r.screen.find('2'), three = r.screen.find('3');
        size_t done = r.screen.find("done");
        ASSERT_NE(done, std::string::npos) << r.screen;
        EXPECT_TRUE(one < two && two < three && three < done) << r.screen;
        EXPECT_EQ(std::count(r.screen.begin(), r.screen.end(), '\n'), 25) << r.screen;
    }
}

TEST_F(EndToEnd, MessagesAndEndsReachTheScreenAndExitCode) {
    // Fatal error 4 (module not found) shows its message from the .MSG.
    run_result r = run(".message 30004 \"Module not found\"\n.file MAIN\n push_const \"NOPE\"\n call_module 0\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.screen.find("Module not found"), std::string::npos) << r.screen;
    // Without a message file the number is shown.
    r = run(".file MAIN\n fatal_zero\n", "NOMSG.EXE");
    EXPECT_EQ(r.exit_code, 1);
    // The number shown is 30000 plus the error: error 4 above looked up message 30004, and this
    // one shows 30000.
    EXPECT_NE(r.screen.find("FATAL ERROR : (30000)"), std::string::npos) << r.screen;
    r = run(".file MAIN\n end_program\n", "END.EXE");
    EXPECT_EQ(r.exit_code, 0);
}

// The demo assembled into an executable that carries its directory among
// noise runs exactly as the plain build does.
TEST_F(EndToEnd, DemoRunsTheSameFromAnExecutable) {
    std::string assembler = std::string(REVIVE_BUILD_DIR) + "/revive-asm";
    std::string plain = std::string(REVIVE_BUILD_DIR) + "/examples/demo/DEMO.EXE";
    if (!fs::exists(assembler) || !fs::exists(plain)) GTEST_SKIP() << "the assembler or the demo is not built";
    // The plain build sets the reference screen; a failed reference run stops the test, since
    // matching it would prove nothing.
    run_result expected = run_file(plain);
    ASSERT_EQ(expected.exit_code, 0) << expected.errors;
    std::string source = std::string(REVIVE_SOURCE_DIR) + "/examples/demo/demo.asm";
    std::string exe = (dir / "DEMO.EXE").string();
    // The number after --mz= is the offset of the header and directory. 4099 is 16 * 256 + 3, so
    // they do not start on a 16-byte boundary.
    for (std::string option : {"--mz", "--mz=4099", "--mz --mz-seed 77"}) {
        SCOPED_TRACE(option);
        std::string cmd = "'" + assembler + "' " + option + " -o '" + exe + "' '" + source + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string bytes = slurp(exe);
        ASSERT_EQ(bytes.substr(0, 2), "MZ");
        EXPECT_GT(bytes.size(), fs::file_size(plain) + 4099);
        run_result r = run_file(exe);
        EXPECT_EQ(r.exit_code, 0) << r.errors;
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(r.screen, expected.screen);
    }
    // The disassembler lists what the engine found.
    std::string dis = std::string(REVIVE_BUILD_DIR) + "/revive-dis";
    // The && starts the disassembler only after a successful assembly, so the one status checked
    // below covers both.
    std::string cmd = "'" + assembler + "' --mz=4099 -o '" + exe + "' '" + source + "' && '" + dis + "' '" + exe +
                      "' >'" + (dir / "listing").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(slurp(dir / "listing").find("\n; the header and directory lie at offset 4099 of the executable\n"),
              std::string::npos);

    // Code built in cannot go into an executable.
    std::ofstream(dir / "EMB.asm") << ".codefile no\n.file MAIN\n return_none\n";
    // The temporary stream above closes at the end of its statement, so the source is on disk
    // before the assembler reads it.
    cmd = "'" + assembler + "' --mz -o '" + (dir / "EMB.EXE").string() + "' '" +
                      (dir / "EMB.asm").string() + "' 2>'" + (dir / "err").string() + "'";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(slurp(dir / "err"),
              "revive-asm: --mz needs a code file: code built into an executable cannot be found by the engine\n");
    EXPECT_FALSE(fs::exists(dir / "EMB.EXE"));
}
