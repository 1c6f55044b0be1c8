// A translated call in an arena of one module may leave its callee's load
// undone while the callee runs its planned statements, and its caller's
// reload too when the callee returns from them: both would replay a switch
// there and back. Nothing may see the difference. Each application here runs
// in three engines side by side: every load made (defer_loads off), loads
// deferred, and plain whole copies; they are paused at the same steps, and
// at every pause the first two hold the same machine memory, arena,
// switches, placement and frames, and the arena matches the plain copies';
// screens, exit codes, fatal errors and step counts agree at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/api_check.h"
#include "support/e2e.h"

using namespace revive;

namespace {

struct engine_run {
    revive_handle* r = nullptr;
    engine* e = nullptr;
    std::FILE* trace = nullptr;
};

struct setup {
    uint32_t memory = 0;
    uint64_t max_steps = 200000;
    std::string keys;            // queued before the run
    std::string ahead;           // queued at the first pause
    bool trace = false;          // calls traced
    bool stale_records = false;  // every translated statement's records forgotten at each pause
};

setup in_memory(uint32_t memory, uint64_t max_steps = 200000) {
    setup s;
    s.memory = memory;
    s.max_steps = max_steps;
    return s;
}

engine_run open_run(const std::string& program, const setup& how, bool plain, bool defer) {
    engine_run run;
    run.r = revive_open();
    if (!run.r) return run;
    EXPECT_EQ(revive_option(run.r, "memory", std::to_string(how.memory).c_str()), REVIVE_OK);
    EXPECT_EQ(revive_option(run.r, "max-steps", std::to_string(how.max_steps).c_str()), REVIVE_OK);
    EXPECT_EQ(revive_option(run.r, "clock", "1991-06-15T10:30:00"), REVIVE_OK);
    if (revive_load(run.r, program.c_str(), 0, nullptr) != REVIVE_OK) {
        ADD_FAILURE() << revive_errmsg(run.r);
        revive_close(run.r);
        run.r = nullptr;
        return run;
    }
    run.e = &run::handle_engine(*run.r);
    run.e->modules.plain_copies = plain;
    run.e->modules.defer_loads = defer;
    if (!how.keys.empty()) {
        EXPECT_EQ(revive_keys(run.r, how.keys.c_str()), REVIVE_OK);
    }
    if (how.trace) {
        run.trace = std::tmpfile();
        machine::set_tracing(*run.e, run.trace, true, false);
    }
    return run;
}

void close_run(engine_run& run) {
    if (run.r) revive_close(run.r);
    if (run.trace) std::fclose(run.trace);
}

std::string trace_text(std::FILE* f) {
    if (!f) return "";
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
    return s;
}

bool same_arena(engine& a, engine& b) {
    return a.arena.block == b.arena.block && a.arena.block_bytes == b.arena.block_bytes &&
           std::memcmp(machine::at(a, a.arena.block), machine::at(b, b.arena.block), a.arena.block_bytes) == 0;
}

// What a made and a deferred load must leave alike whenever the run is
// paused: all of machine memory, the arena's pointers, which switch is
// current, the placement of images and every level's frame.
std::string difference(engine& a, engine& b) {
    if (b.modules.deferred >= 0) return "a load still deferred at a pause";
    if (a.mem.size != b.mem.size || std::memcmp(a.mem.bytes, b.mem.bytes, a.mem.size) != 0) return "machine memory";
    if (a.arena.arena_free != b.arena.arena_free) return "the arena's free pointer";
    if (a.modules.current_switch != b.modules.current_switch) return "the current switch";
    const auto& pa = a.translation.placed;
    const auto& pb = b.translation.placed;
    if (pa.size() != pb.size()) return "the number of placements";
    for (size_t i = 0; i < pa.size(); ++i)
        if (pa[i].base != pb[i].base || pa[i].length != pb[i].length ||
            pa[i].image->code_offset != pb[i].image->code_offset || pa[i].image->length != pb[i].image->length)
            return "placement " + std::to_string(i);
    if (a.translation.lone_base != b.translation.lone_base) return "the lone placement";
    if (a.m.call_depth != b.m.call_depth || a.m.module_level != b.m.module_level) return "the levels";
    for (int n = 0; n <= a.m.call_depth; ++n) {
        const auto &fa = a.m.frames[n], &fb = b.m.frames[n];
        if (fa.frame_kind != fb.frame_kind || fa.return_address.base != fb.return_address.base ||
            fa.return_address.offset != fb.return_address.offset || fa.code_offset != fb.code_offset)
            return "the frame of level " + std::to_string(n);
    }
    if (a.m.ip.base != b.m.ip.base || a.m.ip.offset != b.m.ip.offset || a.m.sp != b.m.sp) return "the registers";
    return "";
}

struct result {
    int exit_code = -1;
    uint64_t steps = 0;
    std::string screen;
    uint64_t deferred = 0;  // calls whose load was deferred
};

// The two ways a case runs: to its end at once, and paused after these
// counts of steps in turn, which land inside calls, statements and returns.
const std::vector<std::vector<uint64_t>> PAUSINGS = {{0}, {1000, 1, 7, 3, 50, 13, 211}};

// Runs the program in the three engines, each call of revive_run with the
// next of `budgets` (cycled; 0 runs to the end).
result expect_deferred_as_made(const std::string& program, const setup& how, const std::vector<uint64_t>& budgets) {
    engine_run made = open_run(program, how, false, false);
    engine_run deferring = open_run(program, how, false, true);
    engine_run plain = open_run(program, how, true, false);
    result out;
    if (!made.r || !deferring.r || !plain.r) return out;
    int a = REVIVE_BUDGET, b = REVIVE_BUDGET, c = REVIVE_BUDGET;
    int answers = 0;
    auto going_on = [&] {
        if (a != b || a != c) return false;
        if (a == REVIVE_WAITING && answers < 3) {
            // A wait for a key: the host answers, as the next key of a script.
            ++answers;
            for (engine_run* r : {&made, &deferring, &plain}) EXPECT_EQ(revive_keys(r->r, "x"), REVIVE_OK);
            return true;
        }
        return a == REVIVE_BUDGET;
    };
    for (size_t call = 0; call == 0 || going_on(); ++call) {
        const uint64_t budget = budgets[call % budgets.size()];
        a = revive_run(made.r, budget);
        b = revive_run(deferring.r, budget);
        c = revive_run(plain.r, budget);
        const std::string d = difference(*made.e, *deferring.e);
        if (!d.empty()) {
            ADD_FAILURE() << d << " differs after step " << revive_steps(made.r);
            break;
        }
        if (!same_arena(*plain.e, *deferring.e)) {
            ADD_FAILURE() << "the arena differs from plain copies' after step " << revive_steps(plain.r);
            break;
        }
        if (call == 0 && !how.ahead.empty()) {
            for (engine_run* r : {&made, &deferring, &plain}) EXPECT_EQ(revive_keys(r->r, how.ahead.c_str()), REVIVE_OK);
        }
        if (how.stale_records) {
            machine::forget_statement_records(*made.e);
            machine::forget_statement_records(*deferring.e);
        }
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    for (engine_run* r : {&deferring, &plain}) {
        EXPECT_EQ(revive_exit_code(made.r), revive_exit_code(r->r));
        EXPECT_EQ(revive_fatal_error(made.r), revive_fatal_error(r->r));
        EXPECT_EQ(revive_steps(made.r), revive_steps(r->r));
        EXPECT_EQ(test::screen_text(made.r), test::screen_text(r->r));
        EXPECT_EQ(trace_text(made.trace), trace_text(r->trace));
    }
    EXPECT_TRUE(machine::placed_code_intact(*deferring.e));
    out.exit_code = revive_exit_code(deferring.r);
    out.steps = revive_steps(deferring.r);
    out.screen = test::screen_text(deferring.r);
    out.deferred = deferring.e->modules.deferred_calls;
    EXPECT_EQ(made.e->modules.deferred_calls, 0u);
    close_run(made);
    close_run(deferring);
    close_run(plain);
    return out;
}

// The memory that makes the arena hold exactly the program's largest module.
uint32_t one_module_memory(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 32u);
    if (bytes.size() <= 32) return 0;
    const uint32_t largest = uint8_t(bytes[28]) | uint32_t(uint8_t(bytes[29])) << 8;  // the header's field
    return largest + 65201;
}

std::string assembled(const std::string& name, const std::string& source) {
    std::string error;
    const std::string program = test::assemble(name, source, error);
    EXPECT_FALSE(program.empty()) << error;
    return program;
}

std::string small(int n) { return "        push_small_int " + std::to_string(n) + "\n"; }
std::string var(const std::string& name) { return "        push_const text \"" + name + "\"\n        var_ref\n"; }
std::string op(const std::string& name) { return "        " + name + "\n"; }
std::string assign(const std::string& name, const std::string& value) {
    return "        push_const text \"" + name + "\"\n" + value + "        assign\n        statement_end\n";
}
std::string show(const std::string& name) { return var(name) + "        display 1\n        statement_end\n"; }
// If `condition` (a comparison of two pushes) holds, `then`.
std::string when(const std::string& condition, const std::string& then, const std::string& label) {
    return "        push_block {\n" + condition + op("return_truth") + "        }\n        loop_test " + label + "\n" + then +
           label + ":\n";
}
std::string call(const std::vector<std::string>& names, const std::string& arguments, int count) {
    std::string s;
    for (const auto& n : names) s += "        push_const text \"" + n + "\"\n";
    const int operand = count | (names.size() == 2 ? 0x80 : 0);
    return s + arguments + "        call_module " + std::to_string(operand) + "\n        statement_end\n";
}
// Padding of `blocks` stretches of 16 bytes that count up from `seed`.
std::string ramp(int blocks, int seed) {
    std::string s;
    for (int i = 0; i < blocks; ++i) s += "        .fill 16, " + std::to_string((seed + i * 7) % 251) + "\n";
    return s;
}

// MAIN counts I to `turns`, running `body` each turn, and shows S; both
// MAIN and the modules after it are padded by `pad` blocks.
std::string main_loop(const std::string& body, int turns, int pad) {
    return ".file MAIN\n" + assign("I", small(0)) + assign("S", small(0)) + "top:    push_block {\n" + var("I") +
           small(turns) + op("lt") + op("return_truth") + "        }\n        loop_test done\n" +
           assign("I", var("I") + small(1) + op("add")) + body + "        jump_abs top\ndone:\n" + show("S") +
           "        return_none\n" + ramp(pad, 1);
}

// The usual procedure: S = %1 * %2 - S.
const std::string add_statement = assign("S", var("%1") + var("%2") + op("multiply") + var("S") + op("subtract"));
const std::string add_call = call({"ADD", "LIB"}, var("I") + small(2), 2);

std::string lib(const std::string& body, int pad) {
    return ".file LIB\n        return_none\n.proc ADD\n" + body + "        return_none\n" + ramp(pad, 9);
}

}  // namespace

TEST(arena_defer, callees_that_end_every_way) {
    // The callee returns straight after its planned statements, or leaves
    // them for the byte code: a statement that is not planned, an error
    // (20: no such variable), a nested call once (evicting LIB in turn), the
    // program's end from inside it, and a module that is not there (fatal
    // error 4). Callees shorter and longer than their caller.
    const std::string leaf = ".file LEAF\n" + assign("T", var("T") + var("%1") + op("add")) + "        return_none\n" + ramp(40, 5);
    struct {
        const char* name;
        std::string source;
        int exit_code;
        bool defers;  // the callee's own road defers its load
    } cases[] = {
        {"planned_then_return", main_loop(add_call, 40, 60) + lib(add_statement, 60), 0, true},
        {"two_planned", main_loop(add_call, 40, 60) + lib(add_statement + assign("U", var("%1") + small(3) + op("add")), 60), 0, true},
        {"longer_callee", main_loop(add_call, 40, 20) + lib(add_statement, 90), 0, true},
        {"shorter_callee", main_loop(add_call, 40, 90) + lib(add_statement, 20), 0, true},
        {"unplanned_in_the_middle", main_loop(add_call, 40, 60) + lib(add_statement + show("S") + add_statement, 60), 0, true},
        {"error_inside", ".message 20 \"No such variable\"\n" + main_loop(add_call, 30, 60) +
                             lib(add_statement + assign("S", var("S") + var("NOPE") + op("add")) + add_statement, 60),
         0, true},
        {"nested_call", main_loop(add_call + assign("T", small(0)), 30, 60) +
                            lib(add_statement + when(var("%1") + small(17) + op("eq"), call({"LEAF"}, var("%1"), 1), "go_on") +
                                    add_statement, 60) + leaf,
         0, true},
        {"ends_inside", main_loop(add_call, 30, 60) +
                            lib(add_statement + when(var("%1") + small(17) + op("eq"), op("end_program"), "go_on"), 60),
         0, true},
        {"fatal_error_inside", main_loop(add_call, 30, 60) +
                                   lib(add_statement + when(var("%1") + small(17) + op("eq"), call({"NOPE"}, "", 0), "go_on"), 60),
         1, true},
        // A text argument is no fixed type: such a call is never deferred.
        {"text_parameter", main_loop(call({"ADD", "LIB"}, var("I") + "        push_const text \"x\"\n", 2), 30, 60) +
                               lib(add_statement, 60),
         0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = assembled(c.name, c.source);
        ASSERT_FALSE(program.empty());
        const uint32_t memory = one_module_memory(program);
        for (const std::vector<uint64_t>& budgets : PAUSINGS) {
            const result r = expect_deferred_as_made(program, in_memory(memory), budgets);
            EXPECT_EQ(r.exit_code, c.exit_code);
            if (budgets[0] == 0) {
                EXPECT_EQ(r.deferred > 0, c.defers);
            }
        }
        // A roomy arena keeps both modules: nothing to defer (but where
        // the stress build places every module at the arena start).
        const result roomy = expect_deferred_as_made(program, in_memory(400000), {0});
        if (!machine::STRESS_ARENA) {
            EXPECT_EQ(roomy.deferred, 0u);
        }
    }
}

TEST(arena_defer, what_the_callee_finds_at_its_checkpoints) {
    // Keys and a Ctrl-Break typed ahead wait at the callee's checkpoint,
    // whose general road shows the interrupt prompt and may wait there for
    // the host's answer, paused inside the callee; a step
    // limit ends the run anywhere inside a call; a call trace; statements
    // whose records must be found again (their names read in the callee's
    // code) at every call after a pause.
    // The call follows a jump: a run paused just before it goes on from
    // the jump with the translated call, and the callee's checkpoint is the
    // first to look at the keys.
    const std::string source =
        main_loop("        jump_abs site\nsite:\n" + add_call, 40, 60) + lib(add_statement + add_statement, 60);
    const std::string program = assembled("checkpoints", source);
    ASSERT_FALSE(program.empty());
    const uint32_t memory = one_module_memory(program);
    const result whole = expect_deferred_as_made(program, in_memory(memory), {0});
    EXPECT_EQ(whole.exit_code, 0);
    EXPECT_GT(whole.deferred, 20u);
    struct {
        const char* name;
        std::string keys;
        bool trace, stale_records;
        std::vector<uint64_t> budgets;
    } cases[] = {
        {"keys_ahead", "{Ahead}a{Ahead}b", false, false, {0}},
        {"waits_at_the_prompt", "{Ahead}a", false, false, {0}},
        {"break_waits_at_the_prompt", "{Ahead}{Break}", false, false, {0}},
        {"break_answered_ahead", "{Ahead}{Break}{Ahead}x", false, false, {0}},
        {"break_after_a_pause", "{Ahead}{Break}", false, false, {400, 0}},
        {"traced", "", true, false, {0}},
        {"records_found_again", "", false, true, {97, 5, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup how = in_memory(memory);
        how.keys = c.keys;
        how.trace = c.trace;
        how.stale_records = c.stale_records;
        expect_deferred_as_made(program, how, c.budgets);
    }
    // A key typed ahead at a pause at each step of two turns: the first
    // checkpoint after it, wherever that is, takes it and waits at the
    // prompt for the host's answer.
    const uint64_t turn = 60;
    for (uint64_t first = 400; first < 400 + 2 * turn; ++first) {
        SCOPED_TRACE("a key after " + std::to_string(first) + " steps");
        setup how = in_memory(memory);
        how.ahead = "{Ahead}a";
        expect_deferred_as_made(program, how, {first, 0});
    }
    // The step limit at each step of two whole turns of the loop (a call,
    // the callee's two statements, the return) some way into the run.
    for (uint64_t limit = 400; limit < 400 + 2 * turn; ++limit) {
        SCOPED_TRACE("max-steps " + std::to_string(limit));
        const result r = expect_deferred_as_made(program, in_memory(memory, limit), {0});
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.steps, limit);
    }
}

TEST(arena_defer, calls_at_depth) {
    // MAIN calls M1 in a loop, M1 calls M2 in a loop, M2 adds to S: in an
    // arena of one module every level is evicted by the one it calls, and
    // M1's calls of M2 defer at depth 2 with MAIN's frame below. REC calls
    // itself to depth 4 (the same image over itself is no switch) and then
    // LIB.
    auto counting = [](const std::string& counter, int to, const std::string& body) {
        return assign(counter, small(0)) + counter + "_top:    push_block {\n" + var(counter) + small(to) + op("lt") +
               op("return_truth") + "        }\n        loop_test " + counter + "_done\n" +
               assign(counter, var(counter) + small(1) + op("add")) + body + "        jump_abs " + counter + "_top\n" +
               counter + "_done:\n";
    };
    const std::string m2 = ".file M2\n" + assign("S", var("S") + var("%1") + op("add")) + "        return_none\n" + ramp(50, 3);
    const std::string m1 = ".file M1\n" + counting("J", 6, call({"M2"}, var("J"), 1)) + "        return_none\n" + ramp(50, 2);
    const std::string rec = ".file REC\n" + assign("D", var("D") + small(1) + op("add")) +
                            when(var("D") + small(4) + op("lt"), call({"REC"}, var("%1"), 1), "deep") + add_call +
                            assign("D", var("D") + small(1) + op("subtract")) + "        return_none\n" + ramp(50, 4);
    struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"two_levels", main_loop(call({"M1"}, var("I"), 1), 8, 50) + m1 + m2},
        {"recursion", main_loop(assign("D", small(0)) + call({"REC"}, var("I"), 1), 8, 50) + rec + lib(add_statement, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = assembled(c.name, c.source);
        ASSERT_FALSE(program.empty());
        const uint32_t memory = one_module_memory(program);
        for (const std::vector<uint64_t>& budgets : PAUSINGS) {
            const result r = expect_deferred_as_made(program, in_memory(memory), budgets);
            EXPECT_EQ(r.exit_code, 0);
            if (budgets[0] == 0) {
                EXPECT_GT(r.deferred, 0u);
            }
        }
    }
}
