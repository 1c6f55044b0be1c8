// Two engines running two different applications at the same time, in two
// threads of one process: each gives exactly the screen and exit code of
// its own separate revive process. Also built with ThreadSanitizer
// (make test-tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "run/revive_api.h"
#include "support/api_check.h"
#include "support/e2e.h"

namespace {

// The initializer gives the name and arguments; program and expected are filled in before the
// threads start. From then on the threads only read it, so it needs no lock.
struct application {
    std::string name;
    std::vector<std::string> args;
    std::string keys;
    std::string program;
    revive::test::run_result expected;
};

// The name must be lower-case ASCII letters, as the shift to upper case is plain arithmetic:
// "loan" gives LOAN.EXE. The path is returned even when assembling fails; the failure is recorded
// by EXPECT_TRUE.
std::string build_example(const std::string& name) {
    const std::string source_path = std::string(REVIVE_SOURCE_DIR) + "/examples/" + name + "/" + name + ".asm";
    std::ifstream in(source_path, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string upper;
    for (char c : name) upper += char(c - 'a' + 'A');
    std::string program = revive::test::scratch_dir("threads_" + name) + "/" + upper + ".EXE", error;
    EXPECT_TRUE(revive::tools::assemble_text(source, program, error)) << error;
    return program;
}

// Given to the separate processes and to the engines alike, so that the time of day cannot make
// their screens differ.
const char* const CLOCK = "2024-01-31T10:00:00";

TEST(Threads, TwoEnginesTwoApplicationsAtOnce) {
    std::vector<application> apps = {
        {"loan", {"250000", "0.065", "360"}, "", "", {}},
        {"calc", {"(1+2)*3", "(SQRT(2))", "(PMT1(0.05/12, 12, 10000))", "(TDWK(RDATE(1,1,2000)))", "(FOO(1))"}, "", "", {}},
    };
    // The separate processes first: no fork while the threads run.
    for (auto& a : apps) {
        a.program = build_example(a.name);
        std::vector<std::string> argv = {"--headless", "--clock", CLOCK, a.program};
        argv.insert(argv.end(), a.args.begin(), a.args.end());
        a.expected = revive::test::run_revive(argv);
        ASSERT_NE(a.expected.out, "") << a.name << a.expected.err;
    }
    // If both applications gave the same screen, a mix-up between the engines would go unnoticed.
    ASSERT_NE(apps[0].expected.out, apps[1].expected.out);

    constexpr int ROUNDS = 4;
    // A start line: each thread adds one and then yields until the count reaches the number of
    // applications. Without it the first thread could be done before the second begins.
    std::atomic<int> ready{0};
    struct outcome {
        std::vector<std::string> screens;
        std::vector<int> exit_codes;
        std::string fault;
    };
    // Sized before the threads start and never resized, so references into it stay valid. Each
    // thread writes only its own element, and the main thread reads them after the joins.
    std::vector<outcome> outcomes(apps.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < apps.size(); ++t) {
        // t is captured by value because the loop goes on changing it; the other objects are
        // captured by reference and outlive the joins.
        threads.emplace_back([&, t] {
            const application& a = apps[t];
            outcome& o = outcomes[t];
            ready.fetch_add(1);
            while (ready.load() < int(apps.size())) std::this_thread::yield();
            for (int round = 0; round < ROUNDS; ++round) {
                revive_handle* r = revive_open();
                if (!r) {
                    o.fault = "revive_open failed";
                    return;
                }
                // The pointers refer to the strings in a.args, which do not change during the run.
                std::vector<const char*> argv;
                for (const auto& s : a.args) argv.push_back(s.c_str());
                if (revive_option(r, "clock", CLOCK) != REVIVE_OK ||
                    revive_load(r, a.program.c_str(), int(argv.size()), argv.data()) != REVIVE_OK) {
                    // The message is taken while the handle is still open, and reported after the
                    // join.
                    o.fault = revive_errmsg(r);
                    revive_close(r);
                    return;
                }
                // Small slices, so that the two runs interleave.
                int status;
                // REVIVE_BUDGET means that the slice was used up and the run can go on; any other
                // status leaves the loop.
                while ((status = revive_run(r, 997)) == REVIVE_BUDGET) {
                }
                o.exit_codes.push_back(status == REVIVE_ENDED ? revive_exit_code(r) : -status);
                o.screens.push_back(revive::test::screen_text(r));
                revive_close(r);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < apps.size(); ++t) {
        SCOPED_TRACE(apps[t].name);
        EXPECT_EQ(outcomes[t].fault, "");
        // A thread that stopped early has fewer entries, so this must hold before the indexing
        // below. Each full round adds one screen and one exit code, so one check covers both
        // vectors.
        ASSERT_EQ(outcomes[t].screens.size(), size_t(ROUNDS));
        for (int round = 0; round < ROUNDS; ++round) {
            EXPECT_EQ(outcomes[t].exit_codes[round], apps[t].expected.exit_code) << round;
            EXPECT_EQ(outcomes[t].screens[round], apps[t].expected.out) << round;
        }
    }
}

}  // namespace
