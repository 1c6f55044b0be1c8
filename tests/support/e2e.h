// End-to-end test support: assemble a small application from text and run
// build/revive on it headless, capturing the screen dump, standard error and
// the exit code.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/asm_api.h"
#ifdef REVIVE_CHECK_API_RUNS
#include "support/api_check.h"
#endif

namespace revive::test {

struct run_result {
    int exit_code = -1;
    std::string out;  // standard output: the screen dump
    std::string err;  // standard error
};

inline std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    return s;
}

// Runs build/TOOL with the arguments; stdin is /dev/null.
inline run_result run_tool(const std::string& tool, const std::vector<std::string>& args) {
    std::string exe = std::string(REVIVE_BUILD_DIR) + "/" + tool;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    run_result r;
    // Standard error is small; read stdout first, then stderr.
    r.out = read_all(out[0]);
    r.err = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#ifdef REVIVE_CHECK_API_RUNS
    check_api_runs(args, r.exit_code, r.out, r.err);
#endif
    return r;
}

inline run_result run_revive_once(const std::vector<std::string>& args) { return run_tool("revive", args); }

// Runs build/revive with the arguments, and once more with --no-translate:
// translated statements must not change the exit code, the screen or what
// reaches standard error. Runs whose outcome depends on the clock or that
// append to files are run once.
inline run_result run_revive(const std::vector<std::string>& args) {
    run_result r = run_revive_once(args);
    for (const std::string& a : args)
        if (a == "--no-translate" || a == "--timeout" || a == "--transcript" || a == "--record-keys" || a == "--trace")
            return r;
    std::vector<std::string> again = {"--no-translate"};
    again.insert(again.end(), args.begin(), args.end());
    const run_result b = run_revive_once(again);
    EXPECT_EQ(r.exit_code, b.exit_code) << "with and without translation";
    EXPECT_EQ(r.out, b.out) << "with and without translation";
    EXPECT_EQ(r.err, b.err) << "with and without translation";
    return r;
}

// A scratch directory per test program.
inline std::string scratch_dir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("revive-test-" + std::to_string(getpid())) / name;
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Assembles `source` to DIR/APP.EXE (with .OVL and .MSG); returns the
// program path, or "" with the error in `error`.
inline std::string assemble(const std::string& name, const std::string& source, std::string& error) {
    std::string path = scratch_dir(name) + "/APP.EXE";
    if (!revive::tools::assemble_text(source, path, error)) return "";
    return path;
}

// The screen line `row` (0-based) of a text dump.
inline std::string screen_row(const std::string& dump, int row) {
    size_t start = 0;
    for (int i = 0; i < row; ++i) {
        start = dump.find('\n', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    size_t end = dump.find('\n', start);
    return dump.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace revive::test
