// Functions reached through their opcodes in a running application.
#include <gtest/gtest.h>

#include "../support/e2e.h"

namespace {

using revive::test::screen_row;

// Shows the value on the stack at (row, 1) and ends the statement.
std::string show_at(int row) {
    // The value must already be on the stack, as row and column are pushed after it and display
    // takes all three.
    return "        push_small_int " + std::to_string(row) +
           "\n        push_small_int 1\n        display 3\n        statement_end\n";
}

// Each statement leaves its result on a screen row of its own. Program rows count from 1 but
// screen_row counts from 0, so show_at(2) is read back as row 1.
TEST(FunctionsEndToEnd, OpcodesComputeAndTypeErrorsAbandonTheStatement) {
    std::string src = R"(
.program "FUNCS"
.message 2179 "Wrong type of operand"
.file MAIN
        push_const text "x"         ; ABS("x"): a type error; the message
        abs                         ; goes to the cursor, at row 1
)" + show_at(7) + R"(
        push_const text "abcdef"    ; SGET("abcdef", 3, 2)
        push_small_int 3
        push_small_int 2
        sget
)" + show_at(2) + R"(
        push_small_int 3            ; MAX(3, 7, 5)
        push_small_int 7
        push_small_int 5
        max 3
)" + show_at(3) + R"(
        push_small_int 1            ; TDWK(RDATE(1, 1, 2000))
        push_small_int 1
        push_const int 2000
        rdate
        tdwk
)" + show_at(4) + R"(
        push_small_int 100          ; FV2(100, 0.1, 2)
        push_const double 0.1
        push_small_int 2
        fv2
)" + show_at(5) + R"(
        push_small_int 1            ; AVE(1, 2) rounds away from zero
        push_small_int 2
        ave 2
        ctxt
        push_const text "hello WORLD"
        icap2
        join_blank                  ; joined with ICAP2("hello WORLD")
)" + show_at(6) + R"(
        push_const text "after"
)" + show_at(8) + R"(
        drive                       ; DRIVE is null
)" + show_at(9) + R"(
        return_none
)";
    std::string error;
    std::string app = revive::test::assemble("functions_e2e", src, error);
    // Without an assembled program there is nothing to run, so the test stops here and shows the
    // assembler's message.
    ASSERT_FALSE(app.empty()) << error;
    auto r = revive::test::run_revive({"--headless", app});
    // A type error ends only its own statement, so the program still finishes normally.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(screen_row(r.out, 0), "Wrong type of operand");
    EXPECT_EQ(screen_row(r.out, 1), "bcd");
    EXPECT_EQ(screen_row(r.out, 2), "7");
    EXPECT_EQ(screen_row(r.out, 3), "Saturday");
    // 100 * 1.1 * 1.1 is 121, shown as currency although no operand was one.
    EXPECT_EQ(screen_row(r.out, 4), "$121.00");
    // The average 1.5 becomes 2, and ICAP2 lowers the capitals inside WORLD.
    EXPECT_EQ(screen_row(r.out, 5), "2 Hello World");
    EXPECT_EQ(screen_row(r.out, 6), "");  // the abandoned statement showed nothing
    EXPECT_EQ(screen_row(r.out, 7), "after");
    // No null text is set by the program, so the null shows in its default form.
    EXPECT_EQ(screen_row(r.out, 8), "-0-");
}

}  // namespace
