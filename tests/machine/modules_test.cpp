// Module calls end to end: lookup by name, parameters, the arena ring with
// eviction and reload, nesting limits, tracing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/e2e.h"

using namespace revive::test;

namespace {

run_result assemble_and_run(const std::string& name, const std::string& source, std::vector<std::string> args) {
    std::string error;
    std::string program = assemble(name, source, error);
    EXPECT_FALSE(program.empty()) << error;
    args.push_back(program);
    return run_revive(args);
}

// A main module of about `main_bytes` that calls LIB.SUB (about `sub_bytes`)
// twice and shows a word before, between and after the calls; SUB shows its
// first parameter.
std::string ring_program(int main_bytes, int sub_bytes) {
    std::ostringstream s;
    s << ".file MAIN\n"
         "        push_const text \"before\"\n"
         "        display 1\n"
         "        statement_end\n"
         "        push_const text \"SUB\"\n"
         "        push_const text \"LIB\"\n"
         "        push_const text \"one\"\n"
         "        call_module 0x81\n"
         "        statement_end\n"
         "        push_const text \"between\"\n"
         "        display 1\n"
         "        statement_end\n"
         "        push_const text \"SUB\"\n"
         "        push_const text \"LIB\"\n"
         "        push_const text \"two\"\n"
         "        call_module 0x81\n"
         "        statement_end\n"
         "        push_const text \"after\"\n"
         "        display 1\n"
         "        statement_end\n"
         "        return_none\n"
         "        .fill "
      << main_bytes - 200
      << "\n"
         ".file LIB\n"
         "        return_none\n"
         ".proc SUB\n"
         "        push_const text \"%1\"\n"
         "        var_ref\n"
         "        display 1\n"
         "        statement_end\n"
         "        return_none\n"
         "        .fill "
      << sub_bytes - 64 << "\n";
    return s.str();
}

}  // namespace

TEST(modules, an_evicted_caller_is_reloaded_on_return) {
    // Arena of 10,000 bytes (--memory 126168 with a largest module of 6,000):
    // the 4,800-byte callee does not fit behind the 6,000-byte main module,
    // goes to the arena start, and the main module is read again on return.
    const std::string expected = "before\none\nbetween\ntwo\nafter\n";
    for (const char* memory : {"126168", "400000"}) {
        run_result r = assemble_and_run(std::string("ring") + memory, ring_program(6000, 4800),
                                        {"--headless", "--memory", memory});
        EXPECT_EQ(r.exit_code, 0) << memory << r.err;
        EXPECT_EQ(r.out.substr(0, expected.size()), expected) << memory;
    }
}

TEST(modules, parameters_stop_at_nine_and_lists_must_hold_values) {
    // Twelve arguments: %1..%9 are bound, the rest ignored.
    std::string src = ".file MAIN\n push_const text \"SHOW\"\n";
    for (int i = 1; i <= 12; ++i) src += " push_small_int " + std::to_string(i) + "\n";
    src += " call_module 12\n statement_end\n return_none\n"
           ".file SHOW\n"
           " push_const text \"%1\"\n var_ref\n display 1\n statement_end\n"
           " push_const text \"%9\"\n var_ref\n display 1\n statement_end\n"
           " push_const text \"%10-1\"\n var_ref_or_name\n display 1\n statement_end\n"
           " return_none\n";
    run_result r = assemble_and_run("params", src, {"--headless"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(screen_row(r.out, 0), "1");
    EXPECT_EQ(screen_row(r.out, 1), "9");
    EXPECT_EQ(screen_row(r.out, 2), "%10-1");  // never defined

    // A value list carried by the code whose references are not values ends
    // the program with fatal error 1 instead of reading garbage as values.
    r = assemble_and_run("badlist",
                         ".file MAIN\n push_const text \"SHOW\"\n push_const list\n call_module 1\n return_none\n"
                         "list: .value 0xFFFF { .word 2\n .dword 2, 2 }\n"
                         ".file SHOW\n return_none\n",
                         {"--headless"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("FATAL ERROR : (30001)"), std::string::npos) << r.out;
}

TEST(modules, lookup_faults_and_nesting_limit) {
    // A module that is not in the directory is fatal error 4.
    run_result r = assemble_and_run("missing",
                                    ".file MAIN\n push_const text \"NOPE\"\n call_module 0\n return_none\n",
                                    {"--headless"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("FATAL ERROR : (30004)"), std::string::npos);

    // A lower-case name finds the upper-case entry; a procedure of another
    // file is not found through the two-name form.
    r = assemble_and_run("case",
                         ".file MAIN\n push_const text \"lib\"\n call_module 0\n statement_end\n"
                         " push_const text \"X\"\n push_const text \"LIB\"\n call_module 0x80\n return_none\n"
                         ".file LIB\n push_const text \"in lib\"\n display 1\n statement_end\n return_none\n"
                         ".file OTHER\n return_none\n.proc X\n return_none\n",
                         {"--headless"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(screen_row(r.out, 0), "in lib");
    EXPECT_NE(r.out.find("FATAL ERROR : (30004)"), std::string::npos);

    // A module that calls itself: 23 levels work, the 24th is fatal error 3.
    r = assemble_and_run("recurse",
                         ".file MAIN\n push_const text \"MAIN\"\n call_module 0\n return_none\n",
                         {"--headless"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("FATAL ERROR : (30003)"), std::string::npos);
}

TEST(modules, traces_show_instructions_calls_and_returns) {
    std::string dir = scratch_dir("trace");
    std::string trace = dir + "/trace.txt", calls = dir + "/calls.txt";
    std::string src = ring_program(400, 200);
    run_result r = assemble_and_run("trace", src, {"--headless", "--trace", trace});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream t(trace);
    std::stringstream all;
    all << t.rdbuf();
    EXPECT_NE(all.str().find("push_const"), std::string::npos);
    EXPECT_NE(all.str().find("call LIB.SUB with 1 argument -> level 1"), std::string::npos) << all.str();
    EXPECT_NE(all.str().find("return to MAIN"), std::string::npos);
    EXPECT_NE(all.str().find("TEXT \"between\""), std::string::npos);

    r = assemble_and_run("trace", src, {"--headless", "--trace", calls, "--trace-calls"});
    std::ifstream c(calls);
    std::stringstream only;
    only << c.rdbuf();
    EXPECT_EQ(only.str().find("push_const"), std::string::npos);
    EXPECT_NE(only.str().find("call LIB.SUB"), std::string::npos);
}

TEST(command_line, usage_errors_and_program_file_refusals) {
    EXPECT_EQ(run_revive({}).exit_code, 2);
    EXPECT_EQ(run_revive({"--bogus", "x"}).exit_code, 2);
    EXPECT_EQ(run_revive({"--clock", "2020-13-01T00:00:00", "x"}).exit_code, 2);
    run_result r = run_revive({"--headless", "/nonexistent/APP.EXE"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(run_revive({"--version"}).exit_code, 0);
}

TEST(command_line, arguments_after_program_belong_to_the_application) {
    std::string src =
        ".file MAIN\n"
        " push_const text \"#ARGC\"\n var_ref\n display 1\n statement_end\n"
        " push_const text \"%1\"\n var_ref\n display 1\n statement_end\n"
        " push_const text \"%2\"\n var_ref\n push_small_int 1\n add\n display 1\n statement_end\n"
        " return_none\n";
    std::string error;
    std::string program = assemble("args", src, error);
    run_result r = run_revive({"--headless", program, "!", "--x", "41"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(screen_row(r.out, 0), "3");
    EXPECT_EQ(screen_row(r.out, 1), "--x");
    EXPECT_EQ(screen_row(r.out, 2), "42");
}

TEST(modules, an_abort_inside_a_module_called_from_a_loop_condition_ends_the_condition) {
    // The condition block calls BAD, whose missing variable abandons the
    // condition (the innermost sub-run): the loop exits, the module level is
    // back to 0 (%1 resolves at level 0 again), and the checkpoint after the
    // loop reports error 20.
    std::string src =
        ".message 20 \"missing $1\"\n"
        ".file MAIN\n"
        "top:    push_block {\n"
        "            push_const text \"BAD\"\n"
        "            call_module 0\n"
        "            push_true\n"
        "            return_truth\n"
        "        }\n"
        "        loop_test done\n"
        "        push_const text \"body\"\n"
        "        display 1\n"
        "        statement_end\n"
        "        jump_abs top\n"
        "done:   statement_end\n"
        "        push_const text \"%1\"\n"
        "        var_ref\n"
        "        display 1\n"
        "        statement_end\n"
        "        return_none\n"
        ".file BAD\n"
        "        push_const text \"NOPE\"\n"
        "        var_ref\n"
        "        display 1\n"
        "        statement_end\n"
        "        return_none\n";
    std::string error;
    std::string program = assemble("cond_abort", src, error);
    ASSERT_FALSE(program.empty()) << error;
    run_result r = run_revive({"--headless", "--max-steps", "1000", program, "first"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(screen_row(r.out, 0), "missing NOPE");
    EXPECT_EQ(screen_row(r.out, 1), "first");
}

TEST(fast_paths, match_the_operators) {
    // The dispatch loop's INTEGER and DOUBLE shortcuts against the general
    // operators' rules: result types, range limits, nulls, division by zero,
    // overflow to infinity.
    struct row {
        const char* code;
        const char* shown;
    } rows[] = {
        {"push_small_int 7\n push_small_int 2\n divide", "3.5"},
        {"push_small_int 7\n push_small_int 2\n multiply", "14"},
        {"push_const int 50000\n push_const int 50000\n multiply", "2500000000."},
        {"push_const int 999999999\n push_small_int 1\n add", "-0-"},
        {"push_const int -999999999\n push_small_int 1\n subtract", "-0-"},
        {"push_small_int 1\n push_small_int 0\n divide", "-0-"},
        {"push_const double 1e300\n push_const double 1e300\n multiply", "-0-"},
        {"push_const double 0.5\n push_small_int 2\n add", "2.5"},
        {"push_small_int 2\n push_const double 0.25\n subtract", "1.75"},
        {"push_const null int\n push_const double 1.5\n add", "-0-"},
        {"push_const null int\n push_small_int 3\n multiply", "-0-"},
    };
    std::string src = ".file MAIN\n";
    for (const row& r : rows) src += std::string(" ") + r.code + "\n display 1\n statement_end\n";
    src += " return_none\n";
    run_result res = assemble_and_run("fast_paths", src, {"--headless"});
    ASSERT_EQ(res.exit_code, 0) << res.err << res.out;
    int line = 0;
    for (const row& r : rows) EXPECT_EQ(screen_row(res.out, line++), r.shown) << r.code;
}

TEST(modules, repeated_aborts_in_loop_conditions_leave_no_levels_behind) {
    // Thirty times: an inner loop whose condition calls BAD, which aborts
    // inside the module (no module return runs). Each abandoned condition
    // must take the module's level with it, or the 24th would be fatal
    // error 3.
    std::string src =
        ".file MAIN\n"
        "        push_const \"N\"\n push_small_int 0\n assign\n statement_end\n"
        "outer:  push_block {\n push_const text \"N\"\n var_ref\n push_small_int 30\n lt\n return_truth\n }\n"
        "        loop_test done\n"
        "inner:  push_block {\n push_const text \"BAD\"\n call_module 0\n push_true\n return_truth\n }\n"
        "        loop_test next\n"
        "        jump_abs inner\n"
        "next:   statement_end\n"
        "        push_const text \"N\"\n push_const text \"N\"\n var_ref\n push_small_int 1\n add\n assign\n"
        "        statement_end\n"
        "        jump_abs outer\n"
        "done:   push_const text \"N\"\n var_ref\n display 1\n statement_end\n return_none\n"
        ".file BAD\n push_const text \"NOPE\"\n var_ref\n return_none\n";
    run_result r = assemble_and_run("repeat_abort", src, {"--headless", "--max-steps", "100000"});
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    // Each abandoned condition reports its error; the count comes last.
    EXPECT_NE(r.out.find("Error : (20)\n30\n"), std::string::npos) << r.out;
}
