// Translated statements: every program must end exactly as its byte code
// alone does (screen, exit code, instruction count), while the statements
// of the translated shapes really run translated.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/time.h>

#include "support/api_check.h"
#include "support/e2e.h"

using namespace revive;

namespace {

struct outcome {
    int exit_code = -1;
    std::string screen;
    uint64_t steps = 0;
    uint64_t translated = 0;
    uint64_t turn_calls = 0;  // calls made from inside loop turns
    bool code_intact = false;
    // The temporary area's bytes and marks, and the registers the last
    // saving instruction left: a translation leaves them as the byte code
    // does.
    std::string temps;
    std::vector<uint32_t> registers;
    // Machine memory below the module arena: constants, the temporary area
    // and the variables, every byte of their cells.
    std::string memory;
};

// The machine state a translation must leave as the byte code does, looked
// at before the engine closes.
void capture(engine& e, outcome& o) {
    o.turn_calls = e.translation.turn_calls;
    o.temps.assign(reinterpret_cast<const char*>(e.mem.bytes + e.temp.start), e.temp.end - e.temp.start);
    o.memory.assign(reinterpret_cast<const char*>(e.mem.bytes), e.mem.sized_from);
    o.registers.assign(std::begin(e.temp.marks), std::end(e.temp.marks));
    for (uint32_t x : {uint32_t(e.temp.cursor), uint32_t(e.temp.mark_count), uint32_t(e.m.ip.base),
                       uint32_t(e.m.ip.offset), e.m.sp, uint32_t(e.m.call_depth),
                       uint32_t(e.m.expected_type[e.m.call_depth]), uint32_t(e.errors.last_error)})
        o.registers.push_back(x);
}

// Runs the program in this process through the embedding interface,
// headless, as `revive --headless --clock ... [--no-translate] EXTRA PROGRAM`
// would.
outcome run_in_process(const std::string& program, std::vector<std::string> extra, bool translate) {
    std::vector<std::string> args = {"--clock", "1991-06-15T10:30:00"};
    if (!translate) args.push_back("--no-translate");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(program);
    outcome o;
    const test::api_outcome run = test::run_headless(args, [&o](engine& e) { capture(e, o); });
    EXPECT_EQ(run.fault, "");
    o.exit_code = run.exit_code;
    o.screen = run.screen;
    o.steps = run.steps;
    o.translated = run.translated;
    o.code_intact = run.code_intact;
    return o;
}

// Where the signal handler of a_break_raised_while_turns_run puts the break.
volatile int* break_target = nullptr;
extern "C" void raise_break(int) {
    if (break_target) *break_target = 1;
}

// The same run paused after every `budget` steps (0: none): `ahead` (keys
// typed ahead) queued and `paused` called once `slices` budgets have run,
// and the next of `answers` queued whenever the application waits for a
// key, as a host that feeds keys would; `started` is called before the
// first run.
struct slicing {
    uint64_t budget = 0;
    int slices = 0;
    std::string ahead;
    std::vector<std::string> answers;
    std::function<void(engine&)> started, paused;
};

outcome run_sliced(const std::string& program, bool translate, const slicing& how) {
    outcome o;
    revive_handle* r = revive_open();
    if (!r) return o;
    EXPECT_EQ(revive_option(r, "clock", "1991-06-15T10:30:00"), REVIVE_OK);
    EXPECT_EQ(revive_option(r, "max-steps", "100000000"), REVIVE_OK);
    if (revive_load(r, program.c_str(), 0, nullptr) != REVIVE_OK) {
        ADD_FAILURE() << revive_errmsg(r);
        revive_close(r);
        return o;
    }
    engine& e = run::handle_engine(*r);
    e.translation.enabled = translate;
    if (how.started) how.started(e);
    size_t next = 0;
    int status;
    for (int call = 1;; ++call) {
        status = revive_run(r, how.budget);
        if (status == REVIVE_BUDGET) {
            if (call == how.slices) {
                if (!how.ahead.empty()) {
                    EXPECT_EQ(revive_keys(r, how.ahead.c_str()), REVIVE_OK);
                }
                if (how.paused) how.paused(e);
            }
            continue;
        }
        if (status == REVIVE_WAITING && next < how.answers.size()) {
            EXPECT_EQ(revive_keys(r, how.answers[next++].c_str()), REVIVE_OK);
            continue;
        }
        break;
    }
    o.exit_code = status == REVIVE_WAITING ? 3 : revive_exit_code(r);
    o.steps = revive_steps(r);
    o.screen = test::screen_text(r);
    o.translated = e.translation.statements_run;
    o.code_intact = machine::placed_code_intact(e);
    capture(e, o);
    o.registers.push_back(uint32_t(e.con.break_pending));
    revive_close(r);
    return o;
}

void expect_same(const outcome& t, const outcome& b, const std::string& name) {
    EXPECT_EQ(t.exit_code, b.exit_code) << name;
    EXPECT_EQ(t.screen, b.screen) << name;
    EXPECT_EQ(t.steps, b.steps) << name;
    EXPECT_TRUE(t.temps == b.temps) << name << ": the temporary area differs";
    EXPECT_TRUE(t.memory == b.memory) << name << ": the variables or constants differ";
    EXPECT_EQ(t.registers, b.registers) << name;
    EXPECT_EQ(b.translated, 0u) << name;
    EXPECT_EQ(b.turn_calls, 0u) << name;
    EXPECT_TRUE(t.code_intact) << name;
}

// Both ways; they must agree. Returns the translated run.
outcome run_both(const std::string& name, const std::string& source, std::vector<std::string> extra = {}) {
    std::string error;
    const std::string program = test::assemble(name, source, error);
    EXPECT_FALSE(program.empty()) << error;
    if (program.empty()) return {};
    const outcome t = run_in_process(program, extra, true);
    const outcome b = run_in_process(program, extra, false);
    expect_same(t, b, name);
    return t;
}

std::string assign(const std::string& target, const std::string& expression) {
    return "        push_const text \"" + target + "\"\n" + expression + "        assign\n        statement_end\n";
}
std::string var(const std::string& name) { return "        push_const text \"" + name + "\"\n        var_ref\n"; }
std::string lit(const std::string& typed) { return "        push_const " + typed + "\n"; }
std::string small(int n) { return "        push_small_int " + std::to_string(n) + "\n"; }
std::string op(const std::string& mnemonic) { return "        " + mnemonic + "\n"; }
std::string show(const std::string& name) { return var(name) + "        display 1\n        statement_end\n"; }

// A loop that runs `body` `times` times, counting in I; then shows `shown`.
std::string looping(const std::string& setup, const std::string& body, int times, const std::vector<std::string>& shown) {
    std::string s = ".file MAIN\n" + assign("I", small(0)) + setup;
    s += "top:    push_block {\n" + var("I") + lit("limit") + op("lt") + op("return_truth") + "        }\n";
    s += "        loop_test done\n" + body + assign("I", var("I") + small(1) + op("add")) + "        jump_abs top\n";
    s += "done:\n";
    for (const auto& n : shown) s += show(n);
    s += "        return_none\nlimit:  .int " + std::to_string(times) + "\n";
    return s;
}

// If `condition` (two pushes and a comparison) holds, `then`.
std::string test_then(const std::string& condition, const std::string& then, const std::string& label) {
    return "        push_block {\n" + condition + op("return_truth") + "        }\n        loop_test " + label + "\n" + then +
           label + ":\n";
}

// A loop whose condition is `condition` (its operands and comparison) and
// whose body ends with the jump back: with planned statements, a turn.
std::string loop(const std::string& label, const std::string& condition, const std::string& body) {
    return label + ":  push_block {\n" + condition + op("return_truth") + "        }\n        loop_test " + label +
           "_end\n" + body + "        jump_abs " + label + "\n" + label + "_end:\n";
}

}  // namespace

TEST(translate, arithmetic_gives_the_byte_codes_results) {
    struct {
        const char* name;
        std::string setup, body;
        std::vector<std::string> shown;
    } cases[] = {
        {"integer", assign("A", small(7)), assign("A", var("I") + small(3) + op("multiply") + var("A") + op("subtract")),
         {"A"}},
        // Sums leave the INTEGER range and become null; null stays null.
        {"integer_range", assign("A", lit("limit_big")), assign("A", var("A") + var("A") + op("add")), {"A"}},
        // A product beyond 10^9 becomes a DOUBLE: the assignment converts.
        {"integer_product", assign("A", lit("limit_big")), assign("A", var("A") + small(9) + op("multiply")), {"A"}},
        {"double", assign("D", lit("double 1.5")),
         assign("D", var("D") + lit("double 0.5") + op("multiply") + var("I") + op("add")), {"D"}},
        {"double_divide", assign("D", lit("double 1.5")) + assign("E", lit("double 0.0")),
         assign("E", var("I") + var("D") + op("divide")) + assign("F", var("D") + var("E") + op("divide")), {"E", "F"}},
        {"integer_divide", assign("D", lit("double 0.0")), assign("D", var("I") + small(4) + op("divide")), {"D"}},
        {"double_overflow", assign("D", lit("double 1e300")), assign("D", var("D") + var("D") + op("multiply")), {"D"}},
        {"currency", assign("C", lit("currency \"0.00\"")),
         assign("C", var("C") + lit("currency \"0.01\"") + op("add")) +
             assign("C", var("C") + lit("currency \"12.34\"") + op("subtract")),
         {"C"}},
        {"currency_limit", assign("C", lit("currency \"99999999999999.99\"")),
         assign("C", var("C") + lit("currency \"0.01\"") + op("add")), {"C"}},
        // CURRENCY with other types, and a multiplication, stay byte code.
        {"currency_mixed", assign("C", lit("currency \"1.00\"")),
         assign("C", var("C") + small(2) + op("multiply")) + assign("C", var("C") + var("I") + op("add")), {"C"}},
        {"mixed", assign("D", lit("double 0.25")), assign("D", var("I") + var("D") + op("add")), {"D"}},
        {"zero", assign("A", small(5)), assign("A", var("A") + op("push_int_zero") + op("multiply")), {"A"}},
    };
    for (const auto& c : cases) {
        const std::string big = "limit_big: .int 999999990\n";
        const outcome o = run_both(c.name, looping(c.setup, c.body, 25, c.shown) + big);
        EXPECT_EQ(o.exit_code, 0) << c.name;
        EXPECT_GT(o.translated, 25u) << c.name;
    }
}

TEST(translate, nulls_and_comparisons_give_the_byte_codes_results) {
    // N is a null INTEGER, M a null DOUBLE; the conditions count in K and L.
    const std::string setup = "        push_const text \"N\"\n        declare_var 1\n        statement_end\n"
                              "        push_const text \"M\"\n        declare_var 7\n        statement_end\n" +
                              assign("K", small(0)) + assign("L", small(0)) + assign("D", lit("double 2.5")) +
                              assign("C", lit("currency \"3.00\"")) + assign("F", lit("double 1.25")) +
                              assign("A", var("N") + small(1) + op("add")) +
                              assign("E", var("M") + var("D") + op("add"));
    const char* comparisons[] = {"lt", "le", "eq", "ne", "gt", "ge", "lt_lenient", "eq_lenient", "ne_lenient", "gt_lenient"};
    const char* pairs[][2] = {{"I", "D"}, {"D", "C"}, {"C", "C"}, {"N", "I"}, {"N", "N"}, {"M", "D"},
                              {"D", "I"}, {"I", "C"}, {"C", "I"}, {"C", "D"}, {"D", "F"}};
    for (const char* cmp : comparisons)
        for (const auto& p : pairs) {
            const std::string body = "        push_block {\n" + var(p[0]) + var(p[1]) + op(cmp) + op("return_truth") +
                                     "        }\n        loop_test skip\n" + assign("K", var("K") + small(1) + op("add")) +
                                     "skip:\n";
            const std::string name = std::string("cmp_") + cmp + "_" + p[0] + p[1];
            const outcome o = run_both(name, looping(setup, body, 5, {"K", "A", "E"}));
            // A strict comparison of different types is error 2179 (no
            // message file: the screen shows nothing of it).
            EXPECT_EQ(o.exit_code, 0) << name;
        }
}

TEST(translate, step_limits_fall_where_the_byte_code_puts_them) {
    const std::string source = looping(assign("A", small(0)), assign("A", var("A") + var("I") + op("add")), 3000, {"A"});
    std::vector<uint64_t> limits;
    for (uint64_t n = 1; n <= 60; ++n) limits.push_back(n);
    for (uint64_t n : {16383, 16384, 16385, 16390, 32768, 32769}) limits.push_back(n);
    for (uint64_t n : limits) {
        const outcome o = run_both("steps" + std::to_string(n), source, {"--max-steps", std::to_string(n)});
        EXPECT_EQ(o.exit_code, 4) << n;
    }
    const outcome whole = run_both("steps_all", source);
    EXPECT_EQ(whole.exit_code, 0);
    EXPECT_EQ(test::screen_row(whole.screen, 0), "4498500");
}

TEST(translate, variables_created_retyped_or_deleted_in_the_loop) {
    // The loop retypes D between INTEGER and DOUBLE and creates J once; the
    // target's own type changes under a translated assignment.
    const std::string body = assign("D", var("D") + small(1) + op("add")) +
                             "        push_block {\n" + var("I") + small(10) + op("eq") + op("return_truth") +
                             "        }\n        loop_test no_retype\n"
                             "        push_const text \"D\"\n        declare_var 7\n        statement_end\n" +
                             assign("J", small(5)) + "no_retype:\n" + assign("A", var("A") + var("D") + op("add"));
    const outcome o = run_both("retype", looping(assign("D", small(0)) + assign("A", small(0)), body, 30, {"D", "A"}));
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_GT(o.translated, 30u);
}

TEST(translate, aliases_reserved_names_and_errors_stay_exact) {
    // %1 means another variable at every module level; #PI is reserved; X
    // does not exist (error 20 abandons the statement).
    const std::string source = ".message 20 \"No such variable\"\n.file MAIN\n" + assign("I", small(0)) + assign("A", small(0)) +
                               "top:    push_block {\n" + var("I") + small(4) + op("lt") + op("return_truth") +
                               "        }\n        loop_test done\n" +
                               "        push_const text \"SUB\"\n" + var("I") + "        call_module 0x01\n        statement_end\n" +
                               assign("D", var("#PI") + var("I") + op("add")) + assign("A", var("X") + small(1) + op("add")) +
                               assign("I", var("I") + small(1) + op("add")) + "        jump_abs top\n"
                               "done:\n" + show("D") + show("S") + "        return_none\n"
                               ".file SUB\n" + assign("S", var("%1") + small(2) + op("multiply")) + "        return_none\n";
    const outcome o = run_both("alias", source);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_NE(o.screen.find("No such variable"), std::string::npos);
}

TEST(translate, the_twenty_fourth_level_is_fatal_error_three_in_a_loop_head) {
    // Every level runs a loop head and calls itself again inside the loop;
    // the loop head is reached from a checkpoint.
    const std::string source = ".file MAIN\n" + assign("I", small(0)) +
                               "        push_const text \"REC\"\n        call_module 0x00\n        statement_end\n"
                               "        return_none\n"
                               ".file REC\n" + assign("A", small(1)) +
                               "top:    push_block {\n" + var("I") + lit("limit") + op("lt") + op("return_truth") +
                               "        }\n        loop_test done\n" + assign("I", var("I") + small(1) + op("add")) +
                               "        push_const text \"REC\"\n        call_module 0x00\n        statement_end\n"
                               "        jump_abs top\n"
                               "done:   return_none\nlimit:  .int 100\n";
    const outcome o = run_both("depth", source);
    EXPECT_EQ(o.exit_code, 1);
}

TEST(translate, keys_at_loop_tests_and_checkpoints) {
    const std::string source = looping(assign("A", small(0)), assign("A", var("A") + small(1) + op("add")), 200000, {"A"});
    for (const char* keys : {"{Esc}", "{Break}", "{Break}y", "{Break}n", "{Esc}{Esc}x", "abc"}) {
        const outcome o = run_both(std::string("keys") + keys, source, {"--keys", keys});
        EXPECT_NE(o.exit_code, -1) << keys;
    }
}

TEST(translate, a_caller_evicted_and_read_back_keeps_its_translations) {
    // With an arena of one module every call evicts MAIN and every return
    // reads it back to the same place.
    const std::string body = "        push_const text \"LIB\"\n        call_module 0x00\n        statement_end\n" +
                             assign("A", var("A") + var("I") + op("add"));
    std::string source = looping(assign("A", small(0)) + assign("S", small(0)), body, 50, {"A", "S"});
    source += "        .fill 2000\n.file LIB\n" + assign("S", var("S") + small(3) + op("add")) + "        return_none\n        .fill 2000\n";
    for (const char* memory : {"400000", "70000"}) {
        const outcome o = run_both(std::string("evict") + memory, source, {"--memory", memory});
        EXPECT_EQ(o.exit_code, 0) << memory;
        EXPECT_GT(o.translated, 150u) << memory;
    }
}

TEST(translate, parameter_aliases_at_every_level) {
    // REC adds its %1 before and after calling itself one level deeper: the
    // same translated statements read another %1 at every level, and again
    // their own after the return.
    const std::string rec = ".file REC\n" + assign("S", var("S") + var("%1") + small(10) + op("multiply") + op("add")) +
                            "        push_block {\n" + var("%1") + small(3) + op("lt") + op("return_truth") +
                            "        }\n        loop_test skip\n"
                            "        push_const text \"REC\"\n" + var("%1") + small(1) + op("add") +
                            "        call_module 0x01\n        statement_end\n"
                            "skip:\n" + assign("S", var("S") + var("%1") + op("add")) + "        return_none\n";
    const std::string body = "        push_const text \"REC\"\n" + var("I") + "        call_module 0x01\n        statement_end\n";
    const outcome o = run_both("alias_levels", looping(assign("S", small(0)), body, 5, {"S"}) + rec);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(test::screen_row(o.screen, 0), "264");
    EXPECT_GT(o.translated, 40u);
}

namespace {

// A call statement: the name constants, the arguments, call_module.
std::string call(const std::vector<std::string>& names, const std::string& arguments, int count) {
    std::string s;
    for (const auto& n : names) s += "        push_const text \"" + n + "\"\n";
    const int operand = count | (names.size() == 2 ? 0x80 : 0);
    return s + arguments + "        call_module " + std::to_string(operand) + "\n        statement_end\n";
}

// If `condition` (a comparison of two pushes) holds, `then`.
std::string when(const std::string& condition, const std::string& then, const std::string& label) {
    return "        push_block {\n" + condition + op("return_truth") + "        }\n        loop_test " + label + "\n" + then +
           label + ":\n";
}

// The value of `name` at (row, column) of the screen.
std::string show_at(const std::string& name, int row, int column) {
    return var(name) + small(row) + small(column) + "        display 3\n        statement_end\n";
}

// The three longer shapes over the leaves a b c d: (a o b) p c, a o (b p c)
// and (a o b) p (c d o).
std::string shaped(int shape, const std::string* leaf, const std::string& o, const std::string& p) {
    switch (shape) {
        case 0: return leaf[0] + leaf[1] + op(o) + leaf[2] + op(p);
        case 1: return leaf[0] + leaf[1] + leaf[2] + op(o) + op(p);
        default: return leaf[0] + leaf[1] + op(o) + leaf[2] + leaf[3] + op(o) + op(p);
    }
}

}  // namespace

TEST(translate, module_calls_give_the_byte_codes_results) {
    // LIB.ADD takes a variable, a small integer, a DOUBLE and a TEXT
    // constant and the static INTEGER 0; SUB passes its own %1 on, twice.
    const std::string lib = ".file LIB\n        return_none\n.proc ADD\n" +
                            assign("S", var("%1") + var("%2") + op("multiply") + var("S") + op("subtract")) +
                            assign("D", var("%3") + var("%1") + op("add")) + assign("Z", var("%5") + small(1) + op("add")) +
                            "        push_const text \"T\"\n" + var("%4") + "        assign\n        statement_end\n" +
                            "        return_none\n";
    const std::string sub = ".file SUB\n" + call({"DEEP"}, var("%1") + var("%1"), 2) +
                            assign("S", var("S") + var("%1") + op("add")) + "        return_none\n"
                            ".file DEEP\n" + assign("S", var("S") + var("%1") + var("%2") + op("multiply") + op("add")) +
                            "        return_none\n";
    const std::string setup = assign("S", small(0)) + assign("D", lit("double 0.0")) + assign("Z", small(0));
    const std::string add_call =
        call({"ADD", "LIB"}, var("I") + small(2) + lit("double 0.5") + lit("text \"x\"") + op("push_int_zero"), 5);
    // R counts from the module's start after a translated statement.
    const std::string relative = ".file REL\n" + assign("S", var("S") + var("%1") + op("add")) +
                                 "        push_const text \"R\"\n        push_rel_const int 7\n        assign\n"
                                 "        statement_end\n        return_none\n";
    // Callees that end otherwise than by a plain return.
    const std::string ends = ".file TRUE\n" + assign("S", var("S") + var("%1") + op("add")) + "        return_true\n"
                             ".file STOP\n" + assign("S", var("S") + var("%1") + op("add")) +
                             when(var("%1") + small(20) + op("eq"), "        end_program\n", "go_on") + "        return_none\n";
    // Calls whose parameters are bound in place, and what makes a call bind
    // them otherwise: an argument whose type changes between calls (X is
    // INTEGER and DOUBLE in turn), a callee that retypes its own parameter,
    // an argument that is the parameter just bound, more than nine
    // arguments, and a site that passes fewer parameters than another
    // (the one it leaves keeps the other's value).
    const auto declare = [](const std::string& name, int type) {
        return "        push_const text \"" + name + "\"\n        declare_var " + std::to_string(type) + "\n        statement_end\n";
    };
    const std::string sum = ".file SUM\n" + assign("S", var("S") + var("%1") + var("%2") + op("multiply") + op("add")) +
                            "        return_none\n";
    const std::string retype = ".file RETYPE\n" + assign("S", var("S") + var("%1") + op("add")) + declare("%1", 7) +
                               "        return_none\n";
    const std::string ten = ".file TEN\n" + assign("S", var("S") + var("%9") + var("%1") + op("multiply") + op("add")) +
                            "        return_none\n";
    const std::string toggled = call({"SUM"}, var("X") + var("I"), 2) + declare("X", 7) +
                                assign("F", small(1) + var("F") + op("subtract")) +
                                when(var("F") + small(0) + op("eq"), declare("X", 1), "integer");
    // X retyped in place every second turn, after two calls of the same
    // site with its type: the site's direct road, which the second call
    // took, must see the new type although no variable was created or
    // deleted since.
    const std::string retyped =
        call({"SUM"}, var("X") + var("I"), 2) + assign("F", small(1) + var("F") + op("subtract")) +
        when(var("F") + small(0) + op("eq"),
             assign("G", small(1) + var("G") + op("subtract")) + when(var("G") + small(0) + op("eq"), declare("X", 7), "to_double") +
                 when(var("G") + small(1) + op("eq"), declare("X", 1), "to_integer"),
             "retype");
    std::string ten_arguments;
    for (int i = 1; i <= 10; ++i) ten_arguments += small(i);
    const std::string typed_arguments = var("I") + lit("int 70000") + lit("real 1.5") + lit("date \"1991-06-15\"") +
                                        lit("time \"10:30:00\"") + lit("currency \"12.34\"") + var("D");
    const std::string counted = ".file NONE0\n" + assign("S", var("S") + small(1) + op("add")) + "        return_none\n"
                                ".file MANY\n" + assign("S", var("S") + var("%1") + var("%2") + op("multiply") + op("add")) +
                                assign("P3", var("%3")) + assign("P4", var("%4")) + "        return_none\n";
    std::string types = ".file TYPES\n" + assign("S", var("S") + var("%1") + op("add"));
    for (int i = 2; i <= 7; ++i) types += assign("P" + std::to_string(i), var("%" + std::to_string(i)));
    types += "        return_none\n";
    // Callees whose translated statements are followed by another statement
    // before their return, or that start with one that is not an assignment.
    const std::string shows = ".file SHOWS\n" + assign("S", var("S") + var("%1") + op("add")) + show_at("S", 2, 1) +
                              "        return_none\n"
                              ".file TESTS\n" + when(var("%1") + small(5) + op("lt"), assign("S", var("S") + small(1) + op("add")), "few") +
                              assign("S", var("S") + var("%1") + op("add")) + "        return_none\n";
    struct {
        const char* name;
        std::string source;
        std::vector<std::string> extra;
        int exit_code;
        const char* first_row;
    } cases[] = {
        {"in_place", looping(setup, call({"SUM"}, var("I") + small(3), 2), 30, {"S"}) + sum, {}, 0, "1305"},
        {"argument_types_change", looping(setup + assign("X", small(3)) + assign("F", small(0)), toggled, 30, {"S", "X"}) + sum,
         {}, 0, "1305"},
        {"argument_retyped_in_place", looping(setup + assign("X", small(3)) + assign("F", small(0)) + assign("G", small(1)), retyped, 30,
                                              {"S", "X"}) + sum, {}, 0, "1305"},
        {"callee_retypes_a_parameter", looping(setup, call({"RETYPE"}, var("I"), 1), 30, {"S"}) + retype, {}, 0, "435"},
        {"argument_is_the_new_parameter", looping(setup + assign("%1-1", small(7)), call({"SUM"}, var("I") + var("%1-1"), 2),
                                                  30, {"S"}) + sum, {}, 0, "8555"},
        {"ten_arguments", looping(setup, call({"TEN"}, ten_arguments, 10), 30, {"S"}) + ten, {}, 0, "270"},
        {"fewer_parameters", looping(setup, call({"SUM"}, var("I") + small(2), 2) + call({"SUM"}, small(1), 1), 30, {"S"}) + sum,
         {}, 0, "930"},
        {"statements_after_the_callees", looping(setup, call({"SHOWS"}, var("I"), 1) + call({"TESTS"}, var("I"), 1), 30, {"S"}) +
         shows, {}, 0, ""},
        {"two_names", looping(setup, add_call, 30, {"S", "D", "Z", "T"}) + lib, {}, 0, "30"},
        {"image_in_program_file", ".codefile no\n" + looping(setup, add_call, 30, {"S", "D", "Z", "T"}) + lib, {}, 0, "30"},
        {"aliases_passed_on", looping(setup, call({"SUB"}, var("I"), 1), 30, {"S"}) + sub, {}, 0, "8990"},
        {"relative_constants", looping(setup, call({"REL"}, var("I"), 1), 30, {"S", "R"}) + relative, {}, 0, "435"},
        {"returns_true", looping(setup, call({"TRUE"}, var("I"), 1), 30, {"S"}) + ends, {}, 0, "435"},
        {"ends_the_program", looping(setup, call({"STOP"}, var("I"), 1), 30, {"S"}) + ends, {}, 0, ""},
        {"missing_module", looping(setup, call({"NONE"}, var("I"), 1), 30, {"S"}), {}, 1, ""},
        {"missing_member", looping(setup, call({"NONE", "LIB"}, var("I"), 1), 30, {"S"}) + lib, {}, 1, ""},
        // Sites of none, three and four arguments (each count has an entry
        // of its own).
        {"counts_of_arguments", looping(setup + assign("D", lit("double 0.25")),
                                        call({"NONE0"}, "", 0) + call({"MANY"}, small(1) + var("I") + lit("int 70000") + var("D"), 4) +
                                            call({"MANY"}, var("I") + small(3) + var("S"), 3),
                                        30, {"S", "P3", "P4"}) + counted, {}, 0, "1770"},
        // Parameters of every fixed type, from variables and constants
        // (whose cells hold other bytes behind a 4-byte datum).
        {"every_fixed_type", looping(setup + assign("D", lit("double 0.25")), call({"TYPES"}, typed_arguments, 7), 30,
                                     {"S", "P2", "P3", "P4", "P5", "P6", "P7"}) + types, {}, 0, "435"},
        {"text_copies", ".textcopy on\n" + looping(setup + assign("T", lit("text \"abc\"")), call({"ADD", "LIB"},
             var("I") + small(2) + lit("double 0.5") + var("T") + op("push_int_zero"), 5), 30, {"S", "T"}) + lib,
         {}, 0, "30"},
    };
    for (const auto& c : cases) {
        const outcome o = run_both(c.name, c.source, c.extra);
        EXPECT_EQ(o.exit_code, c.exit_code) << c.name;
        if (*c.first_row) {
            EXPECT_EQ(test::screen_row(o.screen, 0), c.first_row) << c.name;
            EXPECT_GT(o.translated, 60u) << c.name;
        }
    }
}

TEST(translate, a_call_passes_the_alias_of_its_own_level) {
    // The same translated call passes REC's %1 at levels 1, 2 and 3, where
    // it holds 1, 2 and 3, and again on the loop's next turn, when no
    // variable was created in between.
    const std::string rec = ".file REC\n" + call({"SHOW"}, var("%1"), 1) +
                            when(var("%1") + small(3) + op("lt"),
                                 "        push_const text \"REC\"\n" + var("%1") + small(1) + op("add") +
                                     "        call_module 0x01\n        statement_end\n",
                                 "deep") +
                            "        return_none\n"
                            ".file SHOW\n" + assign("S", var("S") + small(10) + op("multiply") + var("%1") + op("add")) +
                            "        return_none\n";
    const std::string body = "        push_const text \"REC\"\n" + small(1) + "        call_module 0x01\n        statement_end\n";
    const outcome o = run_both("alias_call", looping(assign("S", small(0)), body, 3, {"S"}) + rec);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(test::screen_row(o.screen, 0), "123123123");
}

TEST(translate, calls_nest_to_the_twenty_fourth_level_and_back) {
    // REC counts its depth in D and calls itself while D < limit, through a
    // translated call whose argument is its own %1.
    const auto rec = [](int limit) {
        return ".file REC\n" + assign("D", var("D") + small(1) + op("add")) +
               when(var("D") + small(uint8_t(limit)) + op("lt"), call({"REC"}, var("%1"), 1), "deep") +
               assign("E", var("E") + var("%1") + var("D") + op("multiply") + op("add")) +
               assign("D", var("D") + small(1) + op("subtract")) + "        return_none\n";
    };
    const std::string setup = assign("D", small(0)) + assign("E", small(0));
    for (int limit : {5, 22, 23, 30}) {
        const std::string name = "depth" + std::to_string(limit);
        const outcome o = run_both(name, looping(setup, call({"REC"}, var("I"), 1), 6, {"E", "D"}) + rec(limit));
        // The main module is level 0; at the 23rd level the condition's own
        // level would be the 24th.
        EXPECT_EQ(o.exit_code, limit <= 22 ? 0 : 1) << name;
    }
}

TEST(translate, a_call_site_reached_again_deeper_at_the_same_module_level) {
    // MID's call of LEAF takes its direct road on the loop's first turns,
    // where MAIN calls MID at level 1. On the last turn MAIN calls MID from
    // inside `nesting` blocks run one inside the other: MID is at module
    // level 1 again, but every block holds a call level, so the same site
    // may open the 24th level.
    const std::string mid = ".file MID\n" + call({"LEAF"}, var("%1") + small(2), 2) + "        return_none\n"
                            ".file LEAF\n" + assign("S", var("S") + var("%1") + var("%2") + op("multiply") + op("add")) +
                            "        return_none\n";
    for (int nesting : {21, 22}) {
        std::string nested = call({"MID"}, var("I"), 1);
        for (int k = 0; k < nesting; ++k)
            nested = "        push_block {\n" + nested + "        return_none\n        }\n        eval_block\n"
                     "        statement_end\n";
        const std::string body = when(var("I") + small(5) + op("lt"), call({"MID"}, var("I"), 1), "plain") +
                                 when(var("I") + small(5) + op("eq"), nested, "deep");
        const std::string name = "nested" + std::to_string(nesting);
        const outcome o = run_both(name, looping(assign("S", small(0)), body, 6, {"S"}) + mid);
        // The 22 blocks and MID hold levels 1 to 23: LEAF would be the 24th.
        EXPECT_EQ(o.exit_code, nesting <= 21 ? 0 : 1) << name;
        if (nesting <= 21) {
            EXPECT_EQ(test::screen_row(o.screen, 0), "30") << name;
        }
    }
}

TEST(translate, tracing_switched_on_between_two_calls_of_one_site) {
    // The host pauses the run inside the loop, after the site's calls have
    // taken their direct road, and switches a trace of calls on: every call
    // from then on is traced, as the byte code traces it.
    const std::string lib = ".file LIB\n        return_none\n.proc ADD\n" +
                            assign("S", var("%1") + var("%2") + op("multiply") + var("S") + op("subtract")) +
                            "        return_none\n";
    std::string error;
    const std::string program =
        test::assemble("trace_on", looping(assign("S", small(0)), call({"ADD", "LIB"}, var("I") + small(2), 2), 200, {"S"}) + lib,
                       error);
    ASSERT_FALSE(program.empty()) << error;
    std::string traces[2];
    outcome outcomes[2];
    for (bool translate : {true, false}) {
        std::FILE* const f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        slicing how;
        how.budget = 700;
        how.slices = 2;
        how.paused = [f](engine& e) { machine::set_tracing(e, f, true, false); };
        outcomes[translate] = run_sliced(program, translate, how);
        std::fflush(f);
        std::rewind(f);
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) traces[translate].append(chunk, n);
        std::fclose(f);
    }
    expect_same(outcomes[1], outcomes[0], "trace_on");
    EXPECT_GT(outcomes[1].translated, 100u);
    EXPECT_EQ(traces[1], traces[0]);
    // The calls after the pause: most of the 200.
    size_t calls = 0;
    for (size_t at = 0; (at = traces[1].find(" call ", at)) != std::string::npos; ++at) ++calls;
    EXPECT_GT(calls, 100u);
}

TEST(translate, calls_with_callees_evicted_and_errors_inside_them) {
    // MID calls LEAF, which evicts MID from a small arena; LEAF reads a
    // variable that does not exist (error 20 abandons the statement) and
    // compares a TEXT strictly with an INTEGER (error 2179).
    const std::string mid = ".file MID\n" + assign("S", var("S") + var("%1") + op("add")) +
                            call({"LEAF"}, var("%1") + small(3), 2) + assign("S", var("S") + var("%1") + op("add")) +
                            "        return_none\n        .fill 1500\n";
    const std::string leaf = ".file LEAF\n" + assign("S", var("S") + var("%2") + op("add")) +
                             assign("A", var("X") + small(1) + op("add")) +
                             when(var("%1") + lit("text \"a\"") + op("lt"), assign("S", small(0)), "skip") +
                             assign("S", var("S") + var("%1") + op("add")) + "        return_none\n        .fill 2500\n";
    const std::string source = ".message 20 \"No such variable\"\n" +
                               looping(assign("S", small(0)), call({"MID"}, var("I"), 1), 40, {"S"}) +
                               "        .fill 1500\n" + mid + leaf;
    // 121000: MAIN, then MID behind it; LEAF at the arena start covers
    // both, and MID is read back there, at another base.
    for (const char* memory : {"400000", "121000", "122000", "70000", "69000"}) {
        const outcome o = run_both(std::string("evict") + memory, source, {"--memory", memory});
        EXPECT_EQ(o.exit_code, 0) << memory;
        EXPECT_NE(o.screen.find("No such variable"), std::string::npos) << memory;
        EXPECT_GT(o.translated, 120u) << memory;
    }
}

TEST(translate, returns_to_callers_evicted_at_every_depth) {
    // MAIN calls A in a loop, A calls B in a loop of its own (a turn that
    // runs through a call), B calls C: in small arenas every call covers
    // some callers, and each return reads its caller back, at depths 0 to 2
    // and at the arena start when the ring had placed it elsewhere.
    const std::string a = ".file A\n" + assign("J", small(0)) +
                          loop("a_top", var("J") + small(3) + op("lt"),
                               assign("J", var("J") + small(1) + op("add")) +
                                   call({"B"}, var("J") + var("%1") + op("add"), 1)) +
                          assign("S", var("S") + var("%1") + op("add")) + "        return_none\n        .fill 1500\n";
    const std::string b = ".file B\n" + call({"C"}, var("%1") + small(2) + op("multiply"), 1) +
                          assign("S", var("S") + var("%1") + op("add")) + "        return_none\n        .fill 2500\n";
    const std::string c = ".file C\n" + assign("S", var("S") + var("%1") + op("add")) + "        return_none\n        .fill 1000\n";
    const std::string source = looping(assign("S", small(0)), call({"A"}, var("I"), 1), 30, {"S"}) +
                               "        .fill 2000\n" + a + b + c;
    for (const char* memory : {"400000", "68000", "70000", "72000", "74000"}) {
        const outcome o = run_both(std::string("depths") + memory, source, {"--memory", memory});
        EXPECT_EQ(o.exit_code, 0) << memory;
        // Over I of 0..29 and J of 1..3: A adds I, B adds 3I+6, C twice that.
        EXPECT_EQ(test::screen_row(o.screen, 0), std::to_string(30 * 29 / 2 * 10 + 30 * 18)) << memory;
        EXPECT_GT(o.translated, 200u) << memory;
    }
}

TEST(translate, step_limits_and_keys_around_calls) {
    const std::string lib = ".file LIB\n        return_none\n.proc ADD\n" +
                            assign("S", var("%1") + var("%2") + op("multiply") + var("S") + op("subtract")) +
                            "        return_none\n";
    const std::string source =
        looping(assign("S", small(0)), call({"ADD", "LIB"}, var("I") + small(2), 2), 2000, {"S"}) + lib;
    std::vector<uint64_t> limits;
    for (uint64_t n = 1; n <= 70; ++n) limits.push_back(n);
    for (uint64_t n : {16383, 16384, 16385, 16386, 16387, 16390, 16395, 32768, 32769}) limits.push_back(n);
    for (uint64_t n : limits) {
        const outcome o = run_both("call_steps" + std::to_string(n), source, {"--max-steps", std::to_string(n)});
        EXPECT_EQ(o.exit_code, 4) << n;
    }
    for (const char* keys : {"{Esc}", "{Break}", "{Break}y", "{Break}n", "{Esc}{Esc}x", "abc"}) {
        const outcome o = run_both(std::string("call_keys") + keys, source, {"--keys", keys});
        EXPECT_NE(o.exit_code, -1) << keys;
    }
}

TEST(translate, callee_bodies_of_planned_assignments) {
    // Called modules whose code is planned assignments up to the return run
    // them as one body; what keeps one from being such a body, or stops it
    // halfway, leaves the rest to the byte code.
    const auto declare = [](const std::string& name, int type) {
        return "        push_const text \"" + name + "\"\n        declare_var " + std::to_string(type) + "\n        statement_end\n";
    };
    const std::string setup = assign("S", small(0)) + assign("T", small(0)) + assign("Y", small(0)) +
                              assign("D", lit("double 0.0")) + assign("C", lit("currency \"0.00\""));
    auto adds = [](int n) {
        std::string s;
        for (int k = 0; k < n; ++k) s += assign("S", var("S") + var("%1") + op("add"));
        return s;
    };
    // Every kind of plan: two INTEGER operations, (a o b) p (c o d), DOUBLE,
    // CURRENCY, the loop over the steps, and temporaries besides the result.
    const std::string kinds =
        ".file KINDS\n" + assign("S", var("S") + var("%1") + op("add") + var("%2") + small(1) + op("subtract") + op("multiply")) +
        assign("D", var("D") + lit("double 0.5") + op("multiply") + var("%1") + op("add")) +
        assign("C", var("C") + lit("currency \"0.01\"") + op("add")) +
        assign("Y", var("%1") + var("%2") + op("add") + var("S") + op("add") + small(1) + op("subtract")) +
        assign("T", var("%1") + small(3) + op("multiply") + small(2) + op("add")) + "        return_none\n";
    const std::string two = ".file TWO\n" + assign("S", var("S") + var("%1") + var("%2") + op("multiply") + op("add")) +
                            assign("T", var("T") + var("%1") + op("subtract")) + "        return_none\n";
    // The jump folded into the first statement passes over a display.
    const std::string jumps = ".file JUMPS\n" + assign("S", var("S") + var("%1") + op("add")) + "        jump_abs over\n" +
                              show("S") + "over:\n" + assign("T", var("T") + small(1) + op("add")) + "        return_none\n";
    // Y (the second statement's) or S (the first's) retyped between calls
    // every third turn, and back.
    const auto retyping = [&](const char* name) {
        return call({"TWOY"}, var("I"), 1) + assign("F", var("F") + small(1) + op("add")) +
               when(var("F") + small(3) + op("eq"), declare(name, 7) + assign(name, lit("double 1.5")), "to_double") +
               when(var("F") + small(6) + op("eq"), declare(name, 1) + assign(name, small(1)) + assign("F", small(0)),
                    "to_integer");
    };
    const std::string twoy = ".file TWOY\n" + assign("S", var("S") + var("%1") + op("add")) +
                             assign("Y", var("Y") + var("%1") + op("add")) + "        return_none\n";
    // The body's variables retyped by the callee itself, halfway.
    const std::string itself = ".file ITSELF\n" + assign("S", var("S") + var("%1") + op("add")) + declare("Y", 7) +
                               assign("Y", var("Y") + var("%1") + op("add")) + "        return_none\n";
    struct {
        const char* name;
        std::string source;
        const char* rows;  // the screen's first rows, joined by '|'
    } cases[] = {
        {"two_statements", looping(setup, call({"TWO"}, var("I") + small(3), 2), 30, {"S", "T"}) + two, "1305|-435"},
        {"eight_statements", looping(setup, call({"ADDS"}, var("I"), 1), 30, {"S"}) + ".file ADDS\n" + adds(8) +
                                 "        return_none\n", "3480"},
        {"nine_statements", looping(setup, call({"ADDS"}, var("I"), 1), 30, {"S"}) + ".file ADDS\n" + adds(9) +
                                "        return_none\n", "3915"},
        {"every_kind_of_plan", looping(setup, call({"KINDS"}, var("I") + small(2), 2), 30, {"S", "C", "T"}) + kinds,
         "435|$0.30|89"},
        {"folded_jump", looping(setup, call({"JUMPS"}, var("I"), 1), 30, {"S", "T"}) + jumps, "435|30"},
        {"second_retyped", looping(setup + assign("F", small(0)), retyping("Y"), 30, {"S"}) + twoy, "435"},
        {"first_retyped", looping(setup + assign("F", small(0)), retyping("S"), 30, {"Y"}) + twoy, "435"},
        {"retyped_by_the_callee", looping(setup, call({"ITSELF"}, var("I"), 1), 30, {"S"}) + itself, "435"},
    };
    for (const auto& c : cases) {
        const outcome o = run_both(c.name, c.source);
        EXPECT_EQ(o.exit_code, 0) << c.name;
        std::string rows = test::screen_row(o.screen, 0);
        for (int row = 1; row < 3 && !test::screen_row(o.screen, row).empty(); ++row) rows += "|" + test::screen_row(o.screen, row);
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_GT(o.translated, 60u) << c.name;
    }
}

TEST(translate, step_limits_and_keys_inside_callee_bodies) {
    // A body of three statements: every step limit that ends a run inside
    // it, or inside its return, and keys its checkpoints find waiting.
    const std::string lib = ".file LIB\n        return_none\n.proc ADD\n" +
                            assign("S", var("%1") + var("%2") + op("multiply") + var("S") + op("subtract")) +
                            assign("T", var("T") + var("%1") + op("add")) + assign("S", var("S") + var("T") + op("add")) +
                            "        return_none\n";
    const std::string source =
        looping(assign("S", small(0)) + assign("T", small(0)), call({"ADD", "LIB"}, var("I") + small(2), 2), 2000, {"S", "T"}) +
        lib;
    for (uint64_t n = 1; n <= 90; ++n) {
        const outcome o = run_both("body_steps" + std::to_string(n), source, {"--max-steps", std::to_string(n)});
        EXPECT_EQ(o.exit_code, 4) << n;
    }
    for (const char* keys : {"{Esc}", "{Break}", "{Break}y", "{Break}n", "{Esc}{Esc}x", "abc"}) {
        const outcome o = run_both(std::string("body_keys") + keys, source, {"--keys", keys});
        EXPECT_NE(o.exit_code, -1) << keys;
    }
}

namespace {

// Leaves of one kind of operand each, and the variables they read, for the
// longer shapes; the statements before them (moves) take the variables
// through signs, carries and the ranges' edges.
struct shape_group {
    const char* name;
    std::string setup, moves;
    std::string leaves[4];
    std::vector<const char*> comparisons;
    unsigned translated;  // statements run translated at least, in a loop of all of them
    // The operations whose results have plans over these leaves.
    std::vector<const char*> planned_ops;
};

std::vector<shape_group> shape_groups() {
    return {
        {"integer", assign("A", small(7)) + assign("B", lit("limit_big")),
         assign("A", var("I") + small(3) + op("multiply") + var("A") + op("subtract")) +
             assign("B", var("B") + var("I") + op("add")),
         {var("I"), small(3), var("A"), var("B")},
         {"lt", "ge", "ne", "gt_lenient"},
         20 * 16,
         {"add", "subtract", "multiply", "divide"}},
        {"double", assign("D", lit("double 1.5")) + assign("E", lit("double -0.25")),
         assign("D", var("D") + lit("double 0.5") + op("multiply") + var("I") + op("add")) +
             assign("E", var("E") + var("E") + op("multiply")),
         {var("D"), lit("double 0.5"), var("I"), var("E")},
         {"lt", "eq", "ge_lenient", "ne_lenient"},
         20 * 16,
         {"add", "subtract", "multiply", "divide"}},
        {"currency", assign("C", lit("currency \"9999.98\"")) + assign("M", lit("currency \"-0.03\"")),
         assign("C", var("C") + lit("currency \"0.01\"") + op("add")) +
             assign("M", var("M") + lit("currency \"0.01\"") + op("add")),
         {var("C"), lit("currency \"0.01\""), var("M"), lit("currency \"-12.34\"")},
         {"gt", "le", "eq_lenient", "lt_lenient"},
         20 * 8,
         {"add", "subtract"}},
        {"mixed", assign("D", lit("double 2.5")) + assign("C", lit("currency \"3.00\"")),
         assign("D", var("D") + lit("double 0.75") + op("add")) +
             assign("C", var("C") + lit("currency \"0.50\"") + op("add")),
         {var("D"), var("I"), var("C"), small(2)},
         // CURRENCY with the other types stays byte code in arithmetic.
         {"gt_lenient", "le_lenient", "lt", "eq"},
         20 * 4,
         {}},
    };
}

}  // namespace

TEST(translate, longer_shapes_give_the_byte_codes_results) {
    // Every shape with every pair of operations as an assignment, and with a
    // comparison as a loop condition, over each group's leaves.
    const std::string big = "limit_big: .int 999999990\n";
    const char* ops[] = {"add", "subtract", "multiply", "divide"};
    for (const shape_group& g : shape_groups())
        for (int shape = 0; shape < 3; ++shape) {
            std::string body = g.moves, setup = g.setup + assign("K", small(0)), shown;
            int n = 0;
            for (const char* o : ops)
                for (const char* p : ops) {
                    const std::string target = "T" + std::to_string(n);
                    setup += assign(target, shaped(shape, g.leaves, o, p));
                    body += assign(target, shaped(shape, g.leaves, o, p));
                    shown += show_at(target, 1 + n / 2, 1 + 40 * (n % 2));
                    ++n;
                }
            int label = 0;
            for (const char* o : ops)
                for (const char* c : g.comparisons)
                    body += when(shaped(shape, g.leaves, o, c), assign("K", var("K") + small(1) + op("add")),
                                 "w" + std::to_string(label++));
            const std::string name = std::string(g.name) + "_shape" + std::to_string(shape);
            std::string source = looping(setup, body, 20, {});
            // The shown values instead of the loop's own display.
            source.insert(source.find("        return_none\nlimit:"), shown + show_at("K", 20, 1));
            const outcome o = run_both(name, source + big);
            EXPECT_EQ(o.exit_code, 0) << name;
            EXPECT_GT(o.translated, g.translated) << name;
        }
}

TEST(translate, longer_shapes_in_turns_give_the_byte_codes_results) {
    // The same shapes in loops small enough to run as turns: per group,
    // shape and first operation, the assignments of every second operation
    // that has a plan over the group's leaves in one loop, the comparisons
    // as IF-style tests in another (a loop runs as turns once each of its
    // branches has been taken). The moves take results across the edges
    // while the turns run (an INTEGER sum to null, CURRENCY carries and
    // signs).
    const std::string big = "limit_big: .int 999999990\n";
    const char* ops[] = {"add", "subtract", "multiply", "divide"};
    for (const shape_group& g : shape_groups())
        for (int shape = 0; shape < 3; ++shape)
            for (const char* o : ops) {
                std::string setup = g.setup + assign("K", small(0)), assignments = g.moves, tests = g.moves, shown;
                int n = 0;
                for (const char* p : g.planned_ops) {
                    const std::string target = "T" + std::to_string(n);
                    setup += assign(target, shaped(shape, g.leaves, o, p));
                    assignments += assign(target, shaped(shape, g.leaves, o, p));
                    shown += show_at(target, 1 + n, 1);
                    ++n;
                }
                for (const char* c : g.comparisons)
                    tests += when(shaped(shape, g.leaves, o, c), assign("K", var("K") + small(1) + op("add")),
                                  std::string("w_") + c);
                for (const std::string* body : {&assignments, &tests}) {
                    if (n == 0 && body == &assignments) continue;
                    const std::string name = std::string(g.name) + "_shape" + std::to_string(shape) + "_" + o +
                                             (body == &tests ? "_tests" : "_assignments");
                    std::string source = looping(setup, *body, 20, {});
                    source.insert(source.find("        return_none\nlimit:"), shown + show_at("K", 20, 1));
                    const outcome r = run_both(name, source + big);
                    EXPECT_EQ(r.exit_code, 0) << name;
                    EXPECT_GT(r.translated, 20u * 2) << name;
                }
            }
}

TEST(translate, longer_shapes_at_the_edges_of_their_rules) {
    // Constants the code file may hold: DOUBLE infinity and NaN, CURRENCY
    // with a group of 10000 (amounts count by the groups' weights).
    const std::string raw = "        .word 7\ninf:    .dword 0, 0x7FF00000\n        .word 7\nnan:    .dword 0, 0xFFF80000\n"
                            "        .word 6\nodd:    .word 10000, 0, 0, 0\nlimit_big: .int 999999990\n"
                            "near_big: .int 999999900\n";
    // At the tenth turn: four currency decimals, or a comparison tolerance.
    auto at_ten = [](const std::string& statement) {
        return "        push_block {\n" + var("I") + small(10) + op("eq") + op("return_truth") +
               "        }\n        loop_test later\n" + statement + "later:\n";
    };
    const std::string decimals = "        push_const text \"$\"\n" + small(4) + "        push_const text \"B\"\n"
                                 "        set 0x64\n        statement_end\n";
    const std::string tolerance = lit("double 0.5") + "        set 0x86\n        statement_end\n";
    const std::string count_k = assign("K", var("K") + small(1) + op("add"));
    auto counting = [&](const std::string& condition) { return when(condition, count_k, "w"); };
    struct {
        const char* name;
        std::string setup, body;
        std::vector<std::string> shown;
    } cases[] = {
        {"double_infinity", assign("D", lit("double 1.5")) + assign("E", lit("double 1.5")),
         assign("D", var("D") + lit("inf") + op("multiply") + var("I") + op("add")) +
             assign("E", var("E") + var("I") + lit("inf") + op("subtract") + op("add")),
         {"D", "E"}},
        {"double_nan", assign("D", lit("double 1.5")),
         counting(var("D") + var("I") + op("add") + lit("nan") + op("gt_lenient")) +
             assign("D", var("D") + lit("nan") + op("add") + var("I") + op("add")),
         {"D", "K"}},
        {"double_overflow", assign("D", lit("double 1e150")),
         assign("D", var("D") + var("D") + op("multiply") + var("D") + op("multiply")), {"D"}},
        {"double_divide_zero", assign("D", lit("double 8.0")),
         assign("D", var("D") + var("I") + small(3) + op("subtract") + op("divide")), {"D"}},
        {"integer_range", assign("B", lit("limit_big")),
         assign("B", var("B") + var("I") + op("add") + small(1) + op("add")) +
             counting(var("B") + var("B") + op("add") + var("I") + small(3) + op("multiply") + op("gt")),
         {"B", "K"}},
        // A product past 10^9 is a DOUBLE: the INTEGER target converts it.
        {"integer_product", assign("A", small(1)),
         assign("A", var("A") + small(7) + op("multiply") + var("I") + op("add")), {"A"}},
        // N is null at first, then set at the tenth turn: the plans made
        // while it was null and after must both hold.
        {"null_operand",
         "        push_const text \"N\"\n        declare_var 1\n        statement_end\n" + assign("A", small(1)),
         at_ten(assign("N", small(3))) + assign("A", small(1) + var("N") + var("I") + op("multiply") + op("add")) +
             counting(var("N") + var("I") + op("add") + var("A") + small(2) + op("multiply") + op("lt")),
         {"A", "K"}},
        {"currency_groups", assign("C", lit("currency \"0.00\"")),
         assign("C", var("C") + lit("odd") + op("add") + lit("currency \"0.01\"") + op("add")), {"C"}},
        {"currency_sign", assign("M", lit("currency \"0.05\"")),
         assign("M", var("M") + lit("currency \"0.01\"") + op("subtract") + lit("currency \"0.01\"") + op("subtract")),
         {"M"}},
        {"currency_limit", assign("C", lit("currency \"99999999999999.90\"")),
         assign("C", var("C") + lit("currency \"0.01\"") + op("add") + lit("currency \"0.00\"") + op("add")), {"C"}},
        // Results that cross an edge while the turns run: the DOUBLE guard
        // at the tenth turn or so, a division by zero at the twelfth, an
        // INTEGER sum leaving the range at the fourteenth, CURRENCY below
        // its range at the tenth (a negative difference).
        {"double_grows", assign("D", lit("double 1.5")),
         counting(var("D") + var("I") + op("gt_lenient")) +
             assign("D", var("D") + var("D") + op("multiply") + var("I") + op("add")),
         {"D", "K"}},
        {"divide_by_zero_midway", assign("D", lit("double 3.0")) + assign("E", lit("double 0.0")),
         counting(var("E") + var("D") + op("lt")) +
             assign("E", var("D") + var("I") + small(12) + op("subtract") + op("divide")),
         {"E", "K"}},
        {"integer_leaves_midway", assign("B", lit("near_big")),
         counting(var("B") + var("I") + op("gt")) + assign("B", var("B") + var("I") + op("add") + small(0) + op("add")),
         {"B", "K"}},
        {"currency_below_midway", assign("M", lit("currency \"-99999999999999.90\"")),
         counting(var("M") + lit("currency \"0.00\"") + op("lt")) +
             assign("M", var("M") + lit("currency \"0.01\"") + op("subtract") + lit("currency \"0.00\"") +
                         op("subtract")),
         {"M", "K"}},
        // The settings a plan reads change between its runs.
        {"currency_decimals", assign("D", lit("double 0.0")) + assign("C", lit("currency \"1.00\"")),
         at_ten(decimals) + counting(var("D") + var("C") + op("gt_lenient")) +
             assign("D", var("D") + lit("double 0.001") + op("add") + lit("double 0.001") + op("add")) +
             assign("C", var("C") + lit("currency \"0.01\"") + op("add")),
         {"K", "D", "C"}},
        {"tolerance", assign("D", lit("double 0.0")),
         at_ten(tolerance) + counting(var("D") + lit("double 0.25") + op("add") + var("D") + op("eq")) +
             assign("D", var("D") + lit("double 0.125") + op("add")),
         {"K", "D"}},
    };
    for (const auto& c : cases) {
        const outcome o = run_both(c.name, looping(c.setup + assign("K", small(0)), c.body, 25, c.shown) + raw);
        EXPECT_EQ(o.exit_code, 0) << c.name;
        EXPECT_GT(o.translated, 25u) << c.name;
    }
}

TEST(translate, images_copied_over_each_other_read_back_whole) {
    // With an arena of one module every call copies LIB over MAIN and every
    // return MAIN over LIB; where the two images agree a copy may skip
    // bytes. Each module shows a constant from behind its padding, so a
    // byte left over from the other image shows on the screen.
    const auto padding = [](int blocks, int odd, int even) {
        std::string s;
        for (int i = 0; i < blocks; ++i) s += "        .fill 40, " + std::to_string(i % 2 ? odd : even) + "\n";
        return s;
    };
    struct {
        const char* name;
        std::string main_padding, lib_padding;
    } cases[] = {
        {"same_padding", padding(40, 0, 0), padding(40, 0, 0)},
        {"other_bytes", padding(40, 1, 1), padding(40, 2, 2)},
        {"few_differences", padding(10, 1, 7), padding(10, 2, 7)},
        {"many_differences", padding(40, 1, 7), padding(40, 2, 7)},
        {"longer_callee", padding(20, 0, 0), padding(45, 0, 3)},
        {"shorter_callee", padding(45, 5, 0), padding(20, 5, 0)},
    };
    for (const auto& c : cases) {
        const std::string body = call({"LIB"}, "", 0) + "        push_const mark\n        display 1\n        statement_end\n";
        std::string source = looping(assign("S", small(0)), body, 6, {"S"});
        source += c.main_padding + "mark:   .text \"main\"\n"
                  ".file LIB\n" + assign("S", var("S") + small(3) + op("add")) +
                  "        push_const lib_mark\n        display 1\n        statement_end\n        return_none\n" +
                  c.lib_padding + "lib_mark: .text \"lib\"\n";
        for (const char* memory : {"70000", "400000"}) {
            const std::string name = std::string(c.name) + memory;
            const outcome o = run_both(name, source, {"--memory", memory});
            EXPECT_EQ(o.exit_code, 0) << name;
            for (int row = 0; row < 12; ++row)
                EXPECT_EQ(test::screen_row(o.screen, row), row % 2 ? "main" : "lib") << name << " row " << row;
            EXPECT_EQ(test::screen_row(o.screen, 12), "18") << name;
        }
    }
}

namespace {

std::string text(const std::string& chars) { return "        push_const text \"" + chars + "\"\n"; }
std::string declare(const std::string& name, int type) {
    return "        push_const text \"" + name + "\"\n        declare_var " + std::to_string(type) + "\n        statement_end\n";
}
// if SLEN(name) > n then `then`
std::string when_longer(const std::string& name, int n, const std::string& then) {
    static int labels = 0;
    const std::string skip = "skip" + std::to_string(++labels);
    return "        push_block {\n" + var(name) + op("slen") + small(n) + op("gt") + op("return_truth") +
           "        }\n        loop_test " + skip + "\n" + then + skip + ":\n";
}

}  // namespace

TEST(translate, text_statements_give_the_byte_codes_results) {
    const std::string long_text(1000, 'x');
    struct {
        const char* name;
        std::string header, setup, body;
        std::vector<std::string> shown;
        int exit_code;
    } cases[] = {
        // The benchmark's step: concatenation onto a heap text, search, cut,
        // recasing, lengths, and a cut when the text grows long.
        {"workload", "", assign("T", text("start")) + assign("K", small(0)),
         assign("T", var("T") + text("AbCdEfGhIj") + op("add")) + assign("P", var("T") + text("GhIj") + op("sloc")) +
             assign("U", var("T") + small(5) + var("P") + op("sget") + op("ulc")) +
             assign("K", var("K") + var("P") + op("add") + var("U") + op("slen") + op("add")) +
             when_longer("T", 60, assign("T", var("T") + small(20) + small(30) + op("sget"))),
         {"K", "T", "U"}, 0},
        // Null texts and the empty constant: SLOC of two nulls is 1, SGET of
        // a null is null, concatenating nulls gives the null text.
        {"nulls", "", declare("N", 3) + assign("T", text("ab")),
         assign("A", var("N") + var("N") + op("sloc")) + assign("B", var("N") + op("slen")) +
             assign("C", var("N") + small(1) + small(1) + op("sget")) + assign("D", var("N") + op("push_null_text") + op("add")) +
             assign("E", var("T") + text("") + op("add") + op("ulc")) + assign("F", text("") + var("T") + op("sloc")) +
             assign("G", var("N") + op("icap1")),
         {"A", "B", "C", "D", "E", "F", "G"}, 0},
        // Positions and counts out of range: before the start, past the end,
        // longer than the rest, zero.
        {"positions", "", assign("T", text("abcdefgh")) + assign("Z", lit("minus")),
         assign("A", var("T") + small(3) + var("Z") + op("sget")) + assign("B", var("T") + small(3) + small(9) + op("sget")) +
             assign("C", var("T") + lit("huge") + small(6) + op("sget")) + assign("D", var("T") + small(0) + small(1) + op("sget")) +
             assign("E", var("T") + op("push_int_zero") + small(2) + op("sget")),
         {"A", "B", "C", "D", "E"}, 0},
        // A text growing to the longest a concatenation builds, and past it.
        {"length_limit", ".heap 30000\n.temp 30000\n", assign("T", text("")) + assign("L", text(long_text)),
         assign("T", var("T") + var("L") + op("add")) + assign("N", var("T") + op("slen")) +
             assign("M", var("T") + text("xy") + op("sloc")),
         {"N", "M"}, 0},
        // Trailing blanks, case, a text of blanks, NOTE variables.
        {"blanks_and_case", "", declare("W", 8) + assign("T", text("  mIxEd wOrds  ")),
         assign("A", var("T") + op("strim") + op("luc")) + assign("B", var("T") + op("icap2")) +
             assign("C", var("T") + op("icap1")) + assign("W", var("T") + op("ichar") + op("push_int_zero") + op("add")) +
             assign("D", var("T") + text("   ") + op("sloc")) + assign("E", var("W") + var("T") + op("add")),
         {"A", "B", "C", "W", "D", "E"}, 0},
        // Assignments that convert: a number into a text variable, a text
        // into an INTEGER one (error 2178 when it is no number).
        {"converting", "", assign("T", text("12")) + assign("I2", small(0)),
         assign("T", var("T") + op("slen") + var("I") + op("add")) + assign("I2", var("T") + text("0") + op("add")) +
             assign("I2", text("x") + var("T") + op("add")),
         {"T", "I2"}, 0},
        // INTEGER sums with null operands and out of range.
        {"integer_sums", "", declare("N", 1) + assign("K", lit("big")) + assign("T", text("abc")),
         assign("A", var("N") + var("T") + op("slen") + op("add")) + assign("K", var("K") + var("T") + op("slen") + op("add")) +
             assign("B", var("T") + op("slen") + small(1) + op("subtract")),
         {"A", "K", "B"}, 0},
        // Wrong types: the functions and the concatenation refuse them (error
        // 2179 abandons the statement), and a DOUBLE sum stays byte code.
        {"wrong_types", "", assign("T", text("abc")) + assign("D", lit("double 1.5")),
         assign("A", var("I") + op("slen")) + assign("B", var("T") + small(1) + op("add")) +
             assign("C", var("T") + var("T") + var("T") + op("sget")) +
             assign("E", var("T") + op("slen") + var("D") + op("add")),
         {"A", "B", "C", "E"}, 0},
        // The text-copy flag: a read copies the text, which only the byte
        // code does.
        {"text_copy", ".textcopy on\n", assign("T", text("abc")),
         assign("T", var("T") + text("d") + op("add")) + assign("A", var("T") + op("slen")), {"T", "A"}, 0},
        // A heap too small for the growing text: fatal error 8 at the
        // assignment, with the instruction count of the byte code.
        {"heap_full", ".heap 300\n", assign("T", text("")) + assign("A", small(0)),
         assign("T", var("T") + text("0123456789abcdef") + op("add")) + assign("A", var("T") + op("slen")), {"A"}, 1},
        // A temporary area too small for the concatenation: fatal error 2.
        {"temp_full", ".temp 600\n", assign("T", text("")),
         assign("T", var("T") + text("0123456789abcdef0123456789abcdef") + op("add")) + assign("U", var("T") + op("ulc")),
         {"U"}, 1},
        // Numeric statements between text ones: INTEGER and DOUBLE sums, a
        // counter declared DOUBLE halfway and a variable created there.
        {"numeric_between", "", assign("T", text("")) + assign("K", small(0)) + assign("D", lit("double 0.5")),
         assign("T", var("T") + text("ab") + op("add")) + assign("K", var("K") + small(3) + op("add")) +
             assign("D", var("D") + var("D") + op("add")) +
             when_longer("T", 20, declare("K", 7) + assign("NEW", var("K") + op("push_int_zero") + op("add"))) +
             assign("K", var("K") + var("T") + op("slen") + op("subtract")),
         {"T", "K", "D", "NEW"}, 0},
        // A temporary area too small for what three reads of T could need
        // at once but large enough for what the steps build: they test their
        // room one by one. The recasing chain needs no more than one T.
        {"tight_temp", ".temp 700\n", assign("T", text("")),
         assign("T", var("T") + text("abcdefghij") + op("add")) +
             assign("N", var("T") + var("T") + op("add") + var("T") + op("sloc")) +
             assign("U", var("T") + op("ulc") + op("luc") + op("icap1")) +
             when_longer("T", 250, assign("T", var("T") + small(20) + small(1) + op("sget"))),
         {"T", "N", "U"}, 0},
        // Variables retyped between runs: T becomes a NOTE, P a DOUBLE (which
        // SGET refuses with error 2179) and back to INTEGER.
        {"retyped", "", assign("T", text("abc")) + assign("P", small(2)) + assign("U", text("")),
         test_then(var("I") + small(8) + op("eq"), declare("T", 8), "n8") +
             test_then(var("I") + small(12) + op("eq"), declare("P", 7), "d12") +
             test_then(var("I") + small(16) + op("eq"), declare("P", 1) + assign("P", small(3)), "i16") +
             assign("T", var("T") + text("x") + op("add")) + assign("U", var("T") + small(4) + var("P") + op("sget")),
         {"T", "U", "P"}, 0},
        // The text heap compacts under a statement whose operands lie there.
        {"compaction", ".heap 2000\n", assign("T", text("a")) + assign("U", text("b")) + assign("V", text("c")),
         assign("V", var("V") + var("U") + op("add") + small(40) + small(1) + op("sget")) +
             assign("T", var("T") + var("V") + op("add") + small(90) + small(2) + op("sget")) +
             assign("U", var("U") + var("T") + op("add")) + when_longer("U", 200, assign("U", var("T") + op("ulc"))),
         {"T", "U", "V"}, 0},
    };
    const std::string constants = "minus: .int -3\nhuge: .int 99999\nbig: .int 999999998\n";
    for (const auto& c : cases) {
        const outcome o = run_both(c.name, c.header + looping(c.setup, c.body, 25, c.shown) + constants);
        EXPECT_EQ(o.exit_code, c.exit_code) << c.name << "\n" << o.screen;
        // (A fatal error ends the run before the count of translated
        // statements is taken.)
        if (c.exit_code == 0) {
            EXPECT_GT(o.translated, 25u) << c.name;
        }
    }
}

TEST(translate, text_statements_under_step_limits_and_keys) {
    const std::string source =
        looping(assign("T", text("")),
                assign("T", var("T") + text("abc") + op("add")) +
                    when_longer("T", 40, assign("T", var("T") + small(10) + small(3) + op("sget"))),
                3000, {"T"});
    // Every statement of the first turns, and of a turn long after the
    // runs of text statements took over.
    for (uint64_t n = 1; n <= 70; ++n) {
        const outcome o = run_both("text_steps" + std::to_string(n), source, {"--max-steps", std::to_string(n)});
        EXPECT_EQ(o.exit_code, 4) << n;
    }
    for (uint64_t n = 20000; n <= 20060; ++n) {
        const outcome o = run_both("text_steps" + std::to_string(n), source, {"--max-steps", std::to_string(n)});
        EXPECT_EQ(o.exit_code, 4) << n;
    }
    for (const char* keys : {"{Esc}", "{Break}y", "{Break}n"}) {
        const outcome o = run_both(std::string("text_keys") + keys, source, {"--keys", keys});
        EXPECT_NE(o.exit_code, -1) << keys;
    }
}
TEST(translate, turns_of_every_shape_give_the_byte_codes_results) {
    // Each loop is a turn: a loop head and planned assignments up to the
    // jump back. What changes between the cases: the head's comparison and
    // operands, the statements of the body, and results that leave the plan
    // (a sum out of the INTEGER range becomes null, a product out of it a
    // DOUBLE, a DOUBLE division by zero null).
    const std::string count = assign("I", var("I") + small(1) + op("add"));
    struct {
        const char* name;
        std::string setup, condition, body;
        std::vector<std::string> shown;
        const char* first_row;
    } cases[] = {
        {"count", "", var("I") + lit("limit") + op("lt"), count, {"I"}, "3000"},
        {"several", assign("A", small(0)) + assign("C", lit("currency \"0.00\"")) + assign("D", lit("double 1.0")),
         var("I") + lit("limit") + op("lt"),
         assign("A", var("A") + var("I") + op("add")) + assign("C", var("C") + lit("currency \"0.01\"") + op("add")) +
             assign("D", var("D") + lit("double 0.5") + op("multiply") + var("I") + op("add")) + count,
         {"A", "C", "D"}, "4498500"},
        // The head builds a temporary (the small integer) and keeps it.
        {"small_head", assign("A", small(0)), var("I") + small(200) + op("lt"),
         assign("A", var("A") + small(3) + op("add")) + count, {"A"}, "600"},
        {"double_head", assign("D", lit("double 0.0")), var("D") + lit("limit") + op("lt_lenient"),
         assign("D", var("D") + lit("double 1.5") + op("add")) + count, {"D", "I"}, "3000."},
        {"currency_head", assign("C", lit("currency \"0.00\"")), var("C") + lit("currency \"12.34\"") + op("le"),
         assign("C", var("C") + lit("currency \"0.01\"") + op("add")) + count, {"I"}, "1235"},
        {"both_variables", assign("J", small(10)), var("I") + var("J") + op("ne"),
         assign("J", var("J") + small(1) + op("add")) + assign("I", var("I") + small(2) + op("add")), {"I"}, "20"},
        {"to_null", assign("A", lit("big")), var("I") + lit("limit") + op("lt"),
         assign("A", var("A") + small(1) + op("add")) + count, {"A", "I"}, ""},
        {"to_double", assign("A", small(1)), var("I") + lit("limit") + op("lt"),
         assign("A", var("A") + small(7) + op("multiply")) + count, {"A"}, nullptr},
        {"divide_by_zero", assign("D", lit("double 4.0")) + assign("E", lit("double 8.0")),
         var("I") + lit("limit") + op("lt"),
         assign("D", var("D") + lit("double 1.0") + op("subtract")) + assign("E", var("E") + var("D") + op("divide")) +
             count,
         {"E"}, ""},
        {"same_target_twice", assign("A", small(1)), var("I") + lit("limit") + op("lt"),
         assign("A", var("A") + var("A") + op("add")) + assign("A", var("A") + small(1) + op("subtract")) + count,
         {"A"}, ""},
        // Loop tests inside the turn: either branch goes on in the turn; two
        // in a row push two block references before the next checkpoint.
        {"inner_tests", assign("A", small(0)) + assign("K", small(0)), var("I") + lit("limit") + op("lt"),
         count + test_then(var("I") + small(3) + op("gt"), assign("A", var("A") + small(2) + op("add")), "t1") +
             test_then(var("A") + var("I") + op("lt"), assign("K", var("K") + small(1) + op("add")), "t2") +
             test_then(var("K") + small(0) + op("ge"), assign("A", var("A") + small(1) + op("subtract")), "t3") +
             assign("K", var("K") + small(2) + op("add")),
         {"A", "K"}, nullptr},
        {"tests_in_a_row", assign("A", small(0)), var("I") + lit("limit") + op("lt"),
         count + test_then(var("I") + small(100) + op("gt"), "", "t1") +
             test_then(var("I") + small(200) + op("gt"), "", "t2") + assign("A", var("A") + var("I") + op("add")),
         {"A"}, nullptr},
        // A loop test in the body that leaves the loop.
        {"leaves_inside", assign("A", small(0)), var("I") + lit("limit") + op("lt"),
         count + "        push_block {\n" + var("I") + lit("mid") + op("lt") + op("return_truth") +
             "        }\n        loop_test top_end\n" + assign("A", var("A") + var("I") + op("add")),
         {"A", "I"}, "760761"},
    };
    for (const auto& c : cases) {
        std::string source = ".file MAIN\n" + assign("I", small(0)) + c.setup + loop("top", c.condition, c.body);
        for (const auto& n : c.shown) source += show(n);
        source += "        return_none\nlimit:  .int 3000\nbig:    .int 999999000\nmid:    .int 1234\n";
        const outcome o = run_both(c.name, source);
        EXPECT_EQ(o.exit_code, 0) << c.name;
        EXPECT_GT(o.translated, 20u) << c.name;
        if (c.first_row && *c.first_row) {
            EXPECT_EQ(test::screen_row(o.screen, 0), c.first_row) << c.name;
        }
    }
}

TEST(translate, step_limits_inside_turns_of_several_statements) {
    // Every limit from the first turns on lands at another instruction of
    // a turn of four statements (10 to 13 instructions each).
    // Also with loop tests inside the turn, one of them taken every other
    // turn.
    const std::string line = assign("A", var("A") + var("I") + op("add")) +
                             assign("D", var("D") + lit("double 0.5") + op("multiply") + var("A") + op("add")) +
                             assign("I", var("I") + small(1) + op("add"));
    const std::string tests = test_then(var("A") + var("I") + op("lt"), assign("A", var("A") + small(3) + op("add")), "t1") +
                              test_then(var("D") + var("A") + op("lt_lenient"),
                                        assign("D", var("D") + lit("double 0.5") + op("multiply") + var("A") + op("add")),
                                        "t2") +
                              // Leaves two temporaries (2, and I * 3 under the sum).
                              assign("B", small(2) + var("I") + small(3) + op("multiply") + op("add")) +
                              assign("I", var("I") + small(1) + op("add"));
    // Statements of every kind, whose temporaries overlap in the temporary
    // area in other ways: a test that leaves two INTEGER results, a DOUBLE
    // result over an INTEGER and a DOUBLE temporary, CURRENCY.
    const std::string kinds =
        test_then(var("A") + var("A") + op("add") + var("I") + small(3) + op("multiply") + op("ge"),
                  assign("B", var("B") + small(1) + op("add")), "t1") +
        assign("A", var("I") + small(3) + op("multiply") + var("A") + op("subtract")) +
        assign("E", small(2) + var("D") + lit("double 0.5") + op("multiply") + op("add")) +
        assign("C", var("C") + lit("currency \"0.01\"") + op("add")) +
        test_then(var("C") + var("I") + op("lt_lenient"),
                  assign("D", var("D") + lit("double 0.5") + op("multiply") + var("I") + op("add")), "t2") +
        assign("I", var("I") + small(1) + op("add"));
    for (const std::string* each : {&line, &tests, &kinds}) {
        const std::string& body = *each;
        const std::string source = ".file MAIN\n" + assign("I", small(0)) + assign("A", small(0)) +
                                   assign("B", small(0)) + assign("D", lit("double 0.0")) +
                                   assign("E", lit("double 0.0")) + assign("C", lit("currency \"0.00\"")) +
                                   loop("top", var("I") + lit("limit") + op("lt"), body) +
                                   show("A") + show("D") + "        return_none\nlimit:  .int 5000\n";
        for (uint64_t n = 20; n <= (each == &kinds ? 320u : 140u); ++n) {
            const outcome o = run_both("steps" + std::to_string(n), source, {"--max-steps", std::to_string(n)});
            EXPECT_EQ(o.exit_code, 4) << n;
        }
        for (uint64_t n : {16383, 16384, 16385, 16386, 16387, 49151, 49152, 49153}) {
            const outcome o = run_both("steps" + std::to_string(n), source, {"--max-steps", std::to_string(n)});
            EXPECT_EQ(o.exit_code, 4) << n;
        }
    }
}

TEST(translate, keys_that_arrive_while_turns_run) {
    // A host queues a key typed ahead after a few budgets: the next loop
    // test or checkpoint sees it (the interrupt prompt, or the Ctrl-S
    // pause) at the same instruction as the byte code does; the later
    // parts answer the prompts.
    const std::string body = assign("A", var("A") + var("I") + op("add")) + assign("I", var("I") + small(1) + op("add"));
    const std::string source = ".file MAIN\n" + assign("I", small(0)) + assign("A", small(0)) +
                               loop("top", var("I") + lit("limit") + op("lt"), body) + show("A") +
                               "        return_none\nlimit:  .int 20000\n";
    std::string error;
    const std::string program = test::assemble("arrive", source, error);
    ASSERT_FALSE(program.empty()) << error;
    const std::vector<std::vector<std::string>> scripts = {
        {"{Ahead}x", "{Esc}", "{Esc}"},  // abort, then quit
        {"{Ahead}x", "{Esc}", "n"},      // abort, then go on
        {"{Ahead}x", "n"},               // go on
        {"{Ahead}{Break}", "{Esc}", "{Esc}"},
        {"{Ahead}{Ctrl-S}", "x"},
        {"{Ahead}x"},  // nobody answers: the keys run out at the prompt
    };
    for (uint64_t budget : {1000, 4099, 30011})
        for (int slices : {1, 3})
            for (const auto& keys : scripts) {
                const std::string name = "arrive " + keys[0] + " " + std::to_string(budget) + "x" + std::to_string(slices);
                slicing how;
                how.budget = budget;
                how.slices = slices;
                how.ahead = keys[0];
                how.answers.assign(keys.begin() + 1, keys.end());
                const outcome t = run_sliced(program, true, how);
                const outcome b = run_sliced(program, false, how);
                expect_same(t, b, name);
                EXPECT_GT(t.translated, 100u) << name;
            }
}

TEST(translate, turns_around_variables_retyped_created_and_deleted) {
    // An outer loop changes what the inner turn's variables are between
    // its runs: D retyped by declare_var, and SUB's parameter %1, deleted
    // and made again with the argument's type at every call.
    const std::string inner = loop("inner", var("D") + small(20) + op("lt_lenient"),
                                   assign("D", var("D") + small(1) + op("add")));
    const std::string retype = "        push_block {\n" + var("J") + small(2) + op("eq") + op("return_truth") +
                               "        }\n        loop_test keep\n"
                               "        push_const text \"D\"\n        declare_var 7\n        statement_end\n"
                               "keep:\n";
    const std::string sub = ".file SUB\n" +
                            loop("again", var("%1") + small(30) + op("lt_lenient"),
                                 assign("%1", var("%1") + small(4) + op("add")) +
                                     assign("S", var("S") + var("%1") + op("add"))) +
                            "        return_none\n";
    const std::string outer_body = assign("D", small(0)) + retype + inner + assign("T", var("T") + var("D") + op("add")) +
                                   "        push_const text \"SUB\"\n" + var("J") +
                                   "        call_module 0x01\n        statement_end\n"
                                   "        push_const text \"SUB\"\n        push_const double 0.5\n"
                                   "        call_module 0x01\n        statement_end\n" +
                                   assign("J", var("J") + small(1) + op("add"));
    const std::string source = ".file MAIN\n" + assign("J", small(0)) + assign("T", small(0)) +
                               assign("S", lit("double 0.0")) + loop("outer", var("J") + small(6) + op("lt"), outer_body) + show("T") + show("S") +
                               "        return_none\n" + sub;
    const outcome o = run_both("retyped", source, {"--max-steps", "1000000"});
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_GT(o.translated, 200u);
}

TEST(translate, a_break_raised_while_turns_run) {
    // A Ctrl-Break comes from a signal, at whatever instruction the run is:
    // here a timer of the process's CPU time raises it while a translated
    // loop runs. The next loop test or checkpoint must see it; the prompt's
    // answers abort and quit there. The byte code, given the break after
    // the instructions before that check, must end the same way.
    const std::string body = assign("A", var("I") + var("A") + op("subtract")) +
                             assign("D", var("D") + lit("double 0.5") + op("multiply") + var("A") + op("add")) +
                             assign("I", var("I") + small(1) + op("add"));
    const std::string source = ".file MAIN\n" + assign("I", small(0)) + assign("A", small(0)) +
                               assign("D", lit("double 0.0")) + loop("top", var("I") + lit("limit") + op("lt"), body) +
                               show("A") + "        return_none\nlimit:  .int 900000000\n";
    std::string error;
    const std::string program = test::assemble("break", source, error);
    ASSERT_FALSE(program.empty()) << error;
    struct sigaction action {}, previous{};
    action.sa_handler = raise_break;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGVTALRM, &action, &previous), 0);
    for (int usec : {1000, 3000, 7000}) {
        slicing timed;
        timed.answers = {"{Esc}", "{Esc}"};
        timed.started = [usec](engine& e) {
            break_target = &e.con.break_pending;
            itimerval timer{};
            timer.it_value.tv_usec = usec;
            setitimer(ITIMER_VIRTUAL, &timer, nullptr);
        };
        const outcome t = run_sliced(program, true, timed);
        itimerval off{};
        setitimer(ITIMER_VIRTUAL, &off, nullptr);
        break_target = nullptr;
        EXPECT_EQ(t.exit_code, 0) << usec;
        ASSERT_NE(t.screen.find("Press [ESC] to abort"), std::string::npos) << t.screen;
        ASSERT_GT(t.steps, 1u);
        slicing given;
        given.budget = t.steps - 1;
        given.slices = 1;
        given.answers = timed.answers;
        given.paused = [](engine& e) { e.con.break_pending = 1; };
        const outcome b = run_sliced(program, false, given);
        expect_same(t, b, "break after " + std::to_string(t.steps));
    }
    sigaction(SIGVTALRM, &previous, nullptr);
}

TEST(translate, every_budget_after_a_pause_at_a_checkpoint) {
    // A key typed ahead brings the interrupt prompt (or the Ctrl-S pause) at
    // the next checkpoint or loop test, which waits for its answer. The host
    // answers and goes on with a budget of its own: the countdown period cut
    // to it must cover what the statement still owes (a folded jump, the
    // rest of a turn), so every call stops at the instruction the byte code
    // stops at, with its screen. The key arrives after `lead` steps, on the
    // statements' plain road or inside a loop's turns.
    const std::string lib = ".file LIB\n        return_none\n.proc ADD\n" +
                            assign("S", var("%1") + var("S") + op("add")) + "        return_none\n";
    const struct {
        const char* name;
        std::string source;
    } fixtures[] = {
        // One assignment and the jump folded into it.
        {"counting", ".file MAIN\n" + assign("I", small(0)) + "top:\n" + assign("I", var("I") + small(1) + op("add")) +
                         "        jump_abs top\n"},
        {"turns", ".file MAIN\n" + assign("I", small(0)) + assign("A", small(0)) +
                      loop("top", var("I") + lit("limit") + op("lt"),
                           assign("A", var("A") + var("I") + op("add")) + assign("I", var("I") + small(1) + op("add"))) +
                      show("A") + "        return_none\nlimit:  .int 900000000\n"},
        {"text", ".file MAIN\n" + assign("T", text("")) + "top:\n" +
                     assign("T", var("T") + text("ab") + op("add") + small(1) + small(20) + op("sget")) +
                     "        jump_abs top\n"},
        {"text_test", ".file MAIN\n" + assign("T", text("")) + "top:\n" + assign("T", var("T") + text("ab") + op("add")) +
                     when_longer("T", 30, assign("T", var("T") + small(5) + small(3) + op("sget"))) + "        jump_abs top\n"},
        {"call", ".file MAIN\n" + assign("I", small(0)) + assign("S", small(0)) + "top:\n" +
                     call({"ADD", "LIB"}, var("I"), 1) + assign("I", var("I") + small(1) + op("add")) +
                     "        jump_abs top\n" + lib},
    };
    // The first prompt comes where the host's key arrives (a budget's
    // pause, in the byte code); the key typed ahead with its answer brings
    // the next one at the next checkpoint or loop test, translated.
    const std::vector<std::string> scripts[] = {
        {"{Ahead}x", "n{Ahead}x", "n"},
        {"{Ahead}x", "n{Ahead}x", "n{Ahead}x", "n{Ahead}x", "n"},  // and at the next two
        {"{Ahead}x", "n{Ahead}x", "{Esc}", "n"},  // abort: the break's quit prompt, answered
        {"{Ahead}{Ctrl-S}", "x{Ahead}{Ctrl-S}", "x"},
    };
    // The memory below the module arena: constants, the temporary area and
    // the variables.
    auto same_memory = [](revive_handle* a, revive_handle* b) {
        const machine::machine_memory &x = run::handle_engine(*a).mem, &y = run::handle_engine(*b).mem;
        return x.sized_from == y.sized_from && std::memcmp(x.bytes, y.bytes, x.sized_from) == 0;
    };
    struct run_state {
        revive_handle* r = nullptr;
        size_t answered = 0;
        ~run_state() { revive_close(r); }
    };
    for (const auto& f : fixtures) {
        std::string error;
        const std::string program = test::assemble(std::string("budget_") + f.name, f.source, error);
        ASSERT_FALSE(program.empty()) << error;
        for (uint64_t lead : {40, 333, 5000})
            for (const auto& keys : scripts)
                for (uint64_t budget = 1; budget <= 32; ++budget) {
                    const std::string name = std::string(f.name) + " " + keys[0] + " after " + std::to_string(lead) +
                                             ", then " + std::to_string(budget);
                    run_state t, b;
                    for (run_state* x : {&t, &b}) {
                        x->r = revive_open();
                        ASSERT_NE(x->r, nullptr);
                        ASSERT_EQ(revive_option(x->r, "max-steps", "1000000"), REVIVE_OK);
                        ASSERT_EQ(revive_load(x->r, program.c_str(), 0, nullptr), REVIVE_OK) << revive_errmsg(x->r);
                        run::handle_engine(*x->r).translation.enabled = x == &t;
                    }
                    // The lead; then the budget under test for the call
                    // after each pause at a key but the first, small ones
                    // in between.
                    const uint64_t others[] = {1000, 1000, 1, 2, 3, 1000, 1, 1000};
                    bool waited = false, resumed = false;
                    int waits = 0;
                    for (size_t i = 0, k = 0; k < std::size(others); ++i) {
                        const uint64_t steps = i == 0 ? lead : waited && waits > 1 ? budget : others[k++];
                        if (waited && waits > 1) resumed = true;
                        int status[2];
                        for (run_state* x : {&t, &b}) {
                            if (i == 1) {
                                ASSERT_EQ(revive_keys(x->r, keys[0].c_str()), REVIVE_OK);
                                x->answered = 1;
                            }
                            status[x == &b] = revive_run(x->r, steps);
                            if (status[x == &b] == REVIVE_WAITING && x->answered < keys.size()) {
                                ASSERT_EQ(revive_keys(x->r, keys[x->answered++].c_str()), REVIVE_OK);
                            }
                        }
                        const std::string at = name + ", call " + std::to_string(i + 1);
                        ASSERT_EQ(status[0], status[1]) << at;
                        ASSERT_EQ(revive_steps(t.r), revive_steps(b.r)) << at;
                        ASSERT_EQ(test::screen_text(t.r), test::screen_text(b.r)) << at;
                        ASSERT_TRUE(same_memory(t.r, b.r)) << at << ": the variables or temporaries differ";
                        waited = status[0] == REVIVE_WAITING;
                        waits += waited;
                        if (waits == int(keys.size())) break;  // a wait with no answer left
                        if (status[0] != REVIVE_BUDGET && !waited) {
                            EXPECT_EQ(revive_exit_code(t.r), revive_exit_code(b.r)) << at;
                            break;
                        }
                    }
                    EXPECT_TRUE(resumed) << name << ": no second pause at a key";
                    EXPECT_GT(run::handle_engine(*t.r).translation.statements_run, 0u) << name;
                    EXPECT_EQ(run::handle_engine(*b.r).translation.statements_run, 0u) << name;
                }
    }
}

TEST(translate, converting_assignments_give_the_byte_codes_results) {
    // The benchmark's step: numbers, amounts and dates stored into a TEXT
    // variable and read back into typed ones, then folded into K.
    const std::string typed = declare("T", 3) + declare("N", 1) + declare("D", 7) + declare("C", 6) + declare("E", 4) +
                              assign("K", small(0));
    const std::string round_trip =
        assign("T", var("I")) + assign("N", var("T")) + assign("T", var("I") + lit("double 0.25") + op("multiply")) +
        assign("D", var("T")) + assign("T", var("I") + lit("currency \"0.37\"") + op("multiply")) + assign("C", var("T")) +
        assign("T", lit("day0") + var("I") + lit("days") + op("mod") + op("add")) + assign("E", var("T")) +
        assign("K", var("K") + small(7) + op("multiply") + var("N") + op("add") + var("E") + lit("day0") +
                        op("subtract") + op("add") + lit("modulus") + op("mod"));
    // SET at the tenth turn: a formats setting the conversions read.
    auto at_ten = [](const std::string& statement) {
        return "        push_block {\n" + var("I") + small(10) + op("eq") + op("return_truth") +
               "        }\n        loop_test later" + std::to_string(statement.size()) + "\n" + statement + "later" +
               std::to_string(statement.size()) + ":\n";
    };
    auto set = [](const std::string& operands, const char* selector) {
        return operands + "        set " + selector + "\n        statement_end\n";
    };
    // Convention A ("." groups, "," point, so the delimiter becomes ";"),
    // three decimals, the symbol after.
    const std::string euro = set(text(";"), "0x25") + set(text("EUR") + small(3) + text("A"), "0x65");
    const std::string no_decimals = set(text("$") + small(0) + text("B"), "0x64");
    const std::string day_first = set(text("DD-MM-YYYY"), "0x66") + set(text("DD-MM-YYYY"), "0x67");
    const std::string named = set(text("WWW+, MMM+ DD, YYYY CC"), "0x66");
    struct {
        const char* name;
        std::string setup, body;
        std::vector<std::string> shown;
        int per_turn;  // converting assignments of a turn that run translated
    } cases[] = {
        {"workload", typed, round_trip, {"K", "T", "N", "D", "C", "E"}, 9},
        {"currency_convention", typed, at_ten(euro) + round_trip, {"K", "T", "D", "C"}, 9},
        {"no_decimals", typed, at_ten(no_decimals) + round_trip, {"K", "T", "D", "C"}, 9},
        {"day_first", typed, at_ten(day_first) + round_trip, {"K", "T", "E"}, 9},
        // Templates that do not read back: names, or "." between the
        // components (a reading that is not clean); error 2178 at every E = T
        // from the tenth turn on, E unchanged.
        {"date_names", typed, at_ten(named) + round_trip, {"K", "T", "E"}, 9},
        {"date_dots", typed, at_ten(set(text("DD.MM.YYYY"), "0x66")) + round_trip, {"K", "T", "E"}, 9},
        // Texts that do not read back as the target's type: error 2178, the
        // variable unchanged; nulls both ways.
        {"refused_texts", typed + declare("U", 3) + declare("M", 1) + assign("X", lit("double 1.5")),
         assign("T", var("X") + var("I") + op("add")) + assign("N", var("T")) + assign("C", var("T")) +
             assign("E", var("T")) + assign("U", var("M")) + assign("M", var("U")) + assign("N", var("U")) +
             assign("T", var("I") + small(3) + op("mod")) + assign("D", var("T")),
         {"T", "N", "C", "E", "U", "M", "D"}, 9},
        // TIME, DATE arithmetic, REAL and NOTE targets, the static zero and
        // the null TEXT, DIM and SIGN. (E = day0 + I parses as a text
        // statement, whose form gives it up after its misses.)
        {"other_types", typed + declare("H", 5) + declare("R", 2) + declare("W", 8) + declare("S", 3),
         assign("H", lit("noon") + var("I") + small(200) + op("multiply") + op("add")) + assign("W", var("H")) +
             assign("S", var("H")) + assign("H", var("S")) + assign("E", lit("day0") + var("I") + op("add")) +
             assign("T", var("E") + var("I") + op("subtract")) + assign("R", var("I") + lit("double 0.5") + op("add")) +
             assign("T", var("R")) + assign("T", var("I") + op("push_int_zero") + op("dim")) +
             assign("N", var("I") + small(7) + op("sign") + small(5) + op("subtract")) +
             assign("S", op("push_null_text")) + assign("D", var("I") + var("I") + op("divide")),
         {"H", "W", "S", "T", "R", "N", "D"}, 11},
        // A numeric target that becomes a TEXT variable at the tenth turn:
        // the numeric form gives the assignment up, the converting form
        // takes it.
        {"retyped_target", typed + assign("A", small(0)),
         at_ten(declare("A", 3)) + assign("A", var("I") + small(2) + op("multiply")) + assign("N", var("A")),
         {"A", "N"}, 1},
        // What the converting form leaves to the byte code: a type error
        // (TEXT times INTEGER, MOD of a DOUBLE), a concatenation.
        {"type_errors", typed + assign("X", lit("double 2.5")),
         assign("T", var("I")) + assign("N", var("T") + small(2) + op("multiply")) +
             assign("T", var("X") + small(2) + op("mod")) + assign("T", var("T") + text("x") + op("add")) +
             assign("D", var("T")),
         {"T", "N", "D"}, 1},
    };
    const std::string constants =
        "days:   .int 10000\nmodulus: .int 1000003\nday0:   .date \"1950-01-01\"\nnoon:   .time \"12:00:00\"\n";
    for (const auto& c : cases) {
        const outcome o = run_both(c.name, ".message 2178 \"Bad value\"\n" + looping(c.setup, c.body, 25, c.shown) + constants);
        EXPECT_EQ(o.exit_code, 0) << c.name << "\n" << o.screen;
        EXPECT_GE(o.translated, 25u * (2 + c.per_turn)) << c.name;
    }
    // A heap too small for the growing text of a number: fatal error 8 at
    // the assignment, with the byte code's instruction count.
    const outcome full = run_both("convert_heap_full", ".heap 40\n" + looping(declare("T", 3) + assign("X", small(1)),
                                  assign("X", var("X") + small(10) + op("multiply")) + assign("T", var("X") + lit("double 0.5") + op("add")),
                                  25, {"T"}));
    EXPECT_EQ(full.exit_code, 1) << full.screen;
}

TEST(translate, converting_assignments_under_step_limits_and_keys) {
    const std::string source =
        looping(declare("N", 1) + declare("T", 3),
                assign("T", var("I") + lit("currency \"0.37\"") + op("multiply")) + assign("N", var("T")) +
                    assign("T", var("N")) + assign("N", var("T")),
                3000, {"T", "N"});
    for (uint64_t n = 1; n <= 60; ++n) {
        const outcome o = run_both("convert_steps" + std::to_string(n), source, {"--max-steps", std::to_string(n)});
        EXPECT_EQ(o.exit_code, 4) << n;
    }
    for (const char* keys : {"{Esc}", "{Break}y", "{Break}n"}) {
        const outcome o = run_both(std::string("convert_keys") + keys, source, {"--keys", keys});
        EXPECT_NE(o.exit_code, -1) << keys;
    }
}

namespace {

// The calls benchmark's loop: its test, I = I + 1, A = A + I and a call of
// LIB with I and 2 (`calls`: the call statements, in the loop's order),
// then the values of `shown`; LIB runs `callee` and returns. Both modules
// are padded so that an arena of about one module evicts the caller at
// every call.
std::string calling_loop(const std::string& calls, const std::string& callee, int times,
                         const std::vector<std::string>& shown) {
    std::string s = ".file MAIN\n" + assign("I", small(0)) + assign("A", small(0)) + assign("S", small(0));
    s += loop("top", var("I") + lit("limit") + op("lt"),
              assign("I", var("I") + small(1) + op("add")) + assign("A", var("A") + var("I") + op("add")) + calls);
    for (const auto& n : shown) s += show(n);
    s += "        return_none\nlimit:  .int " + std::to_string(times) + "\n        .fill 2000\n";
    return s + ".file LIB\n" + callee + "        return_none\n        .fill 2000\n";
}

// In LIB: `then` when its %1 is n.
std::string at_call(int n, const std::string& then) {
    const std::string label = "at" + std::to_string(n);
    return when(var("%1") + small(n) + op("eq"), then, label);
}

}  // namespace

TEST(translate, loop_turns_run_through_calls) {
    const std::string lib_call = call({"LIB"}, var("I") + small(2), 2);
    const std::string sum = assign("S", var("%1") + var("%2") + op("multiply") + var("S") + op("subtract"));
    const auto declare = [&](const std::string& name, int type) {
        return "        push_const text \"" + name + "\"\n        declare_var " + std::to_string(type) +
               "\n        statement_end\n";
    };
    struct {
        const char* name;
        std::string calls, callee;
        int exit_code;
        bool through;  // most calls are made from inside the turns
    } cases[] = {
        {"plain", lib_call, sum, 0, true},
        {"two_calls", lib_call + call({"LIB"}, var("A") + small(3), 2), sum, 0, true},
        {"call_behind_a_test",
         when(var("I") + small(15) + op("lt"), lib_call, "few") + call({"LIB"}, var("I") + small(1), 2), sum, 0, true},
        {"callee_changes_the_loop_variable", lib_call, sum + at_call(10, assign("I", var("I") + small(5) + op("add"))),
         0, true},
        {"callee_creates_variables",
         lib_call, sum + at_call(10, assign("NEW", small(1))) + at_call(20, assign("NEWER", small(2))), 0, true},
        {"callee_retypes_its_parameter", lib_call, sum + declare("%1", 7), 0, false},
        {"callee_retypes_the_loop_variable", lib_call,
         sum + at_call(10, declare("I", 7) + assign("I", lit("double 10.5"))), 0, false},
        {"callee_makes_a_variable_text", lib_call,
         sum + at_call(10, declare("A", 3) + assign("A", lit("text \"abc\""))), 0, false},
        {"callee_nulls_a_variable_the_turn_reads", lib_call,
         sum + at_call(10, assign("A", lit("int 999999999") + small(1) + op("add"))) + at_call(20, assign("A", small(7))),
         0, true},
        {"a_test_of_a_variable_the_callee_nulls",
         lib_call + when(var("A") + small(0) + op("gt"), call({"LIB"}, small(1) + small(1), 2), "positive") +
             assign("I", var("I") + small(0) + op("add")),
         sum + at_call(6, assign("A", lit("int 999999999") + small(1) + op("add"))) + at_call(12, assign("A", small(7))),
         0, true},
        {"callee_fails", lib_call, sum + at_call(10, assign("X", var("NOPE") + small(1) + op("add"))), 0, true},
        {"callee_ends_the_program", lib_call, sum + at_call(20, "        end_program\n"), 0, true},
        {"callee_makes_a_fatal_error", lib_call, sum + at_call(20, call({"NONE"}, "", 0)), 1, true},
        {"callee_shows_its_sum", lib_call, sum + show_at("S", 2, 1), 0, true},
    };
    for (const auto& c : cases) {
        const std::string source = ".message 20 \"No such variable\"\n" + calling_loop(c.calls, c.callee, 30, {"S", "A", "I"});
        for (const char* memory : {"400000", "70000"}) {
            const std::string name = std::string(c.name) + "_" + memory;
            const outcome o = run_both(name, source, {"--memory", memory});
            EXPECT_EQ(o.exit_code, c.exit_code) << name;
            if (c.through) {
                EXPECT_GT(o.turn_calls, 10u) << name;
            }
        }
    }
}

TEST(translate, turns_go_on_at_once_only_after_calls_that_changed_nothing_they_read) {
    // A call that went its direct road all through lets the turn go on
    // without looking at its variables again. What such a call still
    // writes, or what makes it leave that road part-way, must stop the turn
    // as the byte code would see it: a turn's test reads its operands' data
    // as the types it was made for.
    const std::string v_test =
        when(var("V") + small(0) + op("gt"), assign("C", var("C") + small(1) + op("add")), "positive") +
        assign("B", var("I") + small(1) + op("add"));
    struct {
        const char* name;
        std::string calls, callee;
    } cases[] = {
        // A planned statement of the callee, its first or a later one,
        // leaves its plan part-way through the run: its sum is null from
        // the 20th call on; the turn tests V right after the call.
        {"callee_plan_makes_a_variable_of_the_turn_null", call({"LIB"}, var("I") + lit("int 999999980"), 2) + v_test,
         assign("V", var("%1") + var("%2") + op("add"))},
        {"callee_later_plan_makes_a_variable_of_the_turn_null",
         call({"LIB"}, var("I") + lit("int 999999980"), 2) + v_test,
         assign("S", var("%1") + small(2) + op("multiply") + var("S") + op("subtract")) +
             assign("V", var("%1") + var("%2") + op("add"))},
        // A parameter's record read by its own name, which a direct road's
        // copy in place makes null: PUT makes X null at its 10th call (on
        // the general road), and LIB's own statement reads only %2, so its
        // call with X takes no other road.
        {"a_parameter_read_by_name_copied_null",
         when(var("%1-1") + small(0) + op("gt"), assign("C", var("C") + small(1) + op("add")), "positive") +
             call({"PUT", "LIB"}, var("I") + small(2), 2) + call({"LIB"}, var("X") + small(2), 2),
         assign("S", var("S") + var("%2") + op("add")) + "        return_none\n.proc PUT\n" +
             at_call(10, assign("X", var("X") + lit("int 999999999") + op("add")))},
    };
    for (const auto& c : cases) {
        // V, X and %1-1 exist before the loop starts (a first call binds it).
        const std::string setup = assign("V", small(0)) + assign("X", small(5)) + assign("C", small(0)) +
                                  call({"LIB"}, small(1) + small(2), 2);
        std::string source = calling_loop(c.calls, c.callee, 30, {"S", "V", "I", "C", "X"});
        source.insert(source.find(".file MAIN\n") + 11, setup);
        for (const char* memory : {"400000", "70000"}) {
            const std::string name = std::string(c.name) + "_" + memory;
            const outcome o = run_both(name, source, {"--memory", memory});
            EXPECT_EQ(o.exit_code, 0) << name;
            EXPECT_GE(o.turn_calls, 9u) << name;  // at least those before the change
        }
    }
}

TEST(translate, calls_made_from_turns_find_the_temporaries_the_byte_code_leaves) {
    // The statements before a call leave temporaries behind the cursor,
    // where the call builds its small INTEGER operands: the turn writes out
    // only what those do not cover, so a step limit inside the callee must
    // find the temporary area as the byte code leaves it.
    const std::string half = assign("D", var("I") + lit("double 0.5") + op("multiply"));
    const std::string lib = assign("S", var("%1") + var("%2") + op("multiply") + var("S") + op("subtract"));
    const struct {
        const char* name;
        std::string calls;
    } cases[] = {
        {"integer_covered", call({"LIB"}, var("I") + small(2), 2)},
        {"double_half_covered", half + call({"LIB"}, var("I") + small(2), 2)},
        {"double_covered", half + call({"LIB"}, small(3) + small(2), 2)},
        {"nothing_covered", half + call({"LIB"}, var("I") + var("A"), 2)},
        {"double_then_integer", half + assign("B", var("I") + small(1) + op("add")) + call({"LIB"}, var("I") + var("A"), 2)},
    };
    for (const auto& c : cases) {
        const std::string source = calling_loop(c.calls, lib, 1000, {"S", "D"});
        const outcome whole = run_both(c.name, source);
        EXPECT_EQ(whole.exit_code, 0) << c.name;
        EXPECT_GT(whole.turn_calls, 100u) << c.name;
        for (uint64_t n = 2000; n <= 2060; ++n) {
            const std::string name = std::string(c.name) + "_" + std::to_string(n);
            EXPECT_EQ(run_both(name, source, {"--max-steps", std::to_string(n)}).exit_code, 4) << name;
        }
    }
}

TEST(translate, step_limits_and_keys_inside_calls_made_from_turns) {
    // Limits at every instruction of a few turns and of the callee between
    // them, and at the ends of tick periods.
    const std::string lib = assign("S", var("%1") + var("%2") + op("multiply") + var("S") + op("subtract")) +
                            assign("T", var("T") + var("%1") + op("add"));
    const std::string source = calling_loop(call({"LIB"}, var("I") + small(2), 2), lib, 3000, {"S", "T"});
    std::vector<uint64_t> limits;
    for (uint64_t n = 60; n <= 130; ++n) limits.push_back(n);
    for (uint64_t n = 16370; n <= 16400; ++n) limits.push_back(n);
    for (uint64_t n : limits) {
        const outcome o = run_both("turn_call_steps" + std::to_string(n), source, {"--max-steps", std::to_string(n)});
        EXPECT_EQ(o.exit_code, 4) << n;
    }
    for (const char* keys : {"{Esc}", "{Break}y", "{Break}n", "abc"}) {
        const outcome o = run_both(std::string("turn_call_keys") + keys, source, {"--keys", keys});
        EXPECT_NE(o.exit_code, -1) << keys;
    }
}

TEST(translate, turns_that_call_their_own_module_to_the_twenty_fourth_level) {
    // REC loops while K < limit, counting K and calling itself from the
    // turn: each level goes one deeper until K reaches the limit, then all
    // return; a limit of 23 or more reaches the 24th level.
    const auto source = [](int limit) {
        return ".file MAIN\n" + assign("K", small(0)) + assign("D", small(0)) + call({"REC"}, "", 0) + show("K") +
               show("D") + "        return_none\n"
               ".file REC\n" + assign("D", var("D") + small(1) + op("add")) +
               loop("again", var("K") + small(uint8_t(limit)) + op("lt"),
                    assign("K", var("K") + small(1) + op("add")) + call({"REC"}, "", 0)) +
               "        return_none\n";
    };
    for (int limit : {5, 21, 22, 23, 40}) {
        const std::string name = "own_module" + std::to_string(limit);
        const outcome o = run_both(name, source(limit));
        EXPECT_EQ(o.exit_code, limit <= 21 ? 0 : 1) << name;
    }
}
