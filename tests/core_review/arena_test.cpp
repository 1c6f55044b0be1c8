// The module arena in-process: an application assembled, started with
// start_up and run, with the ring, the frames and the parameters inspected
// during and after a call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "machine/code_machine.h"
#include "machine/modules.h"
#include "core/errors.h"
#include "core/program_file.h"
#include "run/startup.h"
#include "support/e2e.h"
#include "support/engine_fixture.h"

using namespace revive;

namespace {

// Assembles and starts the application with `memory` free bytes; false on
// failure.
bool start(engine& e, const std::string& name, const std::string& source, uint32_t memory) {
    std::string error;
    std::string program = test::assemble(name, source, error);
    if (program.empty()) {
        ADD_FAILURE() << error;
        return false;
    }
    static run::program_file pf;
    pf = run::program_file{};
    if (!run::load_program_file(program, pf, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    run::startup_options options;
    options.program = program;
    options.free_memory = memory;
    run::start_up(e, pf, options);
    return true;
}

// Runs the main module; the exit code of a program end, or -1 when the run
// returned.
int run_main(engine& e) {
    try {
        machine::run_code(e, e.m.ip);
    } catch (const run::program_end& end) {
        return end.exit_code;
    }
    return -1;
}

// Main module of 6,000 bytes calling LIB.SUB directly or from a block; SUB
// has `sub_bytes` and ends with `sub_end`.
std::string ring(int sub_bytes, bool from_block, const char* sub_end) {
    // Named constants before the .org, so that nothing follows it.
    std::string call = "push_const sub\npush_const lib\ncall_module 0x80\n";
    std::string main = from_block ? "push_const x\npush_block {\n" + call + "push_true\nreturn_truth\n}\nassign_block\n"
                                  : call;
    return ".file MAIN\n" + main + "statement_end\nreturn_none\n"
           "sub: .text \"SUB\"\nlib: .text \"LIB\"\nx: .text \"X\"\n.org 6000\n"
           ".file LIB\nreturn_none\n"
           ".proc SUB\n" + std::string(sub_end) + "\n.org " + std::to_string(sub_bytes) + "\n";
}

// --memory 126168 with a largest module of 6,000 gives an arena of 10,000.
constexpr uint32_t TEN_THOUSAND = 126168;

}  // namespace

struct arena : revive::test::engine_fixture {};

TEST_F(arena, placement_while_the_callee_runs) {
#ifdef REVIVE_STRESS_ARENA
    GTEST_SKIP() << "the stress build places every module at the arena start";
#endif
    struct {
        int sub_bytes;
        bool at_start;  // placed at the arena start, evicting main
    } cases[] = {{4800, true}, {3200, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(start(e, "place" + std::to_string(c.sub_bytes), ring(c.sub_bytes, false, "absent_4e"), TEN_THOUSAND));
        ASSERT_EQ(e.arena.arena_size, 10000u);
        const uint32_t start_para = e.arena.arena_start;
        EXPECT_EQ(run_main(e), 1);  // fatal error 7 inside SUB
        EXPECT_EQ(e.m.call_depth, 1);
        EXPECT_EQ(e.m.ip.base, (c.at_start ? start_para : start_para + 6000 / 16) * 16) << c.sub_bytes;
        EXPECT_EQ(e.m.frames[0].frame_kind, c.at_start ? machine::FRAME_EVICTED : machine::FRAME_RESIDENT);
        EXPECT_EQ(e.arena.arena_free, e.m.ip.base / 16 + uint32_t(c.sub_bytes) / 16);
    }
}

TEST_F(arena, state_after_the_return) {
#ifdef REVIVE_STRESS_ARENA
    GTEST_SKIP() << "the stress build places every module at the arena start";
#endif
    struct {
        int sub_bytes;
        bool from_block;
        int16_t main_kind;  // a direct caller reloaded keeps kind 1; the owner of a sub-run gets 0
    } cases[] = {
        {4800, false, machine::FRAME_EVICTED},
        {4800, true, machine::FRAME_RESIDENT},
        {3200, false, machine::FRAME_RESIDENT},
        {3200, true, machine::FRAME_RESIDENT},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(start(e, "after", ring(c.sub_bytes, c.from_block, "return_none"), TEN_THOUSAND));
        const uint32_t start_para = e.arena.arena_start;
        EXPECT_EQ(run_main(e), -1);
        EXPECT_EQ(e.m.call_depth, 0);
        EXPECT_EQ(e.m.ip.base, start_para * 16);
        EXPECT_EQ(e.m.frames[0].frame_kind, c.main_kind) << c.sub_bytes << c.from_block;
        EXPECT_EQ(e.arena.arena_free, start_para + 6000 / 16) << c.sub_bytes << c.from_block;
    }
}

TEST_F(arena, value_list_elements_come_first) {
    // A value list of three elements pushed first, then two plain
    // arguments: parameters 1..3 are the elements, 4 and 5 the arguments.
    // The list's references are machine addresses, patched in after loading:
    // of copies of the texts in an expression buffer, below the arena (a
    // reference into the arena names nothing an application can know).
    const std::string src =
        ".file MAIN\n"
        "push_const text \"SHOW\"\npush_const list\npush_const text \"d\"\npush_const text \"e\"\n"
        "call_module 3\nstatement_end\nreturn_none\n"
        ".org 0x100\nlist: .value 0xFFFF {\n.word 3\n.dword 0, 0, 0\n}\n"
        ".org 0x120\n.text \"aa\"\n.org 0x130\n.text \"bb\"\n.org 0x140\n.text \"c\"\n"
        ".file SHOW\n"
        "push_const text \"%1\"\nvar_ref\npush_const text \"%2\"\nvar_ref\njoin_blank\npush_const text \"%3\"\nvar_ref\n"
        "join_blank\npush_const text \"%4\"\nvar_ref\njoin_blank\npush_const text \"%5\"\nvar_ref\njoin_blank\n"
        "display 1\nstatement_end\nreturn_none\n";
    ASSERT_TRUE(start(e, "list", src, 400000));
    const machine::addr base = e.m.ip.base;
    const machine::addr below = e.ev.buffers[machine::MAX_CALL_DEPTH];
    ASSERT_LT(below, e.arena.block);
    std::memcpy(machine::at(e, below), machine::at(e, base + 0x120), 0x30);
    machine::wr32(e, base + 0x104, below + 0x02);
    machine::wr32(e, base + 0x108, below + 0x12);
    machine::wr32(e, base + 0x10C, below + 0x22);
    // The patched list is the image's own from now on: module code does not
    // change after it is loaded.
    std::memcpy(e.directory.code.data() + 0x104, machine::at(e, base + 0x104), 12);
    EXPECT_EQ(run_main(e), -1);
    std::string screen = console::screen_text(e);
    EXPECT_EQ(screen.substr(0, screen.find('\n')), "aa bb c d e");
}


TEST_F(arena, a_caller_read_back_to_the_start_marks_what_it_covers) {
#ifdef REVIVE_STRESS_ARENA
    GTEST_SKIP() << "the stress build places every module at the arena start";
#endif
    // A directory length that is not a multiple of 16 (the assembler pads,
    // an application file need not): X (40 bytes) is placed behind MAIN,
    // Y at X's last whole paragraph covers X's tail, so X is read back to
    // the arena start when Y returns, over the start of MAIN, which must be
    // read again in its turn.
    const std::string src =
        ".file MAIN\npush_const x\ncall_module 0\nstatement_end\npush_const back\ndisplay 1\nstatement_end\n"
        "return_none\nx: .text \"X\"\nback: .text \"BACK IN MAIN\"\n.org 160\n"
        ".file X\npush_const y\ncall_module 0\nstatement_end\nreturn_none\ny: .text \"Y\"\n.org 48\n"
        ".file Y\nreturn_none\n";
    ASSERT_TRUE(start(e, "tail", src, 400000));
    for (auto& r : e.directory.records)
        if (std::string(r.name) == "X") r.code_length = 40;
    EXPECT_EQ(run_main(e), -1);
    std::string screen = console::screen_text(e);
    EXPECT_EQ(screen.substr(0, screen.find('\n')), "BACK IN MAIN");
}
