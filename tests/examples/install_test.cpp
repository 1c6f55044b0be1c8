// The install tree: `cmake --install` of this build into a scratch prefix
// holds the three programs, the library, their manual pages and the examples, and the
// installed engine runs an installed example.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/e2e.h"

#ifndef REVIVE_CMAKE_COMMAND
// Used when the build passes no definition, so the shell then looks cmake up on the PATH.
#define REVIVE_CMAKE_COMMAND "cmake"
#endif
#ifndef REVIVE_INSTALL_LIBDIR
#define REVIVE_INSTALL_LIBDIR "lib"
#endif

namespace fs = std::filesystem;

namespace {

TEST(InstallTree, HoldsProgramsManualPagesAndExamples) {
    const fs::path build = REVIVE_BUILD_DIR;
    // A partial build skips the test rather than failing it, because the install step needs these
    // outputs to exist.
    for (const char* built : {"revive", "revive-asm", "revive-dis", "examples/loan/LOAN.EXE", "examples/calc/CALC.EXE"})
        if (!fs::exists(build / built)) GTEST_SKIP() << "not built yet: " << built;

    // The prefix sits one level below the scratch directory so that the screen file can lie beside
    // the installed tree, not in it. Clearing it first keeps files of an earlier run from
    // satisfying the checks below.
    const fs::path prefix = fs::path(revive::test::scratch_dir("install")) / "usr";
    fs::remove_all(prefix);
    // Single quotes keep paths with blanks in one piece. The output is discarded, so a failure
    // shows the command itself for running by hand.
    std::string cmd = std::string("'") + REVIVE_CMAKE_COMMAND + "' --install '" + build.string() + "' --prefix '" +
                      prefix.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    for (const char* p : {"bin/revive", "bin/revive-asm", "bin/revive-dis", "share/revive/examples/README.md",
                          "share/revive/examples/loan/loan.asm", "share/revive/examples/loan/LOAN.EXE",
                          "share/revive/examples/loan/LOAN.OVL", "share/revive/examples/loan/LOAN.MSG",
                          "share/revive/examples/calc/calc.asm", "share/revive/examples/calc/CALC.EXE",
                          "share/revive/examples/demo/DEMO.EXE", "share/doc/revive/user-guide.md",
                          "include/revive.h"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / p)) << p;
    }
    const fs::path lib = prefix / REVIVE_INSTALL_LIBDIR;
    for (const char* p : {"librevive.a", "librevive.so", "pkgconfig/revive.pc", "cmake/revive/reviveConfig.cmake"})
        EXPECT_TRUE(fs::is_regular_file(lib / p)) << p;
    // A page may be installed compressed or plain; either form passes.
    for (const char* page : {"revive", "revive-asm", "revive-dis"}) {
        std::string base = std::string("share/man/man1/") + page + ".1";
        EXPECT_TRUE(fs::exists(prefix / (base + ".gz")) || fs::exists(prefix / base)) << base;
    }
    // Being a regular file is not enough for a program: users other than the owner must be able to
    // execute it.
    auto perms = fs::status(prefix / "bin/revive").permissions();
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);

    // The installed engine with an installed example.
    std::string out = (prefix.parent_path() / "screen").string();
    // The arguments are principal, yearly rate and months. At 0.05/12 a month, 10000 repaid over
    // 12 months gives 10000 * 0.0041667 / (1 - 1.0041667^-12) = 856.07, the amount expected on the
    // screen.
    cmd = "'" + (prefix / "bin/revive").string() + "' --headless --clock 2024-01-31T10:00:00 --screen '" + out +
          "' '" + (prefix / "share/revive/examples/loan/LOAN.EXE").string() + "' 10000 0.05 12 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string screen;
    // If the file cannot be opened, the text stays empty and the row comparison below reports it.
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) screen.append(buf, n);
        std::fclose(f);
    }
    EXPECT_EQ(revive::test::screen_row(screen, 3), " Monthly payment   $856.07") << screen;
    // Removes the tree and the screen file together. A failed ASSERT returns earlier and leaves
    // them in place for a look.
    fs::remove_all(prefix.parent_path());
}

}  // namespace
