// Headless runs of assembled programs: key scripts with their timing, the
// exhausted script, the screen formats and the transcript.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/asm_api.h"
#ifdef REVIVE_CHECK_API_RUNS
#include "support/api_check.h"
#endif
#include "support/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

// The exit code keeps its -1 when none could be obtained, and no test expects that value.
struct run_result {
    int exit_code = -1;
    std::string out, err;
};

// Makes one shell word of any text. A single quote closes the quoting, is added escaped, and opens
// it again: it's becomes 'it'\''s'. Key scripts need this for their braces and blanks.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Row r of a dump, counted from 0, without its newline. It skips r newlines, so in "a\nb\n" row 1
// starts at offset 2. A row past the end gives "", the same as an empty row, which is why some
// tests count the newlines as well.
std::string row_of(const std::string& dump, int r) {
    size_t start = 0;
    for (int i = 0; i < r && start != std::string::npos; ++i) {
        start = dump.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    return dump.substr(start, dump.find('\n', start) - start);
}

// Each test assembles its programs into a directory of its own with build, then passes their paths
// to run. The engine's output is caught in two files there, which the next run overwrites.
class console_run : public revive::test::engine_fixture {
protected:
    fs::path dir;
    const std::string engine = std::string(REVIVE_BUILD_DIR) + "/revive";

    void SetUp() override {
        if (!fs::exists(engine)) GTEST_SKIP() << "the engine is not built";
        // The process id keeps test processes that run at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("revive_console_e2e_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // TearDown runs after a skip in SetUp too, and dir is then still empty.
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Returns the path even when assembling fails; the failure is only recorded, and the test goes
    // on.
    std::string build(const std::string& name, const std::string& source) {
        const std::string program = (dir / name).string();
        std::string error;
        EXPECT_TRUE(revive::tools::assemble_text(source, program, error)) << error;
        return program;
    }

    // Runs the engine headless (standard input not a terminal).
    run_result run(const std::vector<std::string>& args) {
        std::string cmd = quoted(engine) + " --headless";
        for (const std::string& a : args) cmd += " " + quoted(a);
        cmd += " </dev/null >" + quoted((dir / "out").string()) + " 2>" + quoted((dir / "err").string());
        // This is a wait status, not an exit code: WEXITSTATUS has a meaning only if WIFEXITED
        // holds.
        const int status = std::system(cmd.c_str());
        run_result r;
        if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        r.out = slurp(dir / "out");
        r.err = slurp(dir / "err");
#ifdef REVIVE_CHECK_API_RUNS
        // Rebuilds the argument list with --headless in front, as in the command line, so that
        // check_api_runs gets the same arguments along with the results seen here.
        std::vector<std::string> all = {"--headless"};
        all.insert(all.end(), args.begin(), args.end());
        revive::test::check_api_runs(all, r.exit_code, r.out, r.err);
#endif
        return r;
    }
};

// Shows "start", waits for a key, shows "after".
const char* const WAITER = R"(
.file MAIN
        push_const "start"
        display 1
        statement_end
        wait_key
        statement_end
        push_const "after"
        display 1
        statement_end
        return_none
)";

// Shows "Counting" and loops for ever, one statement a step.
const char* const LOOPER = R"(
.file MAIN
        push_const "Counting"
        display 1
        statement_end
top:    push_block {
            push_small_int 1
            push_small_int 1
            le
            return_truth
        }
        loop_test done
        push_const "I"
        push_small_int 1
        assign
        statement_end
        jump_abs top
done:   return_none
)";

// Shows the numbers 1 to 30, one a line, then a framed word in colour.
const char* const LINES = R"(
.file MAIN
        push_const "I"
        push_small_int 1
        assign
        statement_end
top:    push_block {
            push_const "I"
            var_ref
            push_small_int 30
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
done:   push_const "\xC9\xCD<box>\xCD\xBB"
        push_const "YELLOW"
        display 0x11
        statement_end
        return_none
)";

TEST_F(console_run, KeysArriveWhenAwaitedAndAnExhaustedScriptEndsWithCode3) {
    const std::string program = build("WAIT.EXE", WAITER);
    run_result r = run({"--keys", "x", program});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(row_of(r.out, 0), "start");
    EXPECT_EQ(row_of(r.out, 1), "after");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);

    // With no script at all, the program's wait_key finds no key to take.
    r = run({program});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "revive: key script exhausted\n");
    EXPECT_EQ(row_of(r.out, 0), "start");  // the final screen is still written
    EXPECT_EQ(row_of(r.out, 1), "");
}

TEST_F(console_run, TypedAheadKeysInterruptARunningProgram) {
    const std::string program = build("LOOP.EXE", LOOPER);
    // A key typed ahead, Esc at the first prompt, Esc at the second.
    run_result r = run({"--max-steps", "1000000", "--keys", "{Ahead}x{Esc}{Esc}", program});
    // The second Esc quits with code 0. The step limit is there only so that a missed interrupt
    // ends the run instead of looping for ever.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(row_of(r.out, 0), "Counting");
    EXPECT_EQ(row_of(r.out, 1), "");  // the prompt starts with a new line
    EXPECT_EQ(row_of(r.out, 2), "Press [ESC] to abort, any key else to continue");
    EXPECT_EQ(row_of(r.out, 3), "Type [ESC] to QUIT, any other key to continue");

    // Keys that are not typed ahead are not taken for interrupt requests.
    r = run({"--max-steps", "20000", "--keys", "x{Esc}{Esc}", program});
    // LOOPER never ends by itself, so 4 means the step limit stopped it. An interrupt prompt would
    // have stood in row 2.
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(row_of(r.out, 2), "");

    // A Ctrl-Break typed ahead brings the prompt too; "n" goes on.
    r = run({"--max-steps", "20000", "--keys", "{Ahead}{Break}n", program});
    // The n answers the first prompt, so the second never appears in row 3 and the loop runs on to
    // the limit.
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(row_of(r.out, 2), "Press [ESC] to abort, any key else to continue");
    EXPECT_EQ(row_of(r.out, 3), "");
}

TEST_F(console_run, TheCodeFilePromptReadsANameWithTheEditor) {
    const std::string program = build("APP.EXE", WAITER);
    const fs::path moved = dir / "MOVED.OVL";
    // With its overlay gone from the expected place, the program has to ask for the name.
    fs::rename(dir / "APP.OVL", moved);
    // Typed with a slip that Left, Del and Right repair; blanks are stripped.
    const std::string name = moved.string();
    // Puts an X before the last letter: MOVED.OVL is typed as MOVED.OVXL. Two Lefts reach the X,
    // Del removes it, and Right passes the L again, because Enter drops what is right of the
    // cursor. Path and blanks must fit the one-line field after the prompt, so the temporary
    // directory cannot have a very long name.
    const std::string typed = "  " + name.substr(0, name.size() - 1) + "X" + name.substr(name.size() - 1);
    // The q after Enter is for the wait_key of the program once it has started.
    run_result r = run({"--keys", typed + "{Left}{Left}{Del}{Right}   {Enter}q", program});
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_EQ(row_of(r.out, 0), "Cannot find overlay file : " + (dir / "APP.OVL").string());
    EXPECT_EQ(row_of(r.out, 1), "Enter new file spec:  " + name);
    EXPECT_EQ(row_of(r.out, 2), "start");

    // The overlay is still moved, so the prompt comes again; Esc gives it an empty name and the
    // start fails.
    r = run({"--keys", "{Esc}", program});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(row_of(r.out, 2), "Cannot open file :");
}

TEST_F(console_run, ARecordingOfAHeadlessRunReplaysIt) {
    const std::string program = build("LOOP.EXE", LOOPER);
    const std::string keys = (dir / "run.keys").string();
    // The second Esc ends the program, so zz is never read and must be missing from the recording.
    run_result r = run({"--record-keys", keys, "--keys", "{Ahead}x{Esc}{Esc}zz", program});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(keys), "{Ahead}x{Esc}{Esc}\n");
    // The recording ends in a newline, which a key script ignores, so it can be played back as it
    // is.
    const run_result replay = run({"--keys-file", keys, program});
    EXPECT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_EQ(replay.out, r.out);

    // Keys that never arrive are not written, however the run ends.
    r = run({"--record-keys", keys, "--keys", "é{{", build("WAIT.EXE", WAITER)});
    // One key is enough for WAITER. The é arrives and is recorded, while {{, a literal brace,
    // never does.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(keys), "é\n");
    r = run({"--record-keys", keys, "--keys", "{Ahead}{F1}", program});  // exhausted at the prompt
    EXPECT_EQ(r.exit_code, 3);
    // The recording is written even when the run ends with code 3, and it replaces the one from
    // the run before.
    EXPECT_EQ(slurp(keys), "{Ahead}{F1}\n");

    // The directory "no" does not exist, so the recording cannot be created.
    r = run({"--record-keys", (dir / "no" / "such.keys").string(), program});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot write the key recording"), std::string::npos) << r.err;
    // An option without its value is a usage error, with a code of its own.
    EXPECT_EQ(run({"--record-keys"}).exit_code, 2);
}

TEST_F(console_run, TheTranscriptKeepsRowsThatScrolledOff) {
    const std::string program = build("LINES.EXE", LINES);
    const std::string transcript = (dir / "transcript.txt").string();
    run_result r = run({"--transcript", transcript, program});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string t = slurp(transcript);
    // 31 rows were written; 7 left the top (1..7), then the 25 of the end.
    std::string want;
    for (int i = 1; i <= 30; ++i) want += std::to_string(i) + "\n";
    // The second newline is the empty bottom row. That makes 32 rows in all: 7 scrolled off and 25
    // still on the screen.
    want += "╔═<box>═╗\n\n";
    EXPECT_EQ(t, want);
    // The screen itself keeps only 8 to 30, the framed word and the empty row, 25 rows in all.
    EXPECT_EQ(row_of(r.out, 0), "8");
}

TEST_F(console_run, ScreensComeInTextAnsiHtmlAndPng) {
    const std::string program = build("LINES.EXE", LINES);
    const std::string file = (dir / "screen").string();

    run_result r = run({"--screen", file, "--screen-format", "ansi", program});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");  // the screen went to the file
    std::string s = slurp(file);
    // Yellow is bright foreground 93 on black 40, and the frame's code page 437 bytes come out as
    // UTF-8.
    EXPECT_NE(s.find("\x1b[0;93;40m╔═<box>═╗\x1b[0m\n"), std::string::npos) << s;

    r = run({"--screen", file, "--screen-format", "html", program});
    s = slurp(file);
    // Box-drawing runs apart from text, so that their glyphs fill the row.
    EXPECT_NE(s.find("<span class=\"g\" style=\"color:#ffff55;background:#000000\"><b>╔═</b></span>"
                     "<span style=\"color:#ffff55;background:#000000\">&lt;box&gt;</span>"
                     "<span class=\"g\" style=\"color:#ffff55;background:#000000\"><b>═╗</b></span>"),
              std::string::npos)
        << s;

    // The name "-" sends the screen to standard output instead of a file.
    r = run({"--screen", "-", "--screen-format", "text", program});
    // The numbers 8 to 30 fill rows 0 to 22, so the framed word stands in row 23.
    EXPECT_EQ(row_of(r.out, 23), "╔═<box>═╗");

    r = run({"--screen", file, "--screen-format", "png", program});
    s = slurp(file);
    // The PNG format depends on libansilove; when the engine's error output names it, the test is
    // skipped with that text.
    if (r.err.find("libansilove") != std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_EQ(s.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
