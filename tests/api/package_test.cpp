// The library as programs outside the tree use it: the example host built
// by this build, and C programs built against an installed tree with
// pkg-config (shared and static) and with CMake's find_package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/e2e.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing log only leaves a failure
// message blank. Binary mode keeps every byte, as the screens are compared exactly.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Quotes one word for the shell. Inside single quotes only the quote itself is special, so it
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string q(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// std::system gives a wait status, not an exit code. A command ended by a signal becomes -1, which
// no test here expects.
int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The calculator example with a fatal error at the end and the program the
// command line gives for it.
struct calc_run {
    std::string program;
    // Already quoted for the shell, since run_host pastes it into the command as it stands. These
    // must stay the same three expressions, in the same order, as the ones calc() passes to
    // run_revive.
    std::string args = "'(1+2)*3' '(PMT1(0.05/12, 12, 10000))' '(FOO(1))'";
    revive::test::run_result expected;
};

calc_run calc() {
    calc_run c;
    c.program = std::string(REVIVE_BUILD_DIR) + "/examples/calc/CALC.EXE";
    // Without the example, expected stays unfilled, so a test has to check that the program exists
    // before it reads expected.
    if (!fs::exists(c.program)) return c;
    c.expected = revive::test::run_revive({"--headless", c.program, "(1+2)*3", "(PMT1(0.05/12, 12, 10000))", "(FOO(1))"});
    return c;
}

// Runs HOST PROGRAM "" ARGS with the library directory on the search path;
// standard output into OUT.
int run_host(const std::string& host, const calc_run& c, const fs::path& out, const std::string& libdir = "") {
    // The LD_LIBRARY_PATH assignment holds for this one command only. The '' fills the place where
    // the host takes its keys, so the expressions start at the third argument. Errors go to a file
    // beside the output: for app/out it is app/out.err.
    std::string cmd = (libdir.empty() ? "" : "LD_LIBRARY_PATH=" + q(libdir) + " ") + q(host) + " " + q(c.program) +
                      " '' " + c.args + " >" + q(out.string()) + " 2>" + q(out.string() + ".err");
    return exit_status(std::system(cmd.c_str()));
}

TEST(Package, ExampleHostShowsTheCommandLinesScreen) {
    calc_run c = calc();
    if (c.program.empty() || !fs::exists(c.program)) GTEST_SKIP() << "the examples are not built";
    ASSERT_EQ(c.expected.exit_code, 1) << c.expected.err;
    const fs::path out = fs::path(revive::test::scratch_dir("embed")) / "out";
    EXPECT_EQ(run_host(REVIVE_EMBED_EXAMPLE, c, out), 1) << slurp(out.string() + ".err");
    EXPECT_EQ(slurp(out), c.expected.out);
    EXPECT_NE(slurp(out.string() + ".err").find("fatal error 30"), std::string::npos) << slurp(out.string() + ".err");

    // Keys, and an application that waits when they run out.
    std::string error;
    const std::string waiter = revive::test::assemble(
        "embed_keys", ".file MAIN\n        wait_key\n        statement_end\n        push_const text \"one\"\n"
                      "        display 1\n        statement_end\n        wait_key\n        statement_end\n"
                      "        return_none\n", error);
    ASSERT_FALSE(waiter.empty()) << error;
    // The program waits twice and displays "one" in between. "ab" answers both waits and the run
    // ends with 0; "a" answers only the first, and the host reports 3. The screen shows "one" in
    // both cases, as the second wait comes after the display.
    for (auto [keys, code] : {std::pair{"ab", 0}, std::pair{"a", 3}}) {
        std::string cmd = q(REVIVE_EMBED_EXAMPLE) + " " + q(waiter) + " " + keys + " >" + q(out.string()) + " 2>/dev/null";
        EXPECT_EQ(exit_status(std::system(cmd.c_str())), code) << keys;
        EXPECT_EQ(revive::test::screen_row(slurp(out), 0), "one") << keys;
    }
}

TEST(Package, ProgramsBuildAgainstTheInstalledLibrary) {
    calc_run c = calc();
    if (c.program.empty() || !fs::exists(c.program)) GTEST_SKIP() << "the examples are not built";
    const fs::path dir = revive::test::scratch_dir("package");
    const fs::path prefix = dir / "usr";
    // Files left by an earlier run could hide one that the install step no longer copies.
    fs::remove_all(prefix);
    std::string cmd = q(REVIVE_CMAKE_COMMAND) + " --install " + q(REVIVE_BUILD_DIR) + " --prefix " + q(prefix.string()) +
                      " >" + q((dir / "install.log").string()) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(dir / "install.log");
    // REVIVE_INSTALL_LIBDIR has to be relative: joining an absolute path would drop the prefix.
    const fs::path libdir = prefix / REVIVE_INSTALL_LIBDIR;

    // The example host, copied out of the tree, built with pkg-config.
    const fs::path app = dir / "app";
    fs::create_directories(app);
    fs::copy_file(std::string(REVIVE_SOURCE_DIR) + "/examples/embed/embed.c", app / "app.c",
                  fs::copy_options::overwrite_existing);
    const std::string pc = "PKG_CONFIG_PATH=" + q((libdir / "pkgconfig").string()) + " pkg-config";
    // The flags stay unquoted so that the shell splits them into separate arguments.
    const std::string cc = q(REVIVE_C_COMPILER) + " " + REVIVE_APP_FLAGS;
    // The static build names the archive by its path and removes -lrevive, because the linker
    // would otherwise prefer the shared library in the same directory. The archive stands before
    // the remaining libraries, since symbols are resolved from left to right.
    struct {
        const char* name;
        std::string link;
    } builds[] = {
        {"shared", "$(" + pc + " --cflags --libs revive)"},
        {"static", "$(" + pc + " --cflags revive) " + q((libdir / "librevive.a").string()) + " $(" + pc +
                       " --static --libs revive | sed 's/-lrevive//')"},
    };
    for (const auto& b : builds) {
        SCOPED_TRACE(b.name);
        const fs::path exe = app / b.name;
        cmd = "cd " + q(app.string()) + " && " + cc + " -std=c99 app.c " + b.link + " -o " + q(exe.string()) + " >" +
              q((app / "cc.log").string()) + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << slurp(app / "cc.log");
        // The shared build needs libdir to find the library at run time, as the prefix is not on
        // the loader's default path.
        EXPECT_EQ(run_host(exe.string(), c, app / "out", libdir.string()), 1) << slurp(app / "out.err");
        EXPECT_EQ(slurp(app / "out"), c.expected.out);
    }

    // The same with CMake's find_package(revive).
    const fs::path proj = dir / "cmake";
    fs::create_directories(proj);
    fs::copy_file(app / "app.c", proj / "app.c", fs::copy_options::overwrite_existing);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // CMake reads it.
    std::ofstream(proj / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.20)\n"
                                              "project(app LANGUAGES C)\n"
                                              "find_package(revive 0 REQUIRED)\n"
                                              "add_executable(app app.c)\n"
                                              "target_link_libraries(app PRIVATE revive::revive)\n";
    // The build starts only if configuring succeeded, and it appends to the same log, so a failure
    // message shows the output of both steps.
    cmd = q(REVIVE_CMAKE_COMMAND) + " -S " + q(proj.string()) + " -B " + q((proj / "build").string()) +
          " -DCMAKE_PREFIX_PATH=" + q(prefix.string()) + " -DCMAKE_C_COMPILER=" + q(REVIVE_C_COMPILER) +
          " '-DCMAKE_C_FLAGS=" + REVIVE_APP_FLAGS + "' >" + q((proj / "log").string()) + " 2>&1 && " +
          q(REVIVE_CMAKE_COMMAND) + " --build " + q((proj / "build").string()) + " >>" + q((proj / "log").string()) +
          " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(proj / "log");
    // No library directory is passed here: CMake records the location of a linked shared library
    // in executables of the build tree.
    EXPECT_EQ(run_host((proj / "build" / "app").string(), c, proj / "out"), 1) << slurp(proj / "out.err");
    EXPECT_EQ(slurp(proj / "out"), c.expected.out);
    // A failed ASSERT returns before this line and leaves the logs and the installed tree in
    // place.
    fs::remove_all(dir);
}

}  // namespace
