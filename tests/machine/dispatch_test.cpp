// The dispatch loop on raw byte code placed in machine memory.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "machine/code_machine.h"
#include "core/opcodes.h"
#include "run/engine.h"
#include "core/errors.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "support/engine_fixture.h"

using namespace revive;

namespace {

// Places code in a fresh 64 KiB-aligned region so that offsets are easy.
struct code_fixture : revive::test::engine_fixture {
    machine::addr base = 0;
    void SetUp() override {
        run::engine_init_for_tests(e);
        base = machine::memory_carve(e, 0x10000, 16);
        ASSERT_NE(base, 0u);
    }
    void put(uint16_t off, std::initializer_list<int> bytes) {
        for (int b : bytes) *machine::at(e, base + off++) = uint8_t(b);
    }
    uint32_t run(uint16_t start = 0) { return machine::run_code(e, {base, start}); }
    // Runs and returns the exit code of the program end it must reach.
    int run_to_end(uint16_t start = 0) {
        try {
            run(start);
        } catch (const run::program_end& end) {
            return end.exit_code;
        }
        return -1;
    }
};

}  // namespace

TEST(opcode_table, layouts_give_the_instruction_lengths) {
    struct {
        std::vector<int> bytes;
        uint32_t length;
    } cases[] = {
        {{0x53}, 1},
        {{0xD5, 7}, 2},
        {{0x5A, 0, 0}, 3},
        {{0x90, 1, 2, 3}, 4},
        {{0xB9, 0, 0, 0, 0}, 5},
        {{0x63, 4, 0}, 7},                  // M: 3 + m
        {{0x94, 0x05, 0xF0}, 8},            // L: flag bits are not length
        {{0x8A, 1, 2, 0}, 6},               // B L
        {{0x98, 0, 0, 1, 0}, 6},            // w L
        {{0x69, 0, 0, 0, 3, 0}, 9},         // B w L
        {{0x95, 0, 0, 0, 0, 0, 0}, 7},      // w w L
        {{0xD4, 0, 2, 9, 9, 0, 0, 2, 0}, 11},  // B K w L: 7 + k + n
        {{0x5B, 9, 9}, 1},
    };
    for (auto& c : cases) {
        c.bytes.resize(16, 0);
        uint32_t len = machine::instruction_length([&](uint32_t i) { return uint8_t(c.bytes[i]); });
        EXPECT_EQ(len, c.length) << "opcode " << c.bytes[0];
    }
}

TEST_F(code_fixture, returns_give_their_results) {
    put(0, {0x59});
    EXPECT_EQ(run(), machine::RUN_TRUE);
    put(0, {0xA5, 0x58});
    EXPECT_EQ(run(), machine::RUN_FALSE);
    put(0, {0xA5, 0xAD});  // negation of false
    EXPECT_EQ(run(), machine::RUN_TRUE);
    put(0, {0xE8});
    uint32_t r = run();
    EXPECT_NE(r, machine::RUN_TRUE);
    EXPECT_NE(r, machine::RUN_FALSE);
    EXPECT_NE(r, machine::RUN_ABORTED);
}

TEST_F(code_fixture, conditional_exits_test_exact_words) {
    // 0x6C ends only on exactly 0; a truth word of 2 continues; 0x58 calls it true.
    // A hand-made BOOLEAN constant with data word 2 at offset 0x202.
    machine::wr16(e, base + 0x200, values::BOOLEAN);
    machine::wr16(e, base + 0x202, 2);
    put(0, {0x65, 0x02, 0x02, 0x6C, 0x65, 0x02, 0x02, 0x58});
    EXPECT_EQ(run(), machine::RUN_TRUE);
    machine::wr16(e, base + 0x202, 0);
    EXPECT_EQ(run(), machine::RUN_FALSE);
}

TEST_F(code_fixture, relative_jumps_wrap_in_the_code_base) {
    // At 0xFFF0: jump forward by 0x20 lands at 0x0010.
    put(0xFFF0, {0x5A, 0x20, 0x00});
    put(0x0010, {0x59});
    EXPECT_EQ(run(0xFFF0), machine::RUN_TRUE);
    // 0xFFFD jumps three bytes back from the opcode.
    put(0x1E, {0x59});
    put(0x21, {0x5E, 0xFD, 0xFF});
    EXPECT_EQ(run(0x21), machine::RUN_TRUE);
    put(0x30, {0x6A, 0x40, 0x00});
    put(0x40, {0xA5, 0x58});
    EXPECT_EQ(run(0x30), machine::RUN_FALSE);
}

TEST_F(code_fixture, push_block_even_rounds_odd_blocks_up) {
    // 0xFA at offset 0: block at 3 (odd) -> pushed address 4; at offset 1 the
    // block is at 4 (even) and is pushed as it is.
    put(0, {0xFA, 0x03, 0x00, 0x00, 0x59, 0xFF, 0x4F});
    EXPECT_EQ(run(), machine::RUN_TRUE);
    put(0x101, {0xFA, 0x02, 0x00, 0x59, 0xFF, 0x4F});
    EXPECT_EQ(run(0x101), machine::RUN_TRUE);
}

TEST_F(code_fixture, sub_runs_nest_to_the_limit) {
    // Block k is [BD len block_{k+1}] 4F; the innermost returns true.
    auto nest = [&](int depth) {
        std::vector<uint8_t> code = {0x59};
        for (int i = 0; i < depth; ++i) {
            std::vector<uint8_t> outer = {0xBD, uint8_t(code.size()), uint8_t(code.size() >> 8)};
            outer.insert(outer.end(), code.begin(), code.end());
            outer.push_back(0x4F);
            code = outer;
        }
        for (size_t i = 0; i < code.size(); ++i) *machine::at(e, base + uint32_t(i)) = code[i];
    };
    nest(23);
    EXPECT_EQ(run(), machine::RUN_TRUE);
    EXPECT_EQ(e.m.call_depth, 0);
    nest(24);
    EXPECT_EQ(run_to_end(), 1);
}

TEST_F(code_fixture, invalid_opcode_abandons_the_sub_run) {
    // F3 on a block [00 C1]: the statement is abandoned; the checkpoint that
    // follows reports 2179 into last_error.
    put(0, {0xBD, 0x02, 0x00, 0x00, 0xC1, 0xF3, 0x53, 0x59});
    EXPECT_EQ(run(), machine::RUN_TRUE);
    EXPECT_EQ(e.errors.last_error, 2179);
    EXPECT_EQ(e.errors.error_code, 0);
}

TEST_F(code_fixture, abort_outside_sub_runs_skips_to_the_checkpoint) {
    // 00 at level 0: the rest of the statement (D5 01) is skipped, the
    // checkpoint reports the error, and the run goes on.
    put(0, {0x00, 0xD5, 0x01, 0x53, 0xA4, 0x58});
    EXPECT_EQ(run(), machine::RUN_TRUE);
    EXPECT_EQ(e.errors.last_error, 2179);
    EXPECT_EQ(e.m.sp, 0u);
}

TEST_F(code_fixture, loop_test_with_aborted_condition_jumps) {
    // FE whose condition aborts counts as false and jumps to its target.
    put(0, {0xBD, 0x02, 0x00, 0x00, 0xC1, 0xFE, 0x20, 0x00, 0xA5, 0x58});
    put(0x20, {0x53, 0xA4, 0x58});
    EXPECT_EQ(run(), machine::RUN_TRUE);
    EXPECT_EQ(e.errors.last_error, 2179);
}

TEST_F(code_fixture, absent_features_decode_then_end_fatally) {
    // Every absent-feature opcode ends the program with exit code 1, never
    // reading past its operands into a crash.
    for (int op = 0; op < 256; ++op) {
        if (std::strcmp(machine::OPCODES[op].family, "absent") != 0) continue;
        run::engine_init_for_tests(e);
        base = machine::memory_carve(e, 0x10000, 16);
        put(0, {op, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        EXPECT_EQ(run_to_end(), 1) << std::hex << op;
    }
    for (int op : {0x5B, 0xA8}) {
        put(0, {op});
        EXPECT_EQ(run_to_end(), 1);
    }
    put(0, {0xE7});
    EXPECT_EQ(run_to_end(), 0);
}

TEST_F(code_fixture, operand_stack_faults_are_fatal) {
    put(0, {0x58});  // pops from an empty run
    EXPECT_EQ(run_to_end(), 1);
    // A loop that pushes forever without a statement fills the stack.
    put(0x100, {0xA4, 0x5A, 0xFF, 0xFF});
    EXPECT_EQ(run_to_end(0x100), 1);
}

TEST_F(code_fixture, fatal_errors_of_the_fast_paths_leave_the_exact_count) {
    // Loops that end in fatal error 2 where no handler has saved the
    // registers yet: the full operand stack, a pop from an empty run, and a
    // full temporary area in the INTEGER and DOUBLE fast paths. The count
    // left is the instruction that raised it: a step limit one lower ends
    // the run first, a limit of exactly that count does not.
    struct row {
        const char* name;
        std::vector<int> code;
    } rows[] = {
        {"stack_full", {0xFF, 0xA4, 0x5A, 0xFF, 0xFF}},
        {"pop_from_empty", {0xFF, 0xFF, 0x58}},
        {"small_integers", {0xD5, 1, 0x5A, 0xFE, 0xFF}},
        {"integer_sums", {0xD5, 1, 0xD5, 2, 0x47, 0x5A, 0xFB, 0xFF}},
        {"double_quotients", {0xD5, 1, 0xD5, 2, 0x4A, 0x5A, 0xFB, 0xFF}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        uint64_t count = 0;
        for (uint64_t limit : {uint64_t(0), uint64_t(1), uint64_t(0)}) {
            run::engine_init_for_tests(e);
            base = machine::memory_carve(e, 0x10000, 16);
            for (size_t i = 0; i < r.code.size(); ++i) *machine::at(e, base + uint32_t(i)) = uint8_t(r.code[i]);
            e.m.max_steps = count ? count - limit : 0;
            const int exit_code = run_to_end();
            if (!count) {
                EXPECT_EQ(exit_code, 1);
                count = e.m.steps + e.m.tick_len - e.m.countdown;
                EXPECT_GT(count, 1u);
                continue;
            }
            EXPECT_EQ(exit_code, limit ? 4 : 1) << "limit " << e.m.max_steps;
            if (!limit) {
                EXPECT_EQ(e.m.steps + e.m.tick_len - e.m.countdown, count);
            }
        }
    }
}

TEST_F(code_fixture, step_limit_counts_instructions_exactly) {
    put(0, {0xFF, 0xFF, 0xFF, 0x59});
    e.m.max_steps = 3;
    try {
        run();
        FAIL() << "the limit must end the run";
    } catch (const run::program_end& end) {
        EXPECT_EQ(end.exit_code, 4);
    }
    run::engine_init_for_tests(e);
    base = machine::memory_carve(e, 0x10000, 16);
    put(0, {0xFF, 0xFF, 0xFF, 0x59});
    e.m.max_steps = 4;
    EXPECT_EQ(run(), machine::RUN_TRUE);
}
