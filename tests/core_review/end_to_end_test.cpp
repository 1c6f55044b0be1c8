// The engine core through build/revive: start-up and the command line,
// the statement checkpoint with its interrupt and quit prompts, abandoned
// sub-runs, module calls and nesting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/e2e.h"

using namespace revive::test;

namespace {

std::string build(const std::string& name, const std::string& source) {
    std::string error;
    std::string program = assemble(name, source, error);
    EXPECT_FALSE(program.empty()) << error;
    return program;
}

// Shows the constant text at the cursor as its own statement.
std::string show(const std::string& text) {
    return "        push_const text \"" + text + "\"\n        display 1\n        statement_end\n";
}

// Shows the value of variable `name`.
std::string show_var(const std::string& name) {
    return "        push_const text \"" + name + "\"\n        var_ref_or_name\n        display 1\n        statement_end\n";
}

std::string rows(const std::string& dump, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += screen_row(dump, i) + "|";
    return s;
}

}  // namespace

TEST(startup, arguments_become_variables) {
    const std::string program = build("args", ".file MAIN\n" + show_var("#ARGC") + show_var("%1") + show_var("%2") +
                                                  "        push_const text \"%3\"\n        var_ref_or_name\n"
                                                  "        push_small_int 1\n        add\n        display 1\n"
                                                  "        statement_end\n"
                                                  "        return_none\n");
    struct {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"!", "A", "B"}, "3|A|B|"},
        {{"A", "!", "B"}, "4|A|!|"},
        {{}, "1|%1|%2|"},
        {{"x", "y", "12"}, "4|x|y|13|"},          // INTEGER 12
        {{"x", "y", "1.5"}, "4|x|y|2.5|"},        // DOUBLE
        {{"x", "y", "12/25/89"}, "4|x|y|12/26/89|"},  // DATE, default template
    };
    for (const auto& c : cases) {
        std::vector<std::string> a = {"--headless", program};
        a.insert(a.end(), c.args.begin(), c.args.end());
        run_result r = run_revive(a);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const int n = int(std::count(c.shown.begin(), c.shown.end(), '|'));
        EXPECT_EQ(rows(r.out, n), c.shown) << c.args.size();
    }
}

TEST(startup, companions_found_next_to_a_program_without_extension) {
    // apps.v2/PROG: the extension is appended to the whole path, so the
    // code file is apps.v2/PROG.OVL and the message file apps.v2/PROG.MSG.
    std::string dir = scratch_dir("apps.v2");
    std::string error;
    std::string src = ".message 2179 \"Wrong type\"\n.file MAIN\n" + show_var("%0-0") +
                      "        invalid_op\n        statement_end\n        return_none\n";
    ASSERT_TRUE(revive::tools::assemble_text(src, dir + "/PROG", error)) << error;
    ASSERT_TRUE(std::filesystem::exists(dir + "/PROG.OVL"));
    run_result r = run_revive({"--headless", dir + "/PROG"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(screen_row(r.out, 0), dir + "/PROG");
    EXPECT_EQ(screen_row(r.out, 1), "Wrong type");
}

TEST(startup, missing_code_file_asks_for_another_name) {
    std::string program = build("ovl", ".file MAIN\n" + show("running") + "        return_none\n");
    std::string dir = std::filesystem::path(program).parent_path().string();
    std::filesystem::rename(dir + "/APP.OVL", dir + "/OTHER.OVL");
    // The answer is stripped of blanks before and after it.
    run_result r = run_revive({"--headless", "--keys", "  " + dir + "/OTHER.OVL   {Enter}", program});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(screen_row(r.out, 0), "Cannot find overlay file : " + dir + "/APP.OVL");
    EXPECT_EQ(screen_row(r.out, 1).rfind("Enter new file spec:", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("running"), std::string::npos) << r.out;

    r = run_revive({"--headless", "--keys", dir + "/NONE.OVL{Enter}", program});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Cannot open file : " + dir + "/NONE.OVL"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("running"), std::string::npos);
}

TEST(checkpoint, errors_and_fatal_errors_with_and_without_messages) {
    // Error messages off: the error is not shown, still becomes the error
    // variable; a fatal error then shows all the same.
    const std::string body = "        push_const text \"ERR\"\n        error_control 2\n        statement_end\n"
                             "        error_control 1\n        statement_end\n"
                             "        push_const text \"X\"\n        push_block {\npush_small_int 4\ninvalid_op\nreturn_value\n}\n"
                             "        eval_block\n        assign\n        statement_end\n" +
                             show_var("ERR") + show_var("X") +
                             "        error_control 0\n        statement_end\n"
                             "        invalid_op\n        statement_end\n"
                             "        error_control 1\n        statement_end\n"
                             "        fatal_zero\n";
    struct {
        std::string messages;
        std::string shown;
    } cases[] = {
        {"", "2179|X|Error : (2179)|FATAL ERROR : (30000)|"},
        {".message 2179 \"Bad operand\"\n.message 30000 \"Stopped\" \"at once\"\n", "2179|X|Bad operand|Stopped|at once|"},
    };
    for (const auto& c : cases) {
        run_result r = run_revive({"--headless", build("errors", c.messages + ".file MAIN\n" + body)});
        EXPECT_EQ(r.exit_code, 1);
        const int n = int(std::count(c.shown.begin(), c.shown.end(), '|'));
        EXPECT_EQ(rows(r.out, n), c.shown);
    }
}

TEST(checkpoint, interrupt_and_quit_prompts) {
    const std::string press = "Press [ESC] to abort, any key else to continue";
    const std::string quit = "Type [ESC] to QUIT, any other key to continue";
    // "one", checkpoint, "two": keys typed ahead are seen at the checkpoint.
    const std::string program = build("prompts", ".file MAIN\n" + show("one") + show("two") + "        return_none\n");
    struct {
        std::string keys;
        std::string shown;
    } cases[] = {
        {"{Ahead}x{Esc}{Esc}", "one||" + press + "|" + quit + "||"},
        {"{Ahead}x{Esc}n", "one||" + press + "|" + quit + "|two|"},
        {"{Ahead}xn", "one||" + press + "|two||"},
        {"{Ahead}{Break}{Esc}{Esc}", "one||" + press + "|" + quit + "||"},
        {"x", "one|two||"},  // not typed ahead: never seen by the check
    };
    for (const auto& c : cases) {
        run_result r = run_revive({"--headless", "--keys", c.keys, program});
        EXPECT_EQ(r.exit_code, 0) << c.keys << r.err;
        const int n = int(std::count(c.shown.begin(), c.shown.end(), '|'));
        EXPECT_EQ(rows(r.out, n), c.shown) << c.keys << "\n" << r.out;
    }

    // A failed statement reports its error and runs no interrupt check; the
    // key waits for the next checkpoint.
    run_result r = run_revive({"--headless", "--keys", "{Ahead}xn",
                               build("prompt_err", ".file MAIN\n        invalid_op\n        statement_end\n" +
                                                       show("two") + "        return_none\n")});
    EXPECT_EQ(rows(r.out, 5), "Error : (2179)|two||" + press + "||");

    // The loop step's check sets the request; the quit question waits for
    // the next checkpoint, after "mid" was shown.
    r = run_revive({"--headless", "--keys", "{Ahead}x{Esc}{Esc}",
                    build("prompt_loop", ".file MAIN\n        push_block {\npush_false\nreturn_truth\n}\n"
                                         "        loop_test next\nnext:\n" +
                                             show("mid") + show("never") + "        return_none\n")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(rows(r.out, 5), "|" + press + "|mid|" + quit + "||") << r.out;
}

TEST(checkpoint, abandoned_sub_runs_repeat_without_leaking) {
    // 300 statements whose block is abandoned, through F3, 8C and FE: no
    // level, mark or stack entry may be left behind by any of them.
    std::string src = ".file MAIN\n"
                      "        error_control 1\n        statement_end\n"
                      "        push_const text \"I\"\n        push_small_int 0\n        assign\n        statement_end\n"
                      "top:    push_block {\npush_const text \"I\"\nvar_ref\npush_small_int 100\nlt\nreturn_truth\n}\n"
                      "        loop_test done\n"
                      "        push_const text \"X\"\n"
                      "        push_block {\npush_small_int 1\npush_small_int 2\ninvalid_op\nreturn_value\n}\n"
                      "        assign_block\n        statement_end\n"
                      "        push_block {\npush_small_int 3\ninvalid_op\nreturn_truth\n}\n"
                      "        loop_test skip\nskip:   statement_end\n"
                      "        push_const text \"Y\"\n"
                      "        push_block {\npush_small_int 5\ninvalid_op\nreturn_value\n}\n"
                      "        eval_block\n        assign\n        statement_end\n"
                      "        push_const text \"I\"\n        push_const text \"I\"\n        var_ref\n"
                      "        push_small_int 1\n        add\n        assign\n        statement_end\n"
                      "        jump_abs top\n"
                      "done:\n" +
                      show_var("I") + show_var("X") + show_var("Y") + "        return_none\n";
    run_result r = run_revive({"--headless", build("abandon", src)});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(rows(r.out, 3), "100|X|Y|");
}

TEST(modules, forms_names_and_parameters) {
    const std::string src =
        ".file MAIN\n"
        // One name: the file's main code, though LIB has a procedure LIB.
        "        push_const text \"lib\"\n        call_module 0\n        statement_end\n"
        // Two names, lower case.
        "        push_const text \"lib\"\n        push_const text \"lib\"\n        call_module 0x80\n        statement_end\n"
        // Three parameters, then one: %2 and %3 keep the first call's values.
        "        push_const text \"SHOW\"\n        push_const text \"a\"\n        push_const text \"b\"\n"
        "        push_small_int 3\n        call_module 3\n        statement_end\n"
        "        push_const text \"SHOW\"\n        push_const text \"z\"\n        call_module 1\n        statement_end\n" +
        show_var("%1-1") + show_var("%3-1") +
        // A name far longer than 14 characters is cut, not found: fatal 4.
        "        push_const text \"" + std::string(300, 'L') + "\"\n        call_module 0\n        return_none\n"
        ".file LIB\n" + show("lib main") + "        return_none\n"
        ".proc LIB\n" + show("lib proc") + "        return_none\n"
        ".file SHOW\n" + show_var("%1") + show_var("%2") + show_var("%3") + "        return_none\n";
    run_result r = run_revive({"--headless", build("forms", src)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(rows(r.out, 11), "lib main|lib proc|a|b|3|z|b|3|z|3|FATAL ERROR : (30004)|") << r.out;
}

TEST(modules, twenty_three_levels_of_calls_and_sub_runs) {
    // M counts its invocation in D and, while D < LIMIT, calls itself from
    // a block: invocation k runs at level 2k - 1, so LIMIT 12 reaches level
    // 23 and LIMIT 13 asks for a 24th.
    for (int limit : {12, 13}) {
        const std::string src =
            ".file MAIN\n"
            "        push_const text \"D\"\n        push_small_int 0\n        assign\n        statement_end\n"
            "        push_const text \"M\"\n        call_module 0\n        statement_end\n" +
            show_var("D") + "        return_none\n"
            ".file M\n"
            "        push_const text \"D\"\n        push_const text \"D\"\n        var_ref\n"
            "        push_small_int 1\n        add\n        assign\n        statement_end\n"
            "        push_const text \"D\"\n        var_ref\n        push_small_int " + std::to_string(limit) + "\n"
            "        lt\n        and_exit\n"
            "        push_const text \"X\"\n"
            "        push_block {\npush_const text \"M\"\ncall_module 0\npush_true\nreturn_truth\n}\n"
            "        assign_block\n        statement_end\n"
            "        return_none\n";
        run_result r = run_revive({"--headless", build("levels" + std::to_string(limit), src)});
        if (limit == 12) {
            EXPECT_EQ(r.exit_code, 0) << r.out;
            EXPECT_EQ(screen_row(r.out, 0), "12");
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(screen_row(r.out, 0), "FATAL ERROR : (30003)") << r.out;
        }
    }
}

TEST(modules, evicted_owner_of_a_sub_run_is_reloaded) {
    // Arena of 10,000 bytes: main 6,000, SUB and BAD 4,800 each, so every
    // call from main's blocks evicts main. The block's caller is main's
    // sub-run: on SUB's return main comes back at its place, and when BAD
    // abandons the block the sub-run makes main resident again too.
    const std::string src =
        ".file MAIN\n" + show("before") +
        "        push_const text \"X\"\n"
        "        push_block {\npush_const text \"SUB\"\npush_const text \"LIB\"\ncall_module 0x80\npush_const text \"in block\"\ndisplay 1\npush_true\nreturn_truth\n}\n"
        "        assign_block\n        statement_end\n" +
        show("between") +
        "        push_const text \"Y\"\n"
        "        push_block {\npush_const text \"BAD\"\npush_const text \"LIB\"\ncall_module 0x80\nreturn_truth\n}\n"
        "        eval_block\n        assign\n        statement_end\n" +
        show("after") + "        return_none\n        .org 6000\n"
        ".file LIB\n        return_none\n        .org 4800\n"
        ".proc SUB\n" + show("sub") + "        return_none\n        .org 4800\n"
        ".proc BAD\n" + show("bad") + "        invalid_op\n" + show("never") + "        return_none\n        .org 4800\n";
    for (const char* memory : {"126168", "400000"}) {
        run_result r = run_revive({"--headless", "--memory", memory, build("owner", src)});
        EXPECT_EQ(r.exit_code, 0) << memory << r.out;
        EXPECT_EQ(rows(r.out, 7), "before|sub|in block|between|bad|Error : (2179)|after|") << memory << r.out;
    }
}
