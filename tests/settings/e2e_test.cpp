// SET and the error-control instruction in a running application.
#include <gtest/gtest.h>

#include "../support/e2e.h"

namespace {

using revive::test::screen_row;

// Shows the value on the stack at (row, 1) and ends the statement.
std::string show_at(int row) {
    // display takes the value, then row and column, from the stack. Rows count from 1 here but
    // from 0 in screen_row, so the value of show_at(3) is checked as row 2.
    return "        push_small_int " + std::to_string(row) +
           "\n        push_small_int 1\n        display 3\n        statement_end\n";
}

TEST(SettingsEndToEnd, ErrorVariableAndMessageControl) {
    std::string src = R"(
.program "SETS"
.message 398 "Separator clash"
.file MAIN
        push_const text "ERR"       ; name the error variable
        error_control 2
        statement_end
        error_control 1             ; messages off
        statement_end
        push_const text "."         ; delimiter = "." clashes with the decimal point
        set 0x25
        statement_end
        push_const text "ERR"       ; 398, though no message was shown
        var_ref
)" + show_at(3) + R"(
        push_const text "ERR"       ; the display statement succeeded: 0
        var_ref
)" + show_at(4) + R"(
        error_control 0             ; messages on again
        statement_end
        push_const text "."
        set 0x25
        statement_end
        push_const text "n/a"       ; null text
        set 0x84
        statement_end
        push_const null int
)" + show_at(5) + R"(
        push_const text "."         ; a SET that succeeds clears the pending error
        set 0x25
        push_const text "n/b"
        set 0x84
        statement_end
        push_const text "ERR"
        var_ref
)" + show_at(6) + R"(
        return_none
)";
    std::string error;
    std::string app = revive::test::assemble("settings_e2e", src, error);
    // An empty path means the assembler refused the source, so the test stops here with its reason
    // instead of running nothing.
    ASSERT_FALSE(app.empty()) << error;
    auto r = revive::test::run_revive({"--headless", app});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // This message comes from the second clash, made after messages were switched on again.
    EXPECT_EQ(screen_row(r.out, 0), "Separator clash") << r.out;
    EXPECT_EQ(screen_row(r.out, 2), "398") << r.out;
    EXPECT_EQ(screen_row(r.out, 3), "0") << r.out;
    EXPECT_EQ(screen_row(r.out, 4), "n/a") << r.out;
    // Both SETs belong to one statement: the first leaves 398 pending, the second succeeds and
    // clears it before the statement ends.
    EXPECT_EQ(screen_row(r.out, 5), "0") << r.out;
    // The first clash happened with messages off and the third was cleared in time, so neither may
    // add a line.
    EXPECT_EQ(screen_row(r.out, 1), "") << "only one message was shown";
}

}  // namespace
