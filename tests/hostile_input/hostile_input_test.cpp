// What a hostile user can hand the engine besides code: files that are not
// files (FIFOs, devices, directories), outputs that cannot be written, and
// applications that spend their time inside single instructions. Each case
// asserts the exit code, the one line on standard error and that what was
// written is complete. Runs are guarded by a watchdog (SIGALRM, set before
// exec), so a promise that breaks fails the test instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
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
    unsigned watchdog_seconds = 20;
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

TEST_F(HostileInput, TheTimeLimitEndsInstructionsThatTakeLong) {
    for (bool question : {false, true}) {
        SCOPED_TRACE(question ? "with a single-character wildcard" : "fixed segment");
        const std::string program = build(question ? "slow_q" : "slow", slow_matcher(question));
        // A single match of these takes a good part of a second without the
        // linear search; the watchdog allows far more than the limit.
        run_setup setup;
        setup.watchdog_seconds = 10;
        const outcome r = run_engine({"--headless", "--timeout", "1", program}, setup);
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.err, "revive: time limit reached\n");
        EXPECT_EQ(screen_row(r.out, 0), "start");
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);
    }
}

}  // namespace
