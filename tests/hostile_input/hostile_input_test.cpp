// What a hostile user can hand the engine besides code: files that are not
// files (FIFOs, devices, directories), outputs that cannot be written, and
// applications that spend their time inside single instructions. Each case
// asserts the exit code, the one line on standard error and that what was
// written is complete. Runs are guarded by a watchdog (SIGALRM, set before
// exec), so a promise that breaks fails the test instead of hanging it. Its
// bounds, and the time limits of runs that are not about the time limit, are
// far above what a run needs on a loaded machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/e2e.h"

namespace {

namespace fs = std::filesystem;
using revive::test::screen_row;

struct outcome {
    int exit_code = -1;  // 128 + signal when killed (the watchdog: 128 + SIGALRM)
    std::string out, err;
};

struct run_setup {
    std::string stdin_path = "/dev/null";
    std::string stdout_path;  // empty: captured
    unsigned watchdog_seconds = 60;
};

outcome run_engine(const std::vector<std::string>& args, const run_setup& setup = {}) {
    const std::string exe = std::string(REVIVE_BUILD_DIR) + "/revive";
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(setup.stdin_path.c_str(), O_RDONLY | O_NONBLOCK);
        dup2(in, 0);
        if (setup.stdout_path.empty()) dup2(out[1], 1);
        else dup2(open(setup.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        signal(SIGALRM, SIG_DFL);
        alarm(setup.watchdog_seconds);  // survives exec
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    outcome r;
    r.out = revive::test::read_all(out[0]);
    r.err = revive::test::read_all(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Shows "start", then compares a 40,000-character text with a
// 20,000-character pattern for ever; `question` puts a single-character
// wildcard into the pattern, which leaves only the direct search.
std::string slow_matcher(bool question) {
    return std::string(
               ".file MAIN\n"
               "        push_const \"start\"\n"
               "        display 1\n"
               "        statement_end\n"
               "top:    push_block {\n"
               "            push_const t\n"
               "            push_const p\n"
               "            ne_lenient\n"
               "            return_truth\n"
               "        }\n"
               "        loop_test done\n"
               "        jump_abs top\n"
               "done:   return_none\n"
               "t: .value 3 { .word 40000\n"
               "   .fill 40000, 0x41 }\n"
               "p: .value 3 { .word 20000\n"
               "   .byte 0x2A\n") +
           (question ? "   .fill 19996, 0x41\n   .byte 0x3F\n" : "   .fill 19997, 0x41\n") +
           "   .byte 0x42, 0x2A }\n";
}

class HostileInput : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        if (!fs::exists(std::string(REVIVE_BUILD_DIR) + "/revive")) GTEST_SKIP() << "the engine is not built";
        dir = revive::test::scratch_dir("hostile_input");
    }
    std::string build(const std::string& name, const std::string& source) {
        std::string error;
        const std::string path = revive::test::assemble(name, source, error);
        EXPECT_NE(path, "") << error;
        return path;
    }
};

// Shows a 40,000-character text for ever: each display scrolls 500 rows.
const char* const LONG_DISPLAY =
    ".file MAIN\n"
    "top:    push_block {\n"
    "            push_small_int 1\n"
    "            push_small_int 1\n"
    "            le\n"
    "            return_truth\n"
    "        }\n"
    "        loop_test done\n"
    "        push_const t\n"
    "        display 1\n"
    "        statement_end\n"
    "        jump_abs top\n"
    "done:   return_none\n"
    "t: .value 3 { .word 40000\n"
    "   .fill 40000, 0x41 }\n";

TEST_F(HostileInput, TheTimeLimitEndsInstructionsThatTakeLong) {
    struct row {
        const char* name;
        std::string source;
        std::vector<std::string> options;
        const char* first_row;
    } rows[] = {
        {"fixed_segment", slow_matcher(false), {}, "start"},
        {"single_wildcard", slow_matcher(true), {}, "start"},
        {"long_display", LONG_DISPLAY, {"--transcript", "/dev/null"}, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string program = build(r.name, r.source);
        // Without the checks a single match of the first two takes a good
        // part of a second, and one tick period of the dispatch loop many
        // seconds, so the last resort ends the run before the screen is
        // written; the watchdog allows far more than the limit.
        run_setup setup;
        setup.watchdog_seconds = 20;
        std::vector<std::string> args{"--headless", "--timeout", "1"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.push_back(program);
        const outcome o = run_engine(args, setup);
        EXPECT_EQ(o.exit_code, 5);
        EXPECT_EQ(o.err, "revive: time limit reached\n");
        EXPECT_EQ(screen_row(o.out, 0), r.first_row);
        EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 25);
    }
}

const char* const WAITER =
    ".file MAIN\n"
    "        push_const \"waiting\"\n"
    "        display 1\n"
    "        statement_end\n"
    "        wait_key\n"
    "        statement_end\n"
    "        return_none\n";

std::string companion(const std::string& program, const char* extension) {
    return program.substr(0, program.size() - 4) + extension;
}

std::string make_fifo(const std::string& path) {
    fs::remove(path);
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

TEST_F(HostileInput, TheTimeLimitEndsARunStuckInAWrite) {
    // A trace into a FIFO that has a reader which never reads: once the pipe
    // is full the engine waits in write(), where no check can run.
    const std::string program = build("stuck", LONG_DISPLAY);
    const std::string fifo = make_fifo(dir + "/stuck.fifo");
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    run_setup setup;
    setup.watchdog_seconds = 20;
    const outcome o = run_engine({"--headless", "--timeout", "1", "--trace", fifo, program}, setup);
    close(reader);
    EXPECT_EQ(o.exit_code, 5);
    EXPECT_EQ(o.err, "revive: time limit reached\n");
}

TEST_F(HostileInput, KeyScriptsThatAreNotPlainFiles) {
    const std::string program = build("keys", WAITER);
    const std::string fifo = make_fifo(dir + "/keys.fifo");
    const std::string big = dir + "/big.keys";
    std::ofstream(big) << std::string((1u << 20) + 1, 'x');
    // The time limit ends only the wait for a writer; the other runs end by
    // themselves well within theirs.
    struct row {
        const char* name;
        std::string file;
        const char* timeout;
        int exit_code;
        std::string err;
    } rows[] = {
        {"missing", dir + "/none.keys", "30", 1,
         "revive: key script " + dir + "/none.keys: cannot open: No such file or directory\n"},
        {"directory", dir, "30", 1, "revive: key script " + dir + ": is a directory\n"},
        {"endless device", "/dev/zero", "30", 1, "revive: key script /dev/zero: larger than 1 MiB\n"},
        {"too large", big, "30", 1, "revive: key script " + big + ": larger than 1 MiB\n"},
        {"FIFO without a writer", fifo, "1", 5, "revive: time limit reached\n"},
        {"empty device", "/dev/null", "30", 3, "revive: key script exhausted\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const outcome o = run_engine({"--headless", "--timeout", r.timeout, "--keys-file", r.file, program});
        EXPECT_EQ(o.exit_code, r.exit_code);
        EXPECT_EQ(o.err, r.err);
        // Refused, or out of time, before the run: no screen.
        EXPECT_EQ(o.out.empty(), r.exit_code != 3);
        EXPECT_EQ(screen_row(o.out, 0), r.exit_code == 3 ? "waiting" : "");
    }
    // A FIFO whose writer comes later is read to its end. The writer comes
    // once the engine has the FIFO open for reading (before that, opening it
    // for writing without blocking fails), so it is later on any machine.
    const pid_t writer = fork();
    if (writer == 0) {
        for (;;) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) _exit(write(fd, "x", 1) == 1 && close(fd) == 0 ? 0 : 1);
            if (errno != ENXIO) _exit(1);
            usleep(10000);
        }
    }
    const outcome o = run_engine({"--headless", "--timeout", "30", "--keys-file", fifo, program});
    kill(writer, SIGKILL);  // still looking for a reader only if the engine never opened the FIFO
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(screen_row(o.out, 0), "waiting");
}

TEST_F(HostileInput, ProgramCodeAndMessageFilesThatAreNotPlainFiles) {
    const std::string fifo = make_fifo(dir + "/prog.fifo");
    for (const std::string& path : {fifo, dir, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        const outcome o = run_engine({"--headless", "--timeout", "30", path});
        EXPECT_EQ(o.exit_code, 1);
        const std::string what = path == dir     ? "is a directory"
                                 : path == fifo ? "is a FIFO, not a regular file"
                                                : "is a character device, not a regular file";
        EXPECT_EQ(o.err, "revive: " + path + ": " + what + "\n");
    }
    // A code file that is a FIFO or a directory cannot be opened: the prompt
    // for another name, where a FIFO cannot be opened either.
    const std::string program = build("companions", WAITER);
    const std::string code = companion(program, ".OVL"), saved = code + ".saved";
    fs::rename(code, saved);
    for (bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "code file is a directory" : "code file is a FIFO");
        if (directory) fs::create_directory(code);
        else make_fifo(code);
        const outcome o = run_engine({"--headless", "--timeout", "30", "--keys", fifo + "{Enter}", program});
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(screen_row(o.out, 0), "Cannot find overlay file : " + code);
        EXPECT_EQ(screen_row(o.out, 2), "Cannot open file : " + fifo);
        fs::remove(code);
    }
    fs::rename(saved, code);
    // A message file that is a FIFO counts as none: the run goes on.
    const std::string messages = companion(program, ".MSG");
    fs::remove(messages);
    make_fifo(messages);
    const outcome o = run_engine({"--headless", "--timeout", "30", "--keys", "x", program});
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(screen_row(o.out, 0), "waiting");
}

TEST_F(HostileInput, NumbersInOptionsSayWhatTheyAccept) {
    const std::string program = build("numbers", WAITER);
    struct row {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    } rows[] = {
        {{"--timeout", "0.5"}, 2, "revive: --timeout needs whole seconds from 1 to 1000000000\n"},
        {{"--memory", "4294967296"}, 2, "revive: --memory needs a whole number of bytes from 0 to 4294967295\n"},
        // More memory than machine memory holds still reads as plenty.
        {{"--memory", "1073755857"}, 0, ""},
        {{"--memory", "4294967295"}, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1]);
        std::vector<std::string> args{"--headless", "--keys", "x"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.push_back(program);
        const outcome o = run_engine(args);
        EXPECT_EQ(o.exit_code, r.exit_code);
        EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), r.err);
        if (r.exit_code == 0) {
            EXPECT_EQ(screen_row(o.out, 0), "waiting");
        }
    }
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(HostileInput, OutputsThatCannotBeWrittenAreReported) {
    const std::string program = build("outputs", WAITER);
    const std::string screen = dir + "/screen.txt", fifo = make_fifo(dir + "/out.fifo");
    const std::string full = "/dev/full", enospc = ": No space left on device\n";
    struct row {
        const char* name;
        std::vector<std::string> args;
        std::string stdout_path;  // empty: captured, and must hold the screen
        int exit_code;
        std::string err;
    } rows[] = {
        {"screen to a full standard output", {}, full, 6,
         "revive: cannot write the screen to standard output" + enospc},
        {"screen to a full device", {"--screen", full}, "", 6, "revive: cannot write the screen to /dev/full" + enospc},
        {"screen to a FIFO nobody reads", {"--screen", fifo}, "", 6,
         "revive: cannot write the screen to " + fifo + ": a FIFO that no program reads\n"},
        {"transcript", {"--transcript", full}, "", 6, "revive: cannot write the transcript /dev/full" + enospc},
        {"recorded keys", {"--record-keys", full}, "", 6,
         "revive: cannot write the key recording /dev/full" + enospc},
        {"trace", {"--trace", full}, "", 6, "revive: cannot write the trace /dev/full" + enospc},
        // The contract's own code stays; the failure is still named.
        {"exhausted script, full trace", {"--keys", "", "--trace", full}, "", 3,
         "revive: cannot write the trace /dev/full" + enospc + "revive: key script exhausted\n"},
        {"no file name", {"--screen", ""}, "", 2, "revive: --screen needs a file name\nTry 'revive --help'.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args{"--headless", "--keys", "x"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.push_back(program);
        run_setup setup;
        setup.stdout_path = r.stdout_path;
        const outcome o = run_engine(args, setup);
        EXPECT_EQ(o.exit_code, r.exit_code);
        EXPECT_EQ(o.err, r.err);
        // What could be written is whole: the screen on standard output.
        const bool screen_out = r.stdout_path.empty() && r.exit_code != 2 &&
                                std::find(r.args.begin(), r.args.end(), "--screen") == r.args.end();
        if (screen_out) {
            EXPECT_EQ(screen_row(o.out, 0), "waiting");
            EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 25);
        }
    }
    // A failing transcript leaves the screen file whole, and the other way round.
    outcome o = run_engine({"--headless", "--keys", "x", "--transcript", full, "--screen", screen, program});
    EXPECT_EQ(o.exit_code, 6);
    EXPECT_EQ(screen_row(slurp(screen), 0), "waiting");
    const std::string transcript = dir + "/transcript.txt";
    o = run_engine({"--headless", "--keys", "x", "--transcript", transcript, "--screen", full, program});
    EXPECT_EQ(o.exit_code, 6);
    EXPECT_EQ(o.err, "revive: cannot write the screen to /dev/full" + enospc);
    const std::string kept = slurp(transcript);
    EXPECT_EQ(screen_row(kept, 0), "waiting");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 25);
}

TEST_F(HostileInput, OutputsThatCannotBeCreatedAreRefusedBeforeTheRun) {
    const std::string program = build("creation", WAITER);
    const std::string fifo = make_fifo(dir + "/nobody.fifo"), missing = dir + "/no/such/file";
    struct row {
        const char* option;
        std::string path;
        const char* what;
        std::string reason;
    } rows[] = {
        {"--transcript", missing, "the transcript", "No such file or directory"},
        {"--record-keys", fifo, "the key recording", "a FIFO that no program reads"},
        {"--trace", dir, "the trace", "Is a directory"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.option);
        const outcome o = run_engine({"--headless", "--keys", "x", r.option, r.path, program});
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, std::string("revive: cannot write ") + r.what + " " + r.path + ": " + r.reason + "\n");
        EXPECT_EQ(o.out, "");  // nothing ran
    }
}

TEST_F(HostileInput, AScreenFormatTheBuildCannotMakeIsRefusedBeforeTheRun) {
    const std::string program = build("png", WAITER);
    const outcome o = run_engine({"--headless", "--keys", "x", "--screen-format", "png", program});
    if (o.exit_code == 0) GTEST_SKIP() << "this build makes PNG screens";
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_NE(o.err.find("PNG screens need libansilove"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "");  // nothing ran
}

}  // namespace
