// Text variables evaluated as expressions (0xC2) in a running application.
#include <gtest/gtest.h>

#include "../support/e2e.h"

namespace {

using revive::test::screen_row;

// Evaluates the text variable NAME and shows the result at (row, 1).
std::string show_eval(const char* name, int row) {
    // Pushes the name, replaces it by the evaluated result, then adds row and column to make the
    // three operands of display. If the evaluation aborts, display is not reached and the row
    // stays blank.
    return std::string("        push_const text \"") + name + "\"\n        dot_ref_eval\n" +
           "        push_small_int " + std::to_string(row) +
           "\n        push_small_int 1\n        display 3\n        statement_end\n";
}

std::string assign_text(const char* name, const char* text) {
    // The text goes into the assembler source between quotes, so the caller must escape quotes
    // inside it: the C++ literal \\\"5\\\" reaches the assembler as \"5\" and the variable as "5".
    return std::string("        push_const text \"") + name + "\"\n        push_const text \"" + text +
           "\"\n        assign\n        statement_end\n";
}

TEST(ExpressionsEndToEnd, TextVariablesAreEvaluated) {
    // Program rows count from 1 and screen_row from 0, so what is shown at row 2 is read back as
    // row 1.
    std::string src = std::string(R"(
.program "EXPR"
.message 20 "Variable $1 not found"
.message 30007 "Feature not available"
.file MAIN
)") + assign_text("F", "(2+3)*4") + show_eval("F", 2) +
                      assign_text("G", "(a=b)") + show_eval("G", 3) +            // does not compile
                      assign_text("H", "Total: \\\"5\\\"") + show_eval("H", 4) +  // a plain text
                      assign_text("P", ".F") + show_eval("P", 5) +               // another variable's text
                      assign_text("Q", "(MAX(1, 7, 3) + .N)") + show_eval("Q", 6) +  // N is absent
                      R"(        push_const text "after"
        push_small_int 7
        push_small_int 1
        display 3
        statement_end
)" + "        return_none\n";
    std::string error;
    std::string app = revive::test::assemble("expr_e2e", src, error);
    ASSERT_FALSE(app.empty()) << error;
    auto r = revive::test::run_revive({"--headless", app});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Evaluating Q finds no variable N, and message 20 appears on the top row with the name in
    // place of $1. That abandons the one statement: its row stays blank, the next statement still
    // runs and the exit code is 0.
    EXPECT_EQ(screen_row(r.out, 0), "Variable N not found");
    EXPECT_EQ(screen_row(r.out, 1), "20") << r.out;
    EXPECT_EQ(screen_row(r.out, 2), "(a=b)");
    EXPECT_EQ(screen_row(r.out, 3), "Total: \"5\"");
    // P holds .F, and the text of F found through it is evaluated in turn: (2+3)*4 gives 20 and
    // not the text itself.
    EXPECT_EQ(screen_row(r.out, 4), "20") << r.out;
    EXPECT_EQ(screen_row(r.out, 5), "") << "the abandoned statement showed nothing";
    EXPECT_EQ(screen_row(r.out, 6), "after");
}

TEST(ExpressionsEndToEnd, UnknownFunctionEndsTheProgram) {
    // FOO(1) compiles, since an unknown name before parentheses becomes a call by name; it fails
    // when the call runs. Unlike the missing variable above, this ends the program with exit code
    // 1, so the following statement must leave no trace in the output.
    std::string src = std::string(R"(
.program "EXPRF"
.message 30007 "Feature not available"
.file MAIN
)") + assign_text("R", "(FOO(1))") + show_eval("R", 3) + R"(        push_const text "not reached"
        display 1
        statement_end
        return_none
)";
    std::string error;
    std::string app = revive::test::assemble("expr_e2e_fatal", src, error);
    ASSERT_FALSE(app.empty()) << error;
    auto r = revive::test::run_revive({"--headless", app});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("Feature not available"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not reached"), std::string::npos) << r.out;
}

// The same texts evaluated again, while SET changes how they compile:
// each evaluation gives what compiling the text under the settings of that
// moment gives.
TEST(ExpressionsEndToEnd, EvaluationsFollowTheSettings) {
    auto set = [](const char* text, const char* item) {
        return std::string("        push_const text \"") + text + "\"\n        set " + item + "\n        statement_end\n";
    };
    // The currency convention: symbol, decimals, "B" (1,234.56), symbol first.
    auto currency = [](const char* symbol) {
        return std::string("        push_const text \"") + symbol +
               "\"\n        push_small_int 2\n        push_const text \"B\"\n        set 0x64\n        statement_end\n";
    };
    // F and G are each assigned once and then evaluated three times, so a changed result can come
    // only from the settings. Each setting is finally put back, which shows that the first result
    // returns as well.
    std::string src = std::string(R"(
.program "EXPRS"
.file MAIN
)") + assign_text("F", "(SLEN(NIL))") + show_eval("F", 5) +
                      set("NIL", "0x84") + show_eval("F", 7) +  // NIL is the null text now
                      set("-0-", "0x84") + show_eval("F", 9) +
                      assign_text("G", "($5 * 2)") + show_eval("G", 11) +
                      currency("#") + show_eval("G", 13) +  // $5 is no amount under another symbol
                      currency("$") + show_eval("G", 15) + "        return_none\n";
    std::string error;
    std::string app = revive::test::assemble("expr_e2e_settings", src, error);
    ASSERT_FALSE(app.empty()) << error;
    auto r = revive::test::run_revive({"--headless", app});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // No variable NIL exists, so the name stands for its own three characters and SLEN gives 3.
    // Once NIL is the null text the length is 0, and restoring -0- brings back 3.
    EXPECT_EQ(screen_row(r.out, 4), "3") << r.out;  // the name's own text
    EXPECT_EQ(screen_row(r.out, 6), "0") << r.out;  // the null text
    EXPECT_EQ(screen_row(r.out, 8), "3") << r.out;
    EXPECT_EQ(screen_row(r.out, 10), "$10.00") << r.out;
    // With # as the symbol, $5 is read as a name, and multiplying it raises the error on the top
    // row. The statement is abandoned, so the row checked next stays blank, yet the program goes
    // on to the last evaluation.
    EXPECT_EQ(screen_row(r.out, 0), "Error : (2179)") << "a name times 2";
    EXPECT_EQ(screen_row(r.out, 12), "") << r.out;
    EXPECT_EQ(screen_row(r.out, 14), "$10.00") << r.out;
}

}  // namespace
