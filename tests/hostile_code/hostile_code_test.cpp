// Hostile code, code files and message files: every one ends with a fatal
// error, a limit or a normal end, with the exit code of the contract, and
// never with a signal. Each program runs in build/revive as a subprocess.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/e2e.h"
#include "core/program_file.h"
#include "support/engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using revive::test::run_result;
using revive::test::screen_row;

class HostileCode : public revive::test::engine_fixture {
  protected:
    void SetUp() override {
        if (!fs::exists(std::string(REVIVE_BUILD_DIR) + "/revive")) GTEST_SKIP() << "the engine is not built";
    }

    // Assembles `source` as DIR/APP.EXE; "" (and a test failure) when the
    // assembler refuses it.
    std::string build(const std::string& name, const std::string& source) {
        std::string error;
        std::string path = revive::test::assemble(name, source, error);
        EXPECT_NE(path, "") << error;
        return path;
    }

    run_result run(const std::string& program, const std::string& keys = "", const std::string& steps = "20000",
                   const std::string& memory = "400000") {
        run_result r = revive::test::run_revive({"--headless", "--max-steps", steps, "--keys", keys, "--clock",
                                                 "1991-06-15T10:30:00", "--memory", memory, program});
        EXPECT_LT(r.exit_code, 128) << "signal " << r.exit_code - 128 << " for " << program;
        return r;
    }

    std::string companion(const std::string& program, const char* ext) {
        return program.substr(0, program.size() - 4) + ext;
    }
    void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    void truncate_file(const std::string& path, uintmax_t size) { fs::resize_file(path, size); }
};

// Calls BIG, whose code lies behind the main module in the code file.
const char* const CALLS_BIG =
    ".file MAIN\n"
    "        push_const text \"BIG\"\n"
    "        call_module 0\n"
    "        return_none\n"
    ".file BIG\n"
    "        push_const text \"in big\"\n"
    "        display 1\n"
    "        statement_end\n"
    "        return_none\n"
    "        .fill 100\n";

TEST_F(HostileCode, CodeThatTheCodeFileDoesNotHold) {
    // Module code that lies (partly) beyond the end of the code file, or at a
    // directory offset past it, is never run: fatal error 4 when it is
    // entered, the main module at start-up included.
    struct row {
        const char* name;
        const char* overrides;
        uintmax_t code_file_size;  // 0: as assembled
    } rows[] = {
        {"main_cut", "", 5},
        {"called_cut", "", 40},
        {"called_far", ".override record 1 offset 0x100000\n", 0},
        {"called_wrapping", ".override record 1 offset 0xFFFFFFF0\n", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string program = build(r.name, std::string(CALLS_BIG) + r.overrides);
        if (r.code_file_size) truncate_file(companion(program, ".OVL"), r.code_file_size);
        run_result res = run(program);
        EXPECT_EQ(res.exit_code, 1);
        EXPECT_EQ(screen_row(res.out, 0), "FATAL ERROR : (30004)");
        EXPECT_EQ(res.err, "revive: fatal error 4\n");
    }
}

TEST_F(HostileCode, EmptyCodeFile) {
    // A main module of length 0 in an empty code file: nothing is read and
    // the run finds no code of its own (found by the app fuzzer: the empty
    // image was copied from a null pointer).
    std::string program = build("empty_ovl", ".file MAIN\n.override main 0\n");
    truncate_file(companion(program, ".OVL"), 0);
    run_result res = run(program, "", "1000000");
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(res.err, "");
}

TEST_F(HostileCode, MissingCodeFile) {
    std::string program = build("no_ovl", CALLS_BIG);
    fs::remove(companion(program, ".OVL"));
    // The script runs out at the file-name prompt.
    run_result res = run(program);
    EXPECT_EQ(res.exit_code, 3);
    EXPECT_NE(res.out.find("Cannot find overlay file : "), std::string::npos);
    // A typed name that cannot be opened either ends the start-up.
    res = run(program, "  nowhere.ovl  {Enter}");
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_NE(res.out.find("Cannot open file : nowhere.ovl"), std::string::npos) << res.out;
}

TEST_F(HostileCode, BrokenMessageFiles) {
    // A run-time error with an argument (error 20 names the variable), then a
    // fatal error: whatever the message file holds, the run ends with exit
    // code 1 and the engine says nothing on standard error.
    const std::string source =
        ".message 20 \"Variable $1 not found\"\n"
        ".file MAIN\n"
        "        push_const text \"X\"\n"
        "        push_const text \"NOWHERE\"\n"
        "        var_ref\n"
        "        assign\n"
        "        statement_end\n"
        "        absent_4e\n";
    const std::string record_count_bytes(80 * 178, 0);
    struct row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"short", std::string(50, 'x')},
        {"cut_mid_record", record_count_bytes.substr(0, 80 * 170 + 13)},
        {"dollars", std::string(80 * 178, '$')},
        {"backslashes", std::string(80 * 178, '\\')},
        {"arguments", [&] {
             std::string s;
             while (s.size() < 80 * 178) s += "$1$2$3$4$5$6$7$8$9$";
             return s;
         }()},
        {"zero_bytes", record_count_bytes},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string program = build(std::string("msg_") + r.name, source);
        write_file(companion(program, ".MSG"), r.bytes);
        run_result res = run(program);
        EXPECT_EQ(res.exit_code, 1);
        EXPECT_EQ(res.err, "revive: fatal error 7\n");
    }

    // Records full of "\": the first line is cut to 79 characters, loses its
    // last "\" and is followed by the raw continuation record.
    std::string program = build("msg_continued", source);
    write_file(companion(program, ".MSG"), std::string(80 * 178, '\\'));
    run_result res = run(program);
    EXPECT_EQ(screen_row(res.out, 0), std::string(78, '\\'));

    // No message file: the messages by number.
    program = build("msg_none", source);
    fs::remove(companion(program, ".MSG"));
    res = run(program);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(screen_row(res.out, 0), "Error : (20)");
    EXPECT_EQ(screen_row(res.out, 1), "FATAL ERROR : (30007)");
}

TEST_F(HostileCode, ControlFlowAnywhere) {
    struct row {
        const char* name;
        const char* source;
        int exit_code;
        const char* first_row;
    } rows[] = {
        // Far beyond the module's code: bytes that are not the module's fail
        // as an invalid instruction, and with no checkpoint before the end
        // of the code the run ends as if it had returned.
        {"jump_far", ".file MAIN\n jump_abs 0xFFF0\n", 0, ""},
        // Into an operand: 0xC6 with selector 0x53 takes operands that are
        // not there.
        {"jump_into_operand", ".file MAIN\n jump_rel 4\n push_const 0x53C6\n return_none\n", 1,
         "FATAL ERROR : (30002)"},
        // No returning instruction: the padding is run, then the end of the
        // code ends the run in the same way.
        {"off_the_end", ".file MAIN\n push_true\n", 0, ""},
        {"off_the_end_embedded", ".codefile no\n.file MAIN\n push_const text \"x\"\n display 1\n", 0, "x"},
        // A block whose length runs past the image: refused, its statement
        // abandoned.
        {"block_past_end", ".file MAIN\n .byte 0xBD, 0xF0, 0xFF\n push_const text \"after\"\n display 1\n statement_end\n"
                           " return_none\n", 0, "Error : (2179)"},
        // An absent feature whose L block runs past the image still only
        // decodes it.
        {"absent_block_past_end", ".file MAIN\n jump_abs at\n .org 0x0FF0\nat: .byte 0x94, 0xFF, 0x0F\n", 1,
         "FATAL ERROR : (30007)"},
        // A jump to itself: only the step limit ends it.
        {"self_loop", ".file MAIN\n jump_rel 0\n", 4, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        run_result res = run(build(r.name, r.source));
        EXPECT_EQ(res.exit_code, r.exit_code);
        EXPECT_EQ(screen_row(res.out, 0), r.first_row);
        // A fatal end names its number on standard error too.
        const std::string fatal =
            r.exit_code == 1 ? "revive: fatal error " + std::to_string(std::stoi(std::string(r.first_row).substr(15, 5)) - 30000) + "\n"
                             : "";
        EXPECT_EQ(res.err, r.exit_code == 4 ? "revive: step limit reached\n" : fatal);
    }
}

// `depth` blocks, each evaluating the next; the innermost returns 1, which
// is assigned to R and shown.
std::string nested_blocks(int depth) {
    std::string inner = " push_small_int 1\n return_value\n";
    for (int i = 0; i < depth; ++i) inner = " push_block {\n" + inner + " }\n eval_block\n return_value\n";
    inner.erase(inner.rfind(" return_value\n"));
    return ".file MAIN\n push_const text \"R\"\n" + inner +
           " assign\n statement_end\n push_const text \"R\"\n var_ref\n display 1\n statement_end\n return_none\n";
}

TEST_F(HostileCode, ExhaustedResources) {
    struct row {
        const char* name;
        std::string source;
        int exit_code;
        const char* first_row;
    } rows[] = {
        {"operand_stack_flood", ".file MAIN\ntop: push_true\n jump_abs top\n", 1, "FATAL ERROR : (30002)"},
        {"temp_area_flood", ".temp 600\n.file MAIN\ntop: push_small_int 1\n jump_abs top\n", 1,
         "FATAL ERROR : (30002)"},
        {"temp_marks_flood", ".file MAIN\ntop: push_small_int 1\n jump_abs top\n", 1, "FATAL ERROR : (30002)"},
        {"blocks_23_deep", nested_blocks(23), 0, "1"},
        {"blocks_24_deep", nested_blocks(24), 1, "FATAL ERROR : (30003)"},
        {"block_reentering_itself", ".file MAIN\ntop: push_block {\n jump_abs top\n }\n eval_block\n return_none\n", 1,
         "FATAL ERROR : (30003)"},
        {"endless_recursion", ".file MAIN\n push_const text \"R\"\n call_module 0\n return_none\n"
                              ".file R\n push_const text \"R\"\n call_module 0\n return_none\n",
         1, "FATAL ERROR : (30003)"},
        {"variable_table_full", ".cells 4\n.slots 4\n.heap 64\n.file MAIN\n push_const text \"A\"\n"
                                " push_const text \"0123456789012345678901234567890123456789012345678901234567890123456789\"\n"
                                " assign\n statement_end\n return_none\n",
         1, "FATAL ERROR : (30008)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        run_result res = run(build(r.name, r.source));
        EXPECT_EQ(res.exit_code, r.exit_code);
        EXPECT_EQ(screen_row(res.out, 0), r.first_row);
    }
}

// MAIN (48 bytes) calls A (96 bytes), then runs `body` and shows "after".
// With the default memory A lies behind MAIN in the arena, so MAIN's offset
// 56 is A's offset 8; with the tightest memory A goes to the arena start and
// MAIN is read back over it, so MAIN's offset 56 is A's offset 56. A holds a
// different text at each place.
// `tail` follows MAIN's constants (34 bytes with the longest body) and
// ends at 48.
std::string calls_a_then(const std::string& body, const std::string& tail) {
    return ".file MAIN\n push_const a_name\n call_module 0\n" + body +
           " push_const after\n display 1\n statement_end\n return_none\n"
           "a_name: .text \"A\"\nafter: .text \"after\"\n" + (tail.empty() ? " .org 48\n" : tail) +
           ".file A\n return_none\n .org 6\n .text \"DEFAULT\"\n .org 54\n .text \"TIGHT\"\n .org 96\n";
}

TEST_F(HostileCode, ConstantsOutsideTheirModule) {
    // An instruction, constant or block that does not lie wholly inside its
    // own module's code fails as an invalid instruction does (error 2179,
    // the statement is abandoned); it never reads what the arena holds
    // behind the module, so the memory size cannot change the run.
    struct row {
        const char* name;
        const char* body;
        const char* tail;
        const char* first_row;
    } rows[] = {
        {"past_the_end", " push_const 56\n display 1\n statement_end\n", "", "Error : (2179)"},
        {"relative_past_the_end", " push_rel_const 56\n display 1\n statement_end\n", "", "Error : (2179)"},
        {"type_word_before_the_start", " push_const 1\n display 1\n statement_end\n", "", "Error : (2179)"},
        // Inside, with a length word that reaches past the end.
        {"text_running_past_the_end", " push_const 44\n display 1\n statement_end\n", " .org 42\n .value 3 { .word 5 }\n",
         "Error : (2179)"},
        // A block that runs past the end, and a loop test on a value that is
        // no block of this code.
        {"block_past_the_end", " .byte 0xBD, 0x40, 0x00\n statement_end\n", "", "Error : (2179)"},
        {"loop_on_a_value", " push_small_int 1\n loop_test 0\n statement_end\n", "", "Error : (2179)"},
        // Code of a block that jumps past the end: not run.
        {"jump_past_the_end", " push_block {\n jump_abs 56\n }\n eval_block\n statement_end\n", "", "Error : (2179)"},
        // Constants that end exactly at the module's end are its own.
        {"integer_at_the_end", " push_const 44\n display 1\n statement_end\n", " .org 42\n .int 7\n", "7"},
        {"empty_text_at_the_end", " push_const 46\n display 1\n statement_end\n", " .org 44\n .text \"\"\n", "-0-"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string program = build(r.name, calls_a_then(r.body, r.tail));
        revive::run::program_file pf;
        std::string error;
        ASSERT_TRUE(revive::run::load_program_file(program, pf, error)) << error;
        ASSERT_EQ(pf.header.largest_module_length, 96);
        ASSERT_EQ(pf.records[0].code_length, 48);
        const run_result wide = run(program);
        const run_result tight = run(program, "", "20000", std::to_string(96 + 65201));
        EXPECT_EQ(wide.exit_code, 0);
        EXPECT_EQ(screen_row(wide.out, 0), r.first_row);
        EXPECT_EQ(screen_row(wide.out, 1), "after");
        EXPECT_EQ(tight.exit_code, wide.exit_code);
        EXPECT_EQ(tight.out, wide.out);
    }
}

TEST_F(HostileCode, RecordsSharingCodeWithOtherLengths) {
    // MAIN (64 bytes) and P (80) are the same code of the program file's
    // image. MAIN calls P, then assigns the INTEGER at offset 66, inside P
    // but past MAIN's end: refused (error 2179) whether or not the statement
    // runs translated (run() compares both), although P's call placed the
    // longer record at the same base.
    const std::string program = build("shared_code",
        ".codefile no\n"
        ".image I_0000\n"
        "        push_block {\n"
        "            push_const pct1\n"
        "            var_ref\n"
        "            return_truth\n"
        "        }\n"
        "        loop_test main_part\n"
        "        return_none\n"
        "main_part:\n"
        "        push_const pname\n"
        "        push_small_int 1\n"
        "        assign\n"
        "        statement_end\n"
        "        push_const pname\n"
        "        push_small_int 1\n"
        "        call_module 1\n"
        "        statement_end\n"
        "        push_const pname\n"
        "        push_const 66\n"
        "        assign\n"
        "        statement_end\n"
        "        push_const pname\n"
        "        var_ref\n"
        "        display 1\n"
        "        statement_end\n"
        "        return_none\n"
        "pct1:   .text \"%1\"\n"
        "pname:  .text \"P\"\n"
        "        .org 64\n"
        "        .int 7\n"
        "        .org 80\n"
        ".record file MAIN at I_0000 length 64\n"
        ".record file P at I_0000 length 80\n"
        ".record file \"\" at code_end length 0\n");
    const run_result r = run(program);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(screen_row(r.out, 0), "Error : (20)");  // MAIN has no %1: the test is false
    EXPECT_EQ(screen_row(r.out, 1), "Error : (2179)");
    EXPECT_EQ(screen_row(r.out, 2), "1");
}

TEST_F(HostileCode, HugeValuesInsideTheModule) {
    // Value lists of 16,000 references, as large as a module can hold. To
    // offset 2 of the memory, below the arena: a module call takes the first
    // as a parameter and finds no data type there (fatal error 1), a display
    // position refuses the count (error 562) and the run goes on. To offset
    // 0 or into the arena, whose contents depend on the memory size: the
    // call is refused (error 2179) and the run goes on.
    const std::string list = "l: .value 0xFFFF { .word 16000\n .dword 2, 2, 2, 2, 2, 2, 2, 2, 2 }\n .fill 64000\n";
    const std::string to_zero = "l: .value 0xFFFF { .word 16000 }\n .fill 64000\n";
    const std::string into_arena = "l: .value 0xFFFF { .word 2\n .dword 0x7FFF0, 0x7FFF0 }\n";
    struct row {
        const char* name;
        std::string source;
        int exit_code;
        const char* first_row = nullptr;  // checked when given
    } rows[] = {
        {"huge_list_call", ".file MAIN\n push_const p_name\n push_const l\n call_module 1\n return_none\n"
                           "p_name: .text \"P\"\n" + list + ".file P\n return_none\n",
         1},
        {"huge_list_position", ".file MAIN\n push_const x\n push_const l\n display 2\n statement_end\n return_none\n"
                               "x: .text \"x\"\n" + list,
         0},
        {"list_to_zero_call", ".file MAIN\n push_const p_name\n push_const l\n call_module 1\n return_none\n"
                              "p_name: .text \"P\"\n" + to_zero + ".file P\n absent_4e\n",
         0, ""},
        {"list_into_the_arena_position",
         ".file MAIN\n push_const x\n push_const l\n display 2\n statement_end\n return_none\nx: .text \"x\"\n" + into_arena,
         0, "Error : (2179)"},
        // A text constant with an odd type word in a module call's name.
        {"bad_name_type", ".file MAIN\n push_const n\n call_module 0\n return_none\nn: .value 0x1234 { .word 3 }\n", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        run_result res = run(build(r.name, r.source));
        EXPECT_EQ(res.exit_code, r.exit_code);
        if (r.first_row) {
            EXPECT_EQ(screen_row(res.out, 0), r.first_row);
        }
    }
}

TEST_F(HostileCode, AbandonedStatementsStayWithinTheStepLimit) {
    // Opcode 0x00 at call level 0 abandons its statement, and the run looks
    // for the next checkpoint: here behind 65,000 instructions of the
    // module. The search must count against the step limit, so that 20,000
    // steps stay a matter of milliseconds.
    std::string program = build("skip_walk", ".file MAIN\n statement_end\n invalid_op\n .fill 65000, 0xFF\n statement_end\n");
    run_result res = run(program);
    EXPECT_EQ(res.exit_code, 4);
}

}  // namespace
