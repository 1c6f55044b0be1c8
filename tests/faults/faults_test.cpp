// Fault injection: the N-th allocation or file read fails, and the engine
// ends cleanly with the specified refusal or fatal error, nothing else.
// Runs only in a build with REVIVE_FAULT_INJECTION (make test-stress).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/faults.h"
#include "support/e2e.h"

using namespace revive::test;

namespace {

run_result run_with(const char* var, int n, const std::vector<std::string>& args) {
    setenv(var, std::to_string(n).c_str(), 1);
    run_result r = run_revive(args);
    unsetenv(var);
    return r;
}

const char* const PROGRAM =
    ".message 20 \"No variable $1\"\n"
    ".message 30058 \"Out of memory\"\n"
    ".file MAIN\n"
    " push_const text \"start\"\n display 1\n statement_end\n"
    " push_const text \"NOPE\"\n var_ref\n display 1\n statement_end\n"
    " push_const text \"end\"\n display 1\n statement_end\n"
    " return_none\n";

}  // namespace

TEST(faults, failed_allocations_end_cleanly) {
    if (!revive::platform::FAULT_INJECTION) GTEST_SKIP() << "built without fault injection";
    std::string error;
    std::string program = assemble("fault_alloc", PROGRAM, error);
    ASSERT_FALSE(program.empty()) << error;
    // The first allocation is the whole machine memory; without it the core
    // is allocated alone and the missing arena is fatal error 58.
    run_result r = run_with("REVIVE_FAIL_ALLOC", 1, {"--headless", program});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(screen_row(r.out, 0), "Out of memory");
    for (int n = 2; n <= 4; ++n) {
        r = run_with("REVIVE_FAIL_ALLOC", n, {"--headless", program});
        EXPECT_EQ(r.exit_code, 0) << n;
    }
}

TEST(faults, failed_reads_end_cleanly) {
    if (!revive::platform::FAULT_INJECTION) GTEST_SKIP() << "built without fault injection";
    std::string error;
    std::string program = assemble("fault_read", PROGRAM, error);
    ASSERT_FALSE(program.empty()) << error;
    // Read 1: the code file. It counts as missing: the prompt for another
    // name reads a key, and the empty key script ends the run.
    run_result r = run_with("REVIVE_FAIL_READ", 1, {"--headless", program});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(screen_row(r.out, 0).rfind("Cannot find overlay file : ", 0), 0u) << r.out;
    // Read 2: the message of error 20, shown as an empty line.
    r = run_with("REVIVE_FAIL_READ", 2, {"--headless", program});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(screen_row(r.out, 0), "start");
    EXPECT_EQ(screen_row(r.out, 1), "");
    EXPECT_EQ(screen_row(r.out, 2), "end");
    // Later reads do not exist: the run is unchanged.
    r = run_with("REVIVE_FAIL_READ", 3, {"--headless", program});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(screen_row(r.out, 1), "No variable NOPE");
}
