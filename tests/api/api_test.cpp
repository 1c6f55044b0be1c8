// The embedding interface (include/revive.h) as a host uses it: status
// codes and misuse, options, loading from files and from memory, keys and
// runs that pause, the end of an application, and the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run/api_host.h"
#include "run/engine.h"
#include "run/revive_api.h"
#include "support/api_check.h"
#include "support/e2e.h"

namespace fs = std::filesystem;
using revive::test::screen_row;

namespace {

// Assembles the source and returns the path of the program file. It reports a failure with EXPECT,
// since gtest's ASSERT macros return from the function and need a void one. A test whose program
// fails to assemble therefore goes on with an empty path, and the assembler's message is the first
// thing to look for in its output.
std::string build(const std::string& name, const std::string& source) {
    std::string error, program = revive::test::assemble("api_" + name, source, error);
    EXPECT_FALSE(program.empty()) << error;
    return program;
}

// The text goes into the assembler source as it stands, so a quote in it would end the literal
// early. Each piece ends with a newline, which lets callers join several pieces and put labels
// between them.
std::string show(const std::string& text) {
    return "        push_const text \"" + text + "\"\n        display 1\n        statement_end\n";
}

// Shows what the name resolves to. The tests use it to bring values set by the host onto the
// screen: "#DATE" for the frozen clock, "%0" and "%1" for the program's name and first argument.
std::string show_var(const std::string& name) {
    return "        push_const text \"" + name + "\"\n        var_ref_or_name\n        display 1\n        statement_end\n";
}

// Shows "start", waits for a key, shows "after".
const std::string WAITER = ".file MAIN\n" + show("start") + "        wait_key\n        statement_end\n" +
                           show("after") + "        return_none\n";

// Loops for ever.
const std::string LOOPER = ".file MAIN\n" + show("looping") +
                           "top:    push_const text \"I\"\n        push_small_int 1\n        assign\n"
                           "        statement_end\n        jump_abs top\n";

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string, not an error, so a caller that depends on the content has to check for that.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Cuts at the last dot of the whole path: "dir/APP.EXE" with ".OVL" gives "dir/APP.OVL". The file
// name must have an extension, or a dot in a directory name would be taken for it.
std::string with_extension(const std::string& program, const char* ext) {
    return program.substr(0, program.rfind('.')) + ext;
}

// An engine closed at the end of the scope.
struct engine {
    // This object owns the handle and closes it once, even when a failed ASSERT leaves the test
    // early.
    revive_handle* r = revive_open();
    ~engine() { revive_close(r); }
    // Lets the object stand wherever the interface takes a handle, so the tests read like calls
    // made by a C host.
    operator revive_handle*() const { return r; }
};

// One line per screen row, each ended by a newline and without trailing blanks. An empty screen is
// thus 25 newlines, which the first test below relies on.
std::string text_of(const revive_handle* r) { return revive::test::screen_text(r); }

// Checks the calls that must work without an engine, then the state of an engine on which nothing
// but the open has been called.
TEST(Api, NullEngineAndFreshEngine) {
    revive_close(nullptr);
    ASSERT_NE(revive_errmsg(nullptr), nullptr);
    ASSERT_NE(revive_version(), nullptr);
    EXPECT_STREQ(revive_version(), REVIVE_VERSION);

    engine e;
    ASSERT_NE(e.r, nullptr);
    EXPECT_STREQ(revive_errmsg(e), "");
    EXPECT_EQ(revive_fatal_error(e), 0);
    EXPECT_EQ(revive_steps(e), 0u);
    // Blank: space in attribute 7, cursor at the top left.
    uint16_t cells[25 * 80];
    // Starting at -1 shows that the call really writes the position, since the expected result is
    // 0 for both.
    int row = -1, col = -1;
    revive_screen(e, cells, &row, &col);
    for (uint16_t c : cells) ASSERT_EQ(c, 0x0720);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(text_of(e), std::string(25, '\n'));

    // Nothing loaded: a run is misuse.
    EXPECT_EQ(revive_run(e, 0), REVIVE_ERROR);
    // The wording is left open; what counts is that a refused call replaces the empty message seen
    // above with some text.
    EXPECT_STRNE(revive_errmsg(e), "");
}

TEST(Api, OptionsRefuseUnknownNamesAndMalformedValuesAndChangeNothing) {
    struct {
        const char* name;
        const char* value;
        bool good;
    } cases[] = {
        {"clock", "2024-01-31T10:00:00", true},
        {"memory", "400000", true},
        {"max-steps", "5", true},
        {"timeout", "60", true},
        {"clock", "2024-13-01T10:00:00", false},
        {"clock", "yesterday", false},
        {"clock", "", false},
        {"memory", "12x", false},
        {"memory", "-1", false},
        {"memory", "99999999999", false},
        {"max-steps", "0", false},
        {"max-steps", "many", false},
        {"timeout", "0", false},
        {"timeout", " 5", false},
        {"--clock", "2024-01-31T10:00:00", false},  // the name is written without the dashes
        {"Clock", "2024-01-31T10:00:00", false},
        {"headless", "", false},  // a command-line option, not a setting of the run
        {"keys", "x", false},
        {"speed", "1", false},
        {"", "", false},
    };
    // Each row gets a fresh engine, so a message left by an earlier refusal cannot satisfy the
    // check for this one.
    for (const auto& c : cases) {
        engine e;
        EXPECT_EQ(revive_option(e, c.name, c.value), c.good ? REVIVE_OK : REVIVE_ERROR) << c.name << "=" << c.value;
        if (!c.good) {
            EXPECT_STRNE(revive_errmsg(e), "") << c.name;
        }
    }
    engine e;
    EXPECT_EQ(revive_option(e, nullptr, "1"), REVIVE_ERROR);
    EXPECT_EQ(revive_option(e, "memory", nullptr), REVIVE_ERROR);

    // A refused value leaves the one set before: the clock stays frozen at
    // the good moment, the step limit stays 50.
    const std::string program = build("options", ".file MAIN\n" + show_var("#DATE") + LOOPER.substr(11));
    // The program above shows the date and then loops for ever. LOOPER.substr(11) drops LOOPER's
    // own ".file MAIN" line, 10 characters and the newline, so that the joined source opens its
    // module once.
    ASSERT_EQ(revive_option(e, "clock", "2024-01-31T10:00:00"), REVIVE_OK);
    // February has no 30th day in any year, so the value has the right shape but must still be
    // refused.
    ASSERT_EQ(revive_option(e, "clock", "2024-02-30T10:00:00"), REVIVE_ERROR);
    ASSERT_EQ(revive_option(e, "max-steps", "50"), REVIVE_OK);
    ASSERT_EQ(revive_option(e, "max-steps", "5x"), REVIVE_ERROR);
    ASSERT_EQ(revive_load(e, program.c_str(), 0, nullptr), REVIVE_OK) << revive_errmsg(e);
    // A budget of 0 sets no bound on the call. As the program never ends by itself, only the limit
    // of 50 can stop it; had "5x" been taken as 5, the step count below would show it.
    EXPECT_EQ(revive_run(e, 0), REVIVE_STEP_LIMIT);
    EXPECT_EQ(revive_exit_code(e), 4);
    EXPECT_EQ(revive_steps(e), 50u);
    EXPECT_EQ(screen_row(text_of(e), 0), "01/31/24");

    // Options belong before the load.
    EXPECT_EQ(revive_option(e, "memory", "400000"), REVIVE_ERROR);
}

// Runs one program in three engines whose lifetimes overlap in different ways, so that a setting
// kept outside the engine would show up in one of them.
TEST(Api, EnginesKeepTheirOwnSettings) {
    // A frozen clock and a step limit in one engine reach no other engine,
    // neither one open at the same time nor one opened later.
    const std::string program = build("own", ".file MAIN\n" + show_var("#DATE") + "        return_none\n");
    engine frozen;
    ASSERT_EQ(revive_option(frozen, "clock", "2024-01-31T10:00:00"), REVIVE_OK);
    // One step is too few for the program to finish. Any engine that picked up this limit would
    // report REVIVE_STEP_LIMIT instead of REVIVE_ENDED.
    ASSERT_EQ(revive_option(frozen, "max-steps", "1"), REVIVE_OK);
    ASSERT_EQ(revive_load(frozen, program.c_str(), 0, nullptr), REVIVE_OK);
    {
        engine live;
        ASSERT_EQ(revive_load(live, program.c_str(), 0, nullptr), REVIVE_OK);
        EXPECT_EQ(revive_run(live, 0), REVIVE_ENDED);
        // Compares with the frozen date only, as the real date is not known to the test. It
        // therefore assumes that the computer's own clock does not stand at January 31, 2024.
        EXPECT_NE(screen_row(text_of(live), 0), "01/31/24");
    }
    // Run only now, after the other engine has run and closed, to show that neither event lifted
    // the limit here.
    EXPECT_EQ(revive_run(frozen, 0), REVIVE_STEP_LIMIT);
    ASSERT_EQ(revive_option(frozen, "max-steps", "1"), REVIVE_ERROR);
    engine later;
    ASSERT_EQ(revive_load(later, program.c_str(), 0, nullptr), REVIVE_OK);
    EXPECT_EQ(revive_run(later, 0), REVIVE_ENDED);
    EXPECT_EQ(revive_exit_code(later), 0);
    EXPECT_NE(screen_row(text_of(later), 0), "01/31/24");
}

// For each bad file the message of the command line is taken as the reference, and loading by path
// and loading from memory must both give the same words.
TEST(Api, UnusableProgramFilesGiveTheCommandLinesReason) {
    const std::string good = build("unusable", ".file MAIN\n" + show("hello") + "        return_none\n");
    const std::string dir = fs::path(good).parent_path().string();
    const std::string bytes = slurp(good);
    struct {
        std::string name;
        std::string content;  // written to DIR/name; empty: no such file
    } cases[] = {
        {"MISSING.EXE", ""},
        {"EMPTY.EXE", ""},
        {"SHORT.EXE", bytes.substr(0, 20)},
        {"NOISE.EXE", std::string(600, '\x5a')},
        {"CUT.EXE", bytes.substr(0, bytes.size() / 2)},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        // The name decides, not the empty content: EMPTY.EXE is created with zero bytes and only
        // MISSING.EXE is left out. The temporary stream closes at the end of the statement, so the
        // file is complete before the command line opens it.
        if (c.name != "MISSING.EXE") std::ofstream(path, std::ios::binary) << c.content;
        revive::test::run_result cli = revive::test::run_revive({"--headless", path});
        ASSERT_EQ(cli.exit_code, 1) << c.name << cli.out;
        engine e;
        EXPECT_EQ(revive_load(e, path.c_str(), 0, nullptr), REVIVE_ERROR) << c.name;
        // The interface's message has no line end, while the command line prints one after it;
        // hence the added newline.
        EXPECT_EQ(std::string(revive_errmsg(e)) + "\n", cli.err) << c.name;
        // A missing file has no counterpart in memory, as there are no bytes to hand over.
        if (c.name == "MISSING.EXE") continue;
        engine m;
        // The path is passed as the program's name here, so a message that quotes the name can
        // still match the command line's word for word.
        EXPECT_EQ(revive_load_buffers(m, path.c_str(), c.content.data(), c.content.size(), nullptr, 0, nullptr, 0, 0,
                                      nullptr),
                  REVIVE_ERROR)
            << c.name;
        EXPECT_EQ(std::string(revive_errmsg(m)) + "\n", cli.err) << c.name;
    }
}

// Loads a program from three buffers, destroys them, and runs it across a pause. The screen then
// shows whether the code, the message text and the arguments all came through.
TEST(Api, LoadBuffersCopiesTheFilesAndNamesTheProgram) {
    const std::string program =
        build("buffers", ".message 30000 \"Stopped here\"\n.file MAIN\n" + show_var("%0") + show_var("%1") +
                             "        wait_key\n        statement_end\n" + show("after") + "        fatal_zero\n");
    std::vector<char> exe, ovl, msg;
    for (auto [v, ext] : {std::pair{&exe, ".EXE"}, std::pair{&ovl, ".OVL"}, std::pair{&msg, ".MSG"}}) {
        std::string s = slurp(with_extension(program, ext));
        // Guards against slurp's silent empty result, which would otherwise turn a missing file
        // into an odd load failure further down.
        ASSERT_FALSE(s.empty()) << ext;
        v->assign(s.begin(), s.end());
    }
    const char* argv[] = {"first"};
    engine e;
    ASSERT_EQ(revive_load_buffers(e, "MEM/APP.EXE", exe.data(), exe.size(), ovl.data(), ovl.size(), msg.data(),
                                  msg.size(), 1, argv),
              REVIVE_OK)
        << revive_errmsg(e);
    // The caller's buffers go away before the start-up reads them.
    for (auto* v : {&exe, &ovl, &msg}) {
        // Overwriting first makes a kept pointer visible: freed memory often still holds its old
        // bytes, and the run might then succeed by luck.
        std::fill(v->begin(), v->end(), '\xff');
        // Swapping with an empty vector gives the storage back; clear() would keep it allocated.
        std::vector<char>().swap(*v);
    }
    ASSERT_EQ(revive_run(e, 0), REVIVE_WAITING);
    ASSERT_EQ(revive_keys(e, "x"), REVIVE_OK);
    ASSERT_EQ(revive_run(e, 0), REVIVE_ENDED);
    EXPECT_EQ(revive_exit_code(e), 1);
    // The number matches the .message line of the source, whose text must appear on row 3 in place
    // of the numbered wording that the next test expects.
    EXPECT_EQ(revive_fatal_error(e), 30000);
    const std::string screen = text_of(e);
    EXPECT_EQ(screen_row(screen, 0), "MEM/APP.EXE");
    EXPECT_EQ(screen_row(screen, 1), "first");
    EXPECT_EQ(screen_row(screen, 2), "after");
    EXPECT_EQ(screen_row(screen, 3), "Stopped here");

    // The same through the path gives the same screen, the path as argument 0.
    engine f;
    ASSERT_EQ(revive_load(f, program.c_str(), 1, argv), REVIVE_OK);
    // With the key queued before the run starts, wait_key finds it at once and a single call
    // reaches the end, unlike the first engine, which paused.
    ASSERT_EQ(revive_keys(f, "x"), REVIVE_OK);
    ASSERT_EQ(revive_run(f, 0), REVIVE_ENDED);
    EXPECT_EQ(screen_row(text_of(f), 0), program);
    // Row 0 holds argument 0 and differs between the two engines, so the comparison starts at the
    // first newline.
    EXPECT_EQ(text_of(f).substr(text_of(f).find('\n')), screen.substr(screen.find('\n')));
}

TEST(Api, LoadBuffersWithoutCodeOrMessageFile) {
    // Code built into the program file and no message file: the fatal error
    // is worded by number.
    std::string error;
    const std::string program = revive::test::scratch_dir("api_nocode") + "/EMB.EXE";
    // Calls the assembler directly, with a path of its own choosing, because the code is to go
    // into the program file and no separate code file is wanted.
    ASSERT_TRUE(revive::tools::assemble_text(".codefile no\n.file MAIN\n" + show("inside") + "        fatal_zero\n",
                                             program, error))
        << error;
    const std::string exe = slurp(program);
    engine e;
    // A null pointer with size 0 stands for a file that does not exist, here both the code file
    // and the message file.
    ASSERT_EQ(revive_load_buffers(e, "EMB.EXE", exe.data(), exe.size(), nullptr, 0, nullptr, 0, 0, nullptr),
              REVIVE_OK)
        << revive_errmsg(e);
    EXPECT_EQ(revive_run(e, 0), REVIVE_ENDED);
    EXPECT_EQ(revive_exit_code(e), 1);
    EXPECT_EQ(revive_fatal_error(e), 30000);
    EXPECT_EQ(screen_row(text_of(e), 0), "inside");
    EXPECT_EQ(screen_row(text_of(e), 1), "FATAL ERROR : (30000)");
}

TEST(Api, KeysQueueAndAQueueRunningDryWaits) {
    const std::string program = build("keys", WAITER);
    engine e;
    ASSERT_EQ(revive_load(e, program.c_str(), 0, nullptr), REVIVE_OK);
    ASSERT_EQ(revive_run(e, 0), REVIVE_WAITING);
    EXPECT_EQ(screen_row(text_of(e), 0), "start");
    // The count at the pause is the reference for the check further down: calls that only find the
    // queue still empty must not add a step.
    const uint64_t steps = revive_steps(e);
    // Waiting again without keys, never an end; a malformed script queues
    // nothing, not even its good first part.
    EXPECT_EQ(revive_run(e, 0), REVIVE_WAITING);
    // A budget makes no difference here: the run needs a key, not more steps, so the status stays
    // REVIVE_WAITING and does not turn into REVIVE_BUDGET.
    EXPECT_EQ(revive_run(e, 3), REVIVE_WAITING);
    // The good "a" in front matters: if it were queued in spite of the error, the next run would
    // pass wait_key and end instead of waiting.
    EXPECT_EQ(revive_keys(e, "a{NoSuchKey}"), REVIVE_ERROR);
    EXPECT_STRNE(revive_errmsg(e), "");
    EXPECT_EQ(revive_keys(e, "{Enter"), REVIVE_ERROR);
    EXPECT_EQ(revive_keys(e, nullptr), REVIVE_ERROR);
    EXPECT_EQ(revive_run(e, 0), REVIVE_WAITING);
    EXPECT_EQ(revive_steps(e), steps);
    // A single key is given as one 16-bit code, the scan code in the high byte (0x1C) and the
    // character in the low byte (0x0D).
    EXPECT_EQ(revive_key(e, 0x1C0D), REVIVE_OK);  // Enter
    EXPECT_EQ(revive_run(e, 0), REVIVE_ENDED);
    EXPECT_EQ(revive_exit_code(e), 0);
    EXPECT_EQ(revive_fatal_error(e), 0);
    EXPECT_EQ(screen_row(text_of(e), 1), "after");
}

// Keys a host queues typed ahead arrive at once: queued while the run waits
// for a key, they end the wait as the same keys arriving there do.
TEST(Api, KeysTypedAheadDuringAWaitEndIt) {
    const std::string program = build("ahead", WAITER);
    for (const auto& [ahead, at_wait] : {std::pair{"{Ahead}x", "x"}, std::pair{"{Ahead}{Break}", "{Break}"}}) {
        // Engine a gets its typed-ahead keys while it is already waiting. Engine b has the plain
        // keys from the start, queued even before the load, and so gives the result to compare
        // with.
        engine a, b;
        ASSERT_EQ(revive_load(a, program.c_str(), 0, nullptr), REVIVE_OK);
        ASSERT_EQ(revive_run(a, 0), REVIVE_WAITING) << ahead;
        ASSERT_EQ(revive_keys(a, ahead), REVIVE_OK);
        ASSERT_EQ(revive_keys(b, at_wait), REVIVE_OK);
        ASSERT_EQ(revive_load(b, program.c_str(), 0, nullptr), REVIVE_OK);
        EXPECT_EQ(revive_run(a, 0), revive_run(b, 0)) << ahead;
        EXPECT_EQ(text_of(a), text_of(b)) << ahead;
        // Equal step counts show that a neither ran extra instructions nor stopped at a prompt
        // that b did not meet.
        EXPECT_EQ(revive_steps(a), revive_steps(b)) << ahead;
    }
}

TEST(Api, BudgetsAndLimits) {
    const std::string program = build("budget", LOOPER);
    engine e;
    ASSERT_EQ(revive_load(e, program.c_str(), 0, nullptr), REVIVE_OK);
    EXPECT_EQ(revive_run(e, 5), REVIVE_BUDGET);
    EXPECT_EQ(revive_steps(e), 5u);
    EXPECT_EQ(revive_run(e, 1), REVIVE_BUDGET);
    EXPECT_EQ(revive_steps(e), 6u);
    EXPECT_EQ(revive_run(e, 1000), REVIVE_BUDGET);
    // Budgets count per call while the step counter runs on: 5 + 1 + 1000 = 1006.
    EXPECT_EQ(revive_steps(e), 1006u);
    EXPECT_EQ(screen_row(text_of(e), 0), "looping");

    // The step limit counts the whole run, over every budget.
    engine limited;
    ASSERT_EQ(revive_option(limited, "max-steps", "100"), REVIVE_OK);
    ASSERT_EQ(revive_load(limited, program.c_str(), 0, nullptr), REVIVE_OK);
    EXPECT_EQ(revive_run(limited, 60), REVIVE_BUDGET);
    // 60 steps are already used, so this call reaches the limit after 40 of its own 60. The limit
    // must be reported then, not the budget.
    EXPECT_EQ(revive_run(limited, 60), REVIVE_STEP_LIMIT);
    EXPECT_EQ(revive_exit_code(limited), 4);
    EXPECT_EQ(revive_steps(limited), 100u);
    // Hitting a limit is an end imposed from outside and sets no fatal error number, although the
    // exit code is not 0.
    EXPECT_EQ(revive_fatal_error(limited), 0);

    engine timed;
    ASSERT_EQ(revive_option(timed, "timeout", "1"), REVIVE_OK);
    ASSERT_EQ(revive_load(timed, program.c_str(), 0, nullptr), REVIVE_OK);
    int status;
    // The time has to add up over many short calls. Each one returns after 100000 steps, and the
    // loop goes on until some other status comes back, which must be the time limit.
    while ((status = revive_run(timed, 100000)) == REVIVE_BUDGET) {
    }
    EXPECT_EQ(status, REVIVE_TIME_LIMIT);
    EXPECT_EQ(revive_exit_code(timed), 5);
}

// Runs each program twice on the same keys: once without a budget, with all keys queued in
// advance, and once in many small calls that get their keys at each pause. Steps and screen must
// agree at the end.
TEST(Api, EveryBudgetIsExactAfterAKeyPause) {
    // Each round computes a while and reads a key: a wait for a key, or the
    // interrupt prompt that a typed-ahead key brings at a checkpoint or a
    // loop test, of statements that run translated. A call that pauses at
    // the key read leaves the rest of its countdown period; the next call,
    // with a smaller budget, must still stop at its own.
    const std::string count = "        push_const text \"I\"\n        push_const text \"I\"\n        var_ref\n"
                              "        push_small_int 1\n        add\n        assign\n        statement_end\n";
    const std::string start = ".file MAIN\n        push_const text \"I\"\n        push_small_int 0\n        assign\n"
                              "        statement_end\n";
    const struct {
        const char* name;
        std::string source;
        // Queued first once and round 40 times, both engines receive the same keys in the same
        // order, only at different moments.
        std::string first, round;  // the keys queued at the start, at each pause
    } cases[] = {
        {"wait", start + "top:\n" + count + count + show("mark") + "        wait_key\n        statement_end\n" +
                     "        jump_abs top\n",
         "", "k"},
        {"checkpoint", start + "top:\n" + count + "        jump_abs top\n", "{Ahead}k", "x{Ahead}k"},
        {"loop_test", start + "top:    push_block {\n        push_const text \"I\"\n        var_ref\n"
                      "        push_const limit\n        lt\n        return_truth\n        }\n        loop_test done\n" +
                          count + "        jump_abs top\ndone:   return_none\nlimit:  .int 100000000\n",
         "{Ahead}k", "x{Ahead}k"},
    };
    constexpr int ROUNDS = 40;
    // A large budget is followed by a small one several times, such as 1000 then 1, because that
    // is the case in question. There are 11 entries, used in turn, so the pauses fall on different
    // ones as the rounds go by.
    const uint64_t budgets[] = {1000, 1, 7, 1000, 3, 1, 2, 1000, 1000, 5, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop over the cases, so each program starts with the first budget
        // and a failure does not depend on the case before it.
        size_t call = 0;
        const std::string program = build(std::string("exact_") + c.name, c.source);
        // A fault here ends at the step limit rather than hanging.
        engine plain, e;
        ASSERT_EQ(revive_option(plain, "max-steps", "10000000"), REVIVE_OK);
        ASSERT_EQ(revive_option(e, "max-steps", "10000000"), REVIVE_OK);
        ASSERT_EQ(revive_load(plain, program.c_str(), 0, nullptr), REVIVE_OK);
        ASSERT_EQ(revive_keys(plain, c.first.c_str()), REVIVE_OK);
        for (int i = 0; i < ROUNDS; ++i) ASSERT_EQ(revive_keys(plain, c.round.c_str()), REVIVE_OK);
        // No budget is given, so the run uses up every queued key and pauses where the next one is
        // missing. That is the same point at which the other engine leaves its loop.
        ASSERT_EQ(revive_run(plain, 0), REVIVE_WAITING);

        ASSERT_EQ(revive_load(e, program.c_str(), 0, nullptr), REVIVE_OK);
        ASSERT_EQ(revive_keys(e, c.first.c_str()), REVIVE_OK);
        int keys = 0, status = REVIVE_BUDGET;
        for (;;) {
            const uint64_t budget = budgets[call++ % std::size(budgets)];
            const uint64_t before = revive_steps(e);
            status = revive_run(e, budget);
            const uint64_t ran = revive_steps(e) - before;
            // A call may stop short of its budget when it needs a key, but it must never go past
            // it.
            ASSERT_LE(ran, budget) << "at step " << before;
            if (status == REVIVE_BUDGET) {
                // When the budget is given as the reason, it must have been used up in full;
                // stopping early would be as wrong as running over.
                ASSERT_EQ(ran, budget) << "at step " << before;
            }
            if (status == REVIVE_WAITING) {
                // The last round's keys have been consumed and the run waits once more, just as
                // the plain engine does.
                if (keys == ROUNDS) break;
                ASSERT_EQ(revive_keys(e, c.round.c_str()), REVIVE_OK);
                ++keys;
            } else {
                // Any status but these two, such as the step limit or an early end, fails here at
                // once.
                ASSERT_EQ(status, REVIVE_BUDGET);
            }
        }
        EXPECT_EQ(status, REVIVE_WAITING);
        EXPECT_EQ(keys, ROUNDS);
        EXPECT_EQ(revive_steps(e), revive_steps(plain));
        EXPECT_EQ(text_of(e), text_of(plain));
        // Looks inside the engine, since the interface does not tell. Without translated
        // statements the comparison above could hold and yet say nothing about the countdown this
        // test is for.
        EXPECT_GT(revive::run::handle_engine(*e.r).translation.statements_run, 0u) << "nothing ran translated";
    }
}

TEST(Api, WithNoMoreKeysADryQueueEndsTheRunAsTheCommandLineDoes) {
    // The command line queues its whole key script and says so: the first
    // key read past it ends the run (exit code 3) instead of pausing it,
    // with or without a budget.
    const std::string program = build("no_more", WAITER);
    for (uint64_t budget : {uint64_t(0), uint64_t(1), uint64_t(3)}) {
        SCOPED_TRACE(budget);
        engine e;
        ASSERT_EQ(revive_load(e, program.c_str(), 0, nullptr), REVIVE_OK);
        // Called after the load and before the first run. WAITER then reaches wait_key with an
        // empty queue, which gave REVIVE_WAITING in the earlier test.
        revive::run::no_more_keys(e);
        // There is no complaint until the run has ended, and that is told by a null pointer, not
        // by an empty string.
        EXPECT_EQ(revive::run::end_complaint(e), nullptr);
        int status;
        // With a budget of 1 or 3 the run takes several calls to reach the key read; with 0 the
        // first call already gets there and the loop body is never needed.
        while ((status = revive_run(e, budget)) == REVIVE_BUDGET) {
        }
        EXPECT_EQ(status, REVIVE_ENDED);
        EXPECT_EQ(revive_exit_code(e), 3);
        ASSERT_NE(revive::run::end_complaint(e), nullptr);
        EXPECT_STREQ(revive::run::end_complaint(e), "revive: key script exhausted");
        EXPECT_EQ(screen_row(text_of(e), 0), "start");
    }
    // The limits' complaints are the command line's too.
    engine limited;
    ASSERT_EQ(revive_option(limited, "max-steps", "3"), REVIVE_OK);
    ASSERT_EQ(revive_load(limited, build("no_more_limit", LOOPER).c_str(), 0, nullptr), REVIVE_OK);
    revive::run::no_more_keys(limited);
    EXPECT_EQ(revive_run(limited, 0), REVIVE_STEP_LIMIT);
    EXPECT_STREQ(revive::run::end_complaint(limited), "revive: step limit reached");
}

TEST(Api, FatalErrorsAndEnds) {
    struct {
        std::string source;
        int exit_code, fatal;
        int row;
        std::string shown;  // the screen's row `row`
    } cases[] = {
        {".file MAIN\n" + show("a") + "        return_none\n", 0, 0, 0, "a"},
        {".file MAIN\n" + show("b") + "        end_program\n" + show("never"), 0, 0, 0, "b"},
        {".file MAIN\n" + show("c") + "        fatal_zero\n", 1, 30000, 1, "FATAL ERROR : (30000)"},
        {".file MAIN\n        push_const text \"NOPE\"\n        call_module 0\n        return_none\n", 1, 30004, 0,
         "FATAL ERROR : (30004)"},
    };
    // Numbers the programs end0, end1 and so on, so that each case is assembled under its own
    // name.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string program = build("end" + std::to_string(n++), c.source);
        engine e;
        ASSERT_EQ(revive_load(e, program.c_str(), 0, nullptr), REVIVE_OK);
        EXPECT_EQ(revive_run(e, 0), REVIVE_ENDED);
        EXPECT_EQ(revive_exit_code(e), c.exit_code);
        EXPECT_EQ(revive_fatal_error(e), c.fatal);
        const std::string screen = text_of(e);
        EXPECT_EQ(screen_row(screen, c.row), c.shown) << screen;
        // The same program through the command line must give the same exit code, and its output
        // must equal the whole screen, not just the one row checked above.
        revive::test::run_result cli = revive::test::run_revive({"--headless", program});
        EXPECT_EQ(cli.exit_code, c.exit_code);
        EXPECT_EQ(cli.out, screen);
    }
}

TEST(Api, ScreenCellsCursorAndTextLikeSnprintf) {
    // "Ab", then a double box corner (code 0xC9) and "z" on the next row.
    const std::string program = build("screen", ".file MAIN\n" + show("Ab") +
                                                    "        push_const text \"\\xC9z\"\n        display 1\n"
                                                    "        statement_end\n        return_none\n");
    engine e;
    ASSERT_EQ(revive_load(e, program.c_str(), 0, nullptr), REVIVE_OK);
    ASSERT_EQ(revive_run(e, 0), REVIVE_ENDED);
    uint16_t cells[25 * 80];
    revive_screen(e, cells, nullptr, nullptr);
    // A cell holds the attribute in its high byte and the character code in its low byte. The
    // cells lie row by row, 80 to a row, so cells[80] is the first one of row 1.
    EXPECT_EQ(cells[0], 0x0700 | 'A');
    EXPECT_EQ(cells[1], 0x0700 | 'b');
    EXPECT_EQ(cells[80] & 0xFF, 0xC9);
    EXPECT_EQ(cells[81] & 0xFF, 'z');
    int row = -1, col = -1;
    // Row and column can be asked for separately; a null pointer leaves that one out.
    revive_screen(e, cells, &row, nullptr);
    revive_screen(e, cells, nullptr, &col);
    EXPECT_GE(row, 0);
    EXPECT_GE(col, 0);

    // Code 0xC9 comes out as the three UTF-8 bytes of the box corner. The text is 3 + 5 + 23 = 31
    // bytes long and has 25 line ends, one for each row.
    const std::string full = "Ab\n\xE2\x95\x94z\n" + std::string(23, '\n');
    EXPECT_EQ(revive_screen_text(e, nullptr, 0), full.size());
    // The sizes cover the edges. Size 1 has room for the terminator only, 5 cuts after the first
    // byte of the corner, 31 loses the last newline, and 32 just fits. The return value is the
    // full length each time.
    for (size_t size : {size_t(1), size_t(2), size_t(4), size_t(5), full.size(), full.size() + 1, full.size() + 50}) {
        // One byte more than the call is told about; it must still hold '#' afterwards.
        std::vector<char> buf(size + 1, '#');
        EXPECT_EQ(revive_screen_text(e, buf.data(), size), full.size()) << size;
        // One byte of the size is kept for the terminator, so size 4 keeps the 3 bytes "Ab" and
        // newline, while a large buffer keeps the whole text.
        const size_t kept = std::min(size - 1, full.size());
        EXPECT_EQ(std::string(buf.data(), kept), full.substr(0, kept)) << size;
        EXPECT_EQ(buf[kept], '\0') << size;
        EXPECT_EQ(buf[size], '#') << "wrote past the size " << size;
    }
    // With size 0 not even a terminator may be written, although the pointer is valid.
    char untouched = '#';
    EXPECT_EQ(revive_screen_text(e, &untouched, 0), full.size());
    EXPECT_EQ(untouched, '#');
}

TEST(Api, PausedRunsEndAsTheUninterruptedRun) {
    // Prompts and key reads: the checkpoint's interrupt and quit prompts,
    // a wait for a key, and the start-up's prompt for another code file.
    const std::string prompts = build("paused", ".file MAIN\n" + show("one") + show("two") +
                                                    "        wait_key\n        statement_end\n" + show("three") +
                                                    "        return_none\n");
    for (const char* keys : {"{Ahead}x{Esc}n y", "{Ahead}x{Esc}{Esc}", "{Ahead}{Break}n{Enter}", "q", ""})
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {"--keys", keys, prompts}, {"--max-steps", "40", "--keys", keys, prompts}}) {
            // The command line plays the key script in one go. Its exit code, output and error
            // text are then what check_api_runs is given to hold the interface to.
            revive::test::run_result cli = revive::test::run_revive(args);
            revive::test::check_api_runs(args, cli.exit_code, cli.out, cli.err);
        }
    // The password prompt of SET.
    const std::string password = build("password", ".file MAIN\n        push_const text \"x\"\n        set 0x6A\n"
                                                   "        statement_end\n" + show("done") + "        wait_key\n"
                                                   "        statement_end\n        return_none\n");
    // The program reads one more key after the prompt, at its wait_key; the z that follows {Enter}
    // in the first script is meant for that.
    for (const char* keys : {"abc{Enter}z", "secret12z", "ab"}) {
        std::vector<std::string> args = {"--keys", keys, password};
        revive::test::run_result cli = revive::test::run_revive(args);
        revive::test::check_api_runs(args, cli.exit_code, cli.out, cli.err);
    }
    const std::string moved = build("moved", ".file MAIN\n" + show("running") + "        wait_key\n"
                                                 "        statement_end\n        return_none\n");
    const std::string dir = fs::path(moved).parent_path().string();
    // Done after the assembly, which creates the code file under the name APP.OVL. With the file
    // renamed, start-up cannot find it and has to ask for another one.
    fs::rename(dir + "/APP.OVL", dir + "/OTHER.OVL");
    // The answers are the right file with and without a key for wait_key, a file that does not
    // exist, and a path never finished with {Enter}. The directory becomes part of a key script,
    // so it must not contain braces.
    for (std::string keys : {dir + "/OTHER.OVL{Enter}k", dir + "/OTHER.OVL{Enter}", dir + "/NONE.OVL{Enter}", dir}) {
        std::vector<std::string> args = {"--keys", keys, moved};
        revive::test::run_result cli = revive::test::run_revive(args);
        revive::test::check_api_runs(args, cli.exit_code, cli.out, cli.err);
    }
}

}  // namespace
