// The bundled example applications, assembled from their sources and run
// headless with a frozen clock: the screens users see, the colours and the
// exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/e2e.h"
#include "run/engine.h"
#include "core/messages.h"
#include "support/engine_fixture.h"

namespace {

using revive::test::screen_row;

// Assembles examples/NAME/NAME.asm into a scratch directory; returns the
// program path.
std::string build_example(const std::string& name, const std::string& upper) {
    std::string source_path = std::string(REVIVE_SOURCE_DIR) + "/examples/" + name + "/" + name + ".asm";
    std::ifstream in(source_path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named source instead of a string.
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // EXPECT rather than ASSERT here and below: gtest's ASSERT macros return without a value,
    // which a function returning a string cannot do. After a failure the path is still returned.
    EXPECT_FALSE(source.empty()) << "cannot read " << source_path;
    // The program gets a scratch directory to itself, because callers clean up by removing the
    // parent directory of the returned path with everything in it.
    std::string program = revive::test::scratch_dir("example_" + name) + "/" + upper + ".EXE", error;
    EXPECT_TRUE(revive::tools::assemble_text(source, program, error)) << error;
    return program;
}

// The path with its extension replaced.
std::string companion(const std::string& program, const char* extension) {
    // LOAN.EXE with ".MSG" gives LOAN.MSG. With no dot at all rfind returns npos, so the whole
    // path is kept and the extension appended.
    return program.substr(0, program.rfind('.')) + extension;
}

// Runs the program headless with the options and application arguments.
revive::test::run_result run(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& options = {}) {
    // The due dates expected below count from this clock, so changing it changes the rows of every
    // loan schedule.
    std::vector<std::string> argv = {"--headless", "--clock", "2024-01-31T10:00:00", "--max-steps", "5000000"};
    // Order matters: engine options go before the program, the application's own arguments after
    // it.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return revive::test::run_revive(argv);
}

int line_count(const std::string& dump) {
    int n = 0;
    // The comparison adds 0 or 1, so this counts newlines; a last row without one would not be
    // counted.
    for (char c : dump) n += c == '\n';
    return n;
}

// The program is assembled once for the whole suite, and the tests only read its path. Each run is
// a separate call on that same program, so no test depends on another.
class LoanExample : public revive::test::engine_fixture {
protected:
    static std::string program;
    static void SetUpTestSuite() { program = build_example("loan", "LOAN"); }
    static void TearDownTestSuite() { std::filesystem::remove_all(std::filesystem::path(program).parent_path()); }
};
std::string LoanExample::program;

TEST_F(LoanExample, TwelveMonthSchedule) {
    // First period: 10,000 * 0.05 / 12 = 41.67 interest, 856.07 - 41.67 = 814.40 principal,
    // leaving 9,185.60. Period n stands in row 6 + n.
    auto r = run(program, {"10000", "0.05", "12"});
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(line_count(r.out), 25);
    EXPECT_EQ(screen_row(r.out, 0), " LOAN SCHEDULE");
    EXPECT_EQ(screen_row(r.out, 1), " Amount borrowed   $10,000.00");
    EXPECT_EQ(screen_row(r.out, 2), " Yearly rate       5.00%");
    EXPECT_EQ(screen_row(r.out, 3), " Monthly payment   $856.07");
    EXPECT_EQ(screen_row(r.out, 5),
              "  No  Due date           Payment       Interest      Principal        Balance");
    // Started on 31 January: payments fall on the 28th from February on.
    EXPECT_EQ(screen_row(r.out, 7),
              "   1  28 Feb 2024        $856.07         $41.67        $814.40      $9,185.60");
    EXPECT_EQ(screen_row(r.out, 17),
              "  11  28 Dec 2024        $856.07          $7.09        $848.98        $852.57");
    // The last payment clears the balance exactly.
    EXPECT_EQ(screen_row(r.out, 18),
              "  12  28 Jan 2025        $856.12          $3.55        $852.57          $0.00");
    // Eleven payments of 856.07 and the last of 856.12 make 10,272.89. The last one is 852.57
    // still owed plus 3.55 interest, five cents above the regular payment, which absorbs the
    // rounding of the earlier rows.
    EXPECT_EQ(screen_row(r.out, 20), " Total                $10,272.89        $272.89");
    EXPECT_EQ(screen_row(r.out, 21), "");
}

TEST_F(LoanExample, ColoursOfTitleAndColumns) {
    auto r = run(program, {"10000", "0.05", "12"}, {"--screen-format", "ansi"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // In the ANSI sequences 0 resets, 93 is the bright yellow foreground and 40 the black
    // background. The amounts below are matched with their leading blanks, so the colour must
    // cover the full 14-column field.
    EXPECT_NE(screen_row(r.out, 0).find("\x1b[0;93;40mLOAN SCHEDULE"), std::string::npos) << "yellow title";
    std::string first = screen_row(r.out, 7);
    EXPECT_NE(first.find("\x1b[0;97;40m       $856.07"), std::string::npos) << "white payment: " << first;
    EXPECT_NE(first.find("\x1b[0;91;40m        $41.67"), std::string::npos) << "light red interest: " << first;
    EXPECT_NE(first.find("\x1b[0;92;40m       $814.40"), std::string::npos) << "light green principal: " << first;
}

TEST_F(LoanExample, LongScheduleShowsItsEnd) {
    auto r = run(program, {"250000", "0.065", "360"});
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_EQ(screen_row(r.out, 3), " Monthly payment   $1,580.17");
    // Rows 7 to 20 hold periods 1 to 14; the rest is skipped up to the last period, so the end of
    // the schedule and the total stay on the screen.
    EXPECT_EQ(screen_row(r.out, 20),
              "  14  28 Mar 2025      $1,580.17      $1,337.72        $242.45    $246,722.10");
    EXPECT_EQ(screen_row(r.out, 21), " ...");
    EXPECT_EQ(screen_row(r.out, 22).substr(0, 17), " 360  28 Jan 2054");
    // Number and date take 17 columns, then come four amounts of 15 columns each, a blank and 14
    // for the figure. The balance therefore starts at 17 + 3 * 15 + 1 = 63.
    EXPECT_EQ(screen_row(r.out, 22).substr(63), "         $0.00");
    EXPECT_EQ(screen_row(r.out, 24).substr(0, 6), " Total");
}

TEST_F(LoanExample, InterestFreeLoanSharesTheAmount) {
    // At rate 0 the usual annuity formula becomes 0 / 0, so this case needs the plain share: 1200
    // / 3 = 400.
    auto r = run(program, {"1200", "0", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(screen_row(r.out, 3), " Monthly payment   $400.00");
    EXPECT_EQ(screen_row(r.out, 9),
              "   3  28 Apr 2024        $400.00          $0.00        $400.00          $0.00");
}

TEST_F(LoanExample, FiguresThatGiveNoSchedule) {
    const std::string no_schedule = "No schedule: the figures give no payment (periods: 1 to 1200).";
    // The figures 0 and 1201 lie just outside the two ends of the permitted periods. In the case
    // with "abc" and "twelve" two arguments are bad, hence the message appears twice before the
    // refusal.
    struct {
        std::vector<std::string> args;
        std::vector<std::string> rows;  // the first rows of the screen
    } cases[] = {
        {{}, {"LOAN - the payment schedule of a loan", "", "usage: revive LOAN.EXE AMOUNT RATE PERIODS"}},
        {{"10000", "0.05"}, {"LOAN - the payment schedule of a loan"}},
        {{"abc", "0.05", "twelve"},
         {"Not a number: amount, rate and periods must be numbers",
          "Not a number: amount, rate and periods must be numbers", no_schedule}},
        {{"10000", "0.05", "0"}, {no_schedule}},
        {{"10000", "0.05", "1201"}, {no_schedule}},
    };
    for (const auto& c : cases) {
        auto r = run(program, c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Only the listed rows are compared; what follows them on the screen is left open.
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(screen_row(r.out, int(i)), c.rows[i]) << "arguments: " << c.args.size() << "\n" << r.out;
    }
}

class CalcExample : public revive::test::engine_fixture {
protected:
    static std::string program;
    static void SetUpTestSuite() { program = build_example("calc", "CALC"); }
    static void TearDownTestSuite() { std::filesystem::remove_all(std::filesystem::path(program).parent_path()); }
};
std::string CalcExample::program;

TEST_F(CalcExample, EvaluatesEachArgument) {
    // All cases share one run, so the rows after "(1+abc)" also show that an ordinary error does
    // not stop later expressions. The square root is cut, not rounded: its next digits, 51, would
    // have raised the final 09 to 10.
    struct {
        const char* arg;
        const char* value_row;
    } cases[] = {
        {"(1+2)*3", "  = 9"},
        {"(SQRT(2))", "  = 1.41421356237309"},
        {"(PMT1(0.05/12, 12, 10000))", "  = $856.07"},
        {"42", "  = 42"},
        {"(1/0)", "  = -0-"},                                    // no value: null
        {"(1+abc)", "  error: an operand has the wrong type"},  // the engine's message
        {"(a=b)", "  = (a=b)"},                                  // not an expression: the text
        {"(TDWK(RDATE(1,1,2000)))", "  = Saturday"},
        {"(2**10)", "  = 1024."},
    };
    std::vector<std::string> args;
    for (const auto& c : cases) args.push_back(c.arg);
    auto r = run(program, args);
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_EQ(screen_row(r.out, 0), "Expression calculator");
    // Each argument takes two rows, the expression and its result, starting at row 2. Nine cases
    // end at row 19, and row 20 must be empty.
    int row = 2;
    for (const auto& c : cases) {
        EXPECT_EQ(screen_row(r.out, row), c.arg) << r.out;
        EXPECT_EQ(screen_row(r.out, row + 1), c.value_row) << r.out;
        row += 2;
    }
    EXPECT_EQ(screen_row(r.out, row), "");
}

TEST_F(CalcExample, UnknownFunctionEndsWithFatalError) {
    auto r = run(program, {"(FOO(1))", "(1+1)"});
    EXPECT_EQ(r.exit_code, 1);
    // Rows 2 and 3 belong to the first expression; "(1+1)" would have appeared in row 4.
    EXPECT_EQ(screen_row(r.out, 3), "  fatal error: unknown function or feature not available") << r.out;
    EXPECT_EQ(screen_row(r.out, 4), "") << "nothing runs after a fatal error";
}

TEST_F(CalcExample, UsageWithoutArguments) {
    auto r = run(program, {});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(screen_row(r.out, 2), "usage: revive CALC.EXE EXPRESSION...");
}

TEST_F(CalcExample, NineExpressionsAtMost) {
    std::vector<std::string> args;
    for (int i = 1; i <= 11; ++i) args.push_back(std::to_string(i));
    auto r = run(program, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The ninth expression is at row 2 + 2 * 8 = 18; the tenth would start at row 20.
    EXPECT_EQ(screen_row(r.out, 18), "9");
    EXPECT_EQ(screen_row(r.out, 19), "  = 9");
    EXPECT_EQ(screen_row(r.out, 20), "");
}

// Every message the engine can raise has a text of the application's own,
// so no user of the examples sees a bare number.
struct ExampleMessages : revive::test::engine_fixture {};

TEST_F(ExampleMessages, CoverEveryEngineMessage) {
    // This list is kept by hand: a message number added to the engine is checked only once it is
    // entered here.
    const int numbers[] = {20,    85,    93,    186,   198,   207,   398,   561,   562,   732,  747,  2044,
                           2177,  2178,  2179,  30000, 30001, 30002, 30003, 30004, 30006, 30007, 30008,
                           30058};
    revive::run::engine_init_for_tests(e);
    for (auto [name, upper] : {std::pair{"loan", "LOAN"}, std::pair{"calc", "CALC"}}) {
        std::string msg = companion(build_example(name, upper), ".MSG");
        ASSERT_TRUE(revive::run::open_message_file(e, msg.c_str())) << msg;
        for (int n : numbers) {
            // Expanded text stops at 79 characters, so 80 bytes hold it with its terminator. A
            // number without a record reads as empty text, which the check on the first character
            // catches.
            char text[80] = {};
            revive::run::read_message(e, n, text);
            EXPECT_NE(text[0], 0) << name << ": no text for message " << n;
        }
        // Both applications use the same engine, so the file is closed before its directory is
        // removed and the next one opened.
        revive::run::close_message_file(e);
        std::filesystem::remove_all(std::filesystem::path(msg).parent_path());
    }
}

}  // namespace
