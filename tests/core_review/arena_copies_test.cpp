// A load writes into the arena only the bytes in which the image differs
// from what the arena already holds there, and remembers loads that images
// taking turns repeat. Whatever it skips, the arena must hold exactly what
// copying every image whole leaves: each application here runs twice in
// step, once with plain whole copies, and after every instruction the two
// arenas hold the same bytes; screens, exit codes and step counts agree.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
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
};

engine_run open_run(const std::string& program, uint32_t memory, bool plain, bool translate) {
    engine_run run;
    run.r = revive_open();
    if (!run.r) return run;
    EXPECT_EQ(revive_option(run.r, "memory", std::to_string(memory).c_str()), REVIVE_OK);
    EXPECT_EQ(revive_option(run.r, "max-steps", "200000"), REVIVE_OK);
    if (revive_load(run.r, program.c_str(), 0, nullptr) != REVIVE_OK) {
        ADD_FAILURE() << revive_errmsg(run.r);
        revive_close(run.r);
        run.r = nullptr;
        return run;
    }
    run.e = &run::handle_engine(*run.r);
    run.e->modules.plain_copies = plain;
    run.e->translation.enabled = translate;
    return run;
}

bool same_arena(engine& a, engine& b) {
    return a.arena.block == b.arena.block && a.arena.block_bytes == b.arena.block_bytes &&
           std::memcmp(machine::at(a, a.arena.block), machine::at(b, b.arena.block), a.arena.block_bytes) == 0;
}

// Runs the program with plain copies and with the knowing ones, one
// instruction at a time, in `memory` bytes; returns the exit code.
int expect_arena_as_plain(const std::string& program, uint32_t memory) {
    SCOPED_TRACE("--memory " + std::to_string(memory));
    int exit_code = -1;
    // What the translated run shows and counts, which the byte code alone
    // must repeat.
    std::string translated_screen;
    uint64_t translated_steps = 0;
    for (bool translate : {true, false}) {
        engine_run plain = open_run(program, memory, true, translate);
        engine_run knowing = open_run(program, memory, false, translate);
        if (!plain.r || !knowing.r) return -1;
        int a = REVIVE_BUDGET, b = REVIVE_BUDGET;
        while (a == REVIVE_BUDGET && b == REVIVE_BUDGET) {
            a = revive_run(plain.r, 1);
            b = revive_run(knowing.r, 1);
            if (!same_arena(*plain.e, *knowing.e)) {
                ADD_FAILURE() << "the arenas differ after step " << revive_steps(plain.r)
                              << (translate ? "" : " without translation");
                break;
            }
        }
        EXPECT_EQ(a, b);
        EXPECT_EQ(revive_exit_code(plain.r), revive_exit_code(knowing.r));
        EXPECT_EQ(revive_steps(plain.r), revive_steps(knowing.r));
        EXPECT_EQ(test::screen_text(plain.r), test::screen_text(knowing.r));
        EXPECT_TRUE(machine::placed_code_intact(*knowing.e));
        if (translate) {
            translated_screen = test::screen_text(knowing.r);
            translated_steps = revive_steps(knowing.r);
        } else {
            EXPECT_EQ(test::screen_text(knowing.r), translated_screen) << "the byte code alone";
            EXPECT_EQ(revive_steps(knowing.r), translated_steps) << "the byte code alone";
            EXPECT_EQ(revive_exit_code(knowing.r), exit_code) << "the byte code alone";
        }
        exit_code = revive_exit_code(knowing.r);
        revive_close(plain.r);
        revive_close(knowing.r);
    }
    return exit_code;
}

// The application in arenas of its largest module plus each of `extra`
// bytes (the data engine's cache beside them), and in the default memory;
// every run must end with `exit_code`.
void expect_arenas_as_plain(const std::string& name, const std::string& source, std::vector<uint32_t> extra,
                            int exit_code) {
    SCOPED_TRACE(name);
    std::string error;
    const std::string program = test::assemble(name, source, error);
    ASSERT_FALSE(program.empty()) << error;
    std::ifstream in(program, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 32u);
    const uint32_t largest = uint8_t(bytes[28]) | uint32_t(uint8_t(bytes[29])) << 8;  // the header's field
    for (uint32_t more : extra) {
        // An arena of exactly the largest module up to 51,000 bytes more
        // free memory, then one byte more per byte.
        const uint32_t memory = more == 0 ? largest + 65201 : largest + 65200 + 51000 + more;
        EXPECT_EQ(expect_arena_as_plain(program, memory), exit_code) << "arena of the largest module + " << more;
    }
    EXPECT_EQ(expect_arena_as_plain(program, 400000), exit_code) << "default memory";
}

std::string show(const std::string& label) {
    return "        push_const " + label + "\n        display 1\n        statement_end\n";
}
std::string show_param() {
    return "        push_const text \"%1\"\n        var_ref\n        display 1\n        statement_end\n";
}

// Padding of `blocks` stretches of 40 bytes, odd ones `odd`, even ones
// `even`: two modules padded alike differ where their bytes do.
std::string padding(int blocks, int odd, int even) {
    std::string s;
    for (int i = 0; i < blocks; ++i) s += "        .fill 40, " + std::to_string(i % 2 ? odd : even) + "\n";
    return s;
}

// Padding of `blocks` stretches of 16 bytes that count up from `seed`: no
// two places of two modules hold the same stretch unless their seeds meet.
std::string ramp(int blocks, int seed) {
    std::string s;
    for (int i = 0; i < blocks; ++i) s += "        .fill 16, " + std::to_string((seed + i * 7) % 251) + "\n";
    return s;
}

// `count` stretches of 24 bytes of `value`, 512 bytes apart from offset
// 512 on, zeros between: two modules padded so differ in separate runs too
// far apart to join.
std::string spots(int count, int value) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += "        .org " + std::to_string(512 * i) + "\n        .fill 24, " + std::to_string(value) + "\n";
    return s;
}

// MAIN calls ADD of LIB `turns` times with two parameters and shows a
// constant from behind its padding after every call; ADD shows one from
// behind its own.
std::string taking_turns(int turns, const std::string& main_padding, const std::string& lib_padding) {
    return ".file MAIN\n"
           "        push_const text \"I\"\n        push_small_int 0\n        assign\n        statement_end\n"
           "        push_const text \"S\"\n        push_small_int 0\n        assign\n        statement_end\n"
           "top:    push_block {\n"
           "            push_const text \"I\"\n            var_ref\n            push_small_int " +
           std::to_string(turns) +
           "\n            lt\n            return_truth\n        }\n"
           "        loop_test done\n"
           "        push_const text \"I\"\n        push_const text \"I\"\n        var_ref\n"
           "        push_small_int 1\n        add\n        assign\n        statement_end\n"
           "        push_const text \"ADD\"\n        push_const text \"LIB\"\n"
           "        push_const text \"I\"\n        var_ref\n        push_small_int 2\n"
           "        call_module 0x82\n        statement_end\n" +
           show("mark") +
           "        jump_abs top\n"
           "done:   push_const text \"S\"\n        var_ref\n        display 1\n        statement_end\n"
           "        return_none\n" +
           main_padding + "mark:   .text \"main\"\n" +
           ".file LIB\n        return_none\n.proc ADD\n"
           "        push_const text \"S\"\n        push_const text \"%1\"\n        var_ref\n"
           "        push_const text \"%2\"\n        var_ref\n        multiply\n"
           "        push_const text \"S\"\n        var_ref\n        subtract\n        assign\n        statement_end\n" +
           show("lib_mark") + "        return_none\n" + lib_padding + "lib_mark: .text \"lib\"\n";
}

}  // namespace

TEST(arena_copies, two_images_taking_turns) {
    // Over each other in an arena of one module, and side by side in an
    // arena of both; the images agree nearly everywhere, in stretches, or
    // nowhere, and the callee is as long as the caller, longer or shorter.
    struct {
        const char* name;
        std::string main_padding, lib_padding;
    } cases[] = {
        {"same_padding", padding(40, 0, 0), padding(40, 0, 0)},
        {"other_bytes", padding(40, 1, 1), padding(40, 2, 2)},
        {"stretches", padding(40, 1, 7), padding(40, 2, 7)},
        {"many_stretches", padding(90, 1, 7), padding(90, 2, 7)},
        {"longer_callee", padding(20, 0, 0), padding(45, 0, 3)},
        {"shorter_callee", padding(45, 5, 0), padding(20, 5, 0)},
        // Replayed as a few 16-byte pieces, and as copies when the pieces
        // are too many.
        {"few_runs", spots(2, 1), spots(2, 2)},
        {"many_runs", spots(6, 1), spots(6, 2)},
    };
    for (const auto& c : cases) {
        expect_arenas_as_plain(c.name, taking_turns(12, c.main_padding, c.lib_padding), {0, 400, 2000}, 0);
    }
}

TEST(arena_copies, three_images_in_an_arena_of_two) {
    // MAIN (1,024 bytes) calls A (1,024), then B (2,048), in turn: A fits
    // behind MAIN, B covers both from the arena start, MAIN is read back
    // over B's first half and A over its second. Other arenas wrap the ring
    // at other places.
    auto module = [](const std::string& name, const std::string& calls, int pad, int seed) {
        return ".file " + name + "\n" + calls + show(name + "_mark") + "        return_none\n" + ramp(20, seed) +
               name + "_mark: .text \"" + name + "\"\n" + "        .org " + std::to_string(pad - 96) + "\n" +
               ramp(5, seed + 3);
    };
    std::string calls;
    for (int i = 0; i < 5; ++i)
        calls += "        push_const text \"A\"\n        call_module 0\n        statement_end\n"
                 "        push_const text \"B\"\n        push_small_int " +
                 std::to_string(i) + "\n        call_module 1\n        statement_end\n";
    const std::string source = module("MAIN", calls, 1024, 1) + module("A", "", 1024, 2) +
                               module("B", show_param(), 2048, 3);
    expect_arenas_as_plain("three", source, {0, 52, 650, 1050, 2150}, 0);
}

TEST(arena_copies, evictions_at_depth) {
    // MAIN calls M1 in a loop, M1 calls M2 inside a block (a sub-run level),
    // M2 calls M3 and then fails inside its own block: every level is
    // evicted by the one below and read back on the way up, at depths that
    // an arena of one, two or three modules splits differently.
    auto module = [](const std::string& name, const std::string& body, int pad) {
        return ".file " + name + "\n" + show_param() + body + show(name + "_mark") + "        return_none\n" +
               ramp(8, pad) + name + "_mark: .text \"" + name + "\"\n" + "        .org " + std::to_string(pad - 96) +
               "\n" + ramp(5, pad + 1);
    };
    auto call = [](const std::string& callee, int arg) {
        return "        push_const text \"" + callee + "\"\n        push_small_int " + std::to_string(arg) +
               "\n        call_module 1\n";
    };
    std::string main_body = "        push_const text \"N\"\n        push_small_int 0\n        assign\n        statement_end\n"
                            "top:    push_block {\n            push_const text \"N\"\n            var_ref\n"
                            "            push_small_int 4\n            lt\n            return_truth\n        }\n"
                            "        loop_test done\n"
                            "        push_const text \"N\"\n        push_const text \"N\"\n        var_ref\n"
                            "        push_small_int 1\n        add\n        assign\n        statement_end\n" +
                            call("M1", 1) + "        statement_end\n        jump_abs top\ndone:\n";
    const std::string m1 = "        push_const text \"R\"\n        push_block {\n" + call("M2", 2) +
                           "            push_true\n            return_truth\n        }\n        assign_block\n"
                           "        statement_end\n";
    const std::string m2 = call("M3", 3) + "        statement_end\n"
                           "        push_const text \"R\"\n        push_block {\n            invalid_op\n"
                           "            push_true\n            return_truth\n        }\n        assign_block\n"
                           "        statement_end\n";
    const std::string source = ".message 20 \"No such variable\"\n" + module("MAIN", main_body, 1200) +
                               module("M1", m1, 900) + module("M2", m2, 1500) + module("M3", "", 700);
    expect_arenas_as_plain("depth", source, {0, 700, 1000, 1700, 2900}, 0);
}

TEST(arena_copies, a_missing_module_after_loads) {
    // LIB is called over MAIN twice, then a module that is not there ends
    // the program with fatal error 4 (exit code 1).
    const std::string source = ".file MAIN\n"
                               "        push_const text \"LIB\"\n        call_module 0\n        statement_end\n"
                               "        push_const text \"LIB\"\n        call_module 0\n        statement_end\n"
                               "        push_const text \"NOPE\"\n        call_module 0\n        statement_end\n"
                               "        return_none\n" +
                               padding(30, 4, 0) + "        .org 1280\n.file LIB\n" + show_param() + "        return_none\n" +
                               padding(20, 4, 1) + "        .org 1024\n";
    expect_arenas_as_plain("missing", source, {0}, 1);
}

TEST(arena_copies, an_empty_module_between_turns) {
    // LIB and an empty module over MAIN in turn: the empty load copies
    // nothing, and the switches remembered around it must not replay over
    // what it left.
    std::string calls;
    for (int i = 0; i < 4; ++i)
        calls += "        push_const text \"LIB\"\n        push_small_int " + std::to_string(i) +
                 "\n        call_module 1\n        statement_end\n"
                 "        push_const text \"EMPTY\"\n        call_module 0\n        statement_end\n" +
                 show("mark");
    const std::string source = ".file MAIN\n" + calls + "        return_none\n" + spots(3, 1) +
                               "mark:   .text \"main\"\n.file EMPTY\n.file LIB\n" + show_param() +
                               "        return_none\n" + spots(3, 2);
    expect_arenas_as_plain("empty", source, {0, 1000}, 0);
}

TEST(arena_copies, calls_in_loops_returning_to_evicted_callers) {
    // MAIN counts to 5 calling M1, M1 counts to 3 calling M2, M2 adds its
    // parameter to S: returns at depth 1 and 2 to callers that an arena of
    // one module evicts on every call (and two modules on every other).
    auto counting = [](const std::string& counter, int to, const std::string& callee) {
        return "        push_const text \"" + counter + "\"\n        push_small_int 0\n        assign\n        statement_end\n" +
               counter + "_top:    push_block {\n            push_const text \"" + counter +
               "\"\n            var_ref\n            push_small_int " + std::to_string(to) +
               "\n            lt\n            return_truth\n        }\n        loop_test " + counter + "_done\n" +
               "        push_const text \"" + counter + "\"\n        push_const text \"" + counter +
               "\"\n        var_ref\n        push_small_int 1\n        add\n        assign\n        statement_end\n" +
               "        push_const text \"" + callee + "\"\n        push_const text \"" + counter +
               "\"\n        var_ref\n        call_module 1\n        statement_end\n        jump_abs " + counter +
               "_top\n" + counter + "_done:\n";
    };
    auto module = [](const std::string& name, const std::string& body, int seed) {
        return ".file " + name + "\n" + body + show(name + "_mark") + "        return_none\n" + ramp(30, seed) + name +
               "_mark: .text \"" + name + "\"\n";
    };
    const std::string m2 = "        push_const text \"S\"\n        push_const text \"S\"\n        var_ref\n"
                           "        push_const text \"%1\"\n        var_ref\n        add\n        assign\n"
                           "        statement_end\n";
    const std::string main_body = "        push_const text \"S\"\n        push_small_int 0\n        assign\n"
                                  "        statement_end\n" +
                                  counting("I", 5, "M1") +
                                  "        push_const text \"S\"\n        var_ref\n        display 1\n"
                                  "        statement_end\n";
    const std::string source =
        module("MAIN", main_body, 1) + module("M1", counting("J", 3, "M2"), 2) + module("M2", m2, 3);
    expect_arenas_as_plain("translated_depth", source, {0, 600, 1200}, 0);
}
