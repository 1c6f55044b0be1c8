/*
 * Checks the disassembler mostly by round trip: a source is assembled, its output is listed, and
 * the listing must assemble to the same bytes again. Other tests look for expected phrases in a
 * listing, or feed in random code, contradictory directories and damaged files to see that a
 * listing still comes out. Programs go through the same parsing as files on disk before they are
 * listed, while raw code and compiled expressions go to the disassembler directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/assembler.h"
#include "common/disassembler.h"
#include "expr/expr.h"
#include "run/engine.h"
#include "support/engine_fixture.h"

using namespace revive;
using bytes = std::vector<uint8_t>;

namespace {

// The source is printed with the error because the programs here span many lines, and a line
// number alone would say little.
tools::asm_output build(const std::string& source) {
    tools::asm_output out;
    std::string error;
    EXPECT_TRUE(tools::assemble(source, "t", "TEST", out, error)) << error << "\n" << source;
    return out;
}

std::string listing(const tools::asm_output& out) {
    // The listing of a file that the loader refuses comes from the lenient
    // decoder, as in revive-dis.
    run::program_file pf;
    std::string error;
    // The bytes are parsed again although out.program is at hand. Edits made to program_bytes, as
    // in the mutation test, would otherwise not reach the listing.
    if (!run::parse_program_file("p", out.program_bytes.data(), out.program_bytes.size(), pf, error))
        run::decode_program_file(out.program_bytes.data(), out.program_bytes.size(), pf);
    tools::companion_files files;
    // The flags tell the disassembler whether a companion exists at all, apart from its contents.
    // An embedded image arrives through pf instead.
    files.code_found = out.has_code_file;
    files.code = out.code_file;
    files.messages_found = out.has_messages;
    files.messages = out.message_file;
    return tools::disassemble_program(pf, files);
}

// The instructions before top take 3 + 2 + 1 + 1 = 7 bytes, which is where the label L_0007 in the
// expected listing comes from. The jump written as "op 0x5E" has a mnemonic that would assemble to
// 0x5A, so a listing must keep the op form to return the same byte.
const char* const COUNTER = R"(
.program "COUNT"
.file MAIN
        push_const text "I"
        push_small_int 1
        assign
        statement_end
top:    push_block {
            push_const text "I"
            var_ref
            push_small_int 3
            le
            return_truth
        }
        loop_test done
        op 0x5E skip
skip:   push_block_even { return_true }
        eval_block
        push_const text "I"
        display 1
        statement_end
        jump_abs top
done:   return_none
)";

}  // namespace

// googletest wants one fixture class for a whole suite, so the tests that need no engine use it as
// well.
struct Disassembler : revive::test::engine_fixture {};

TEST_F(Disassembler, ListsCodeWithLabelsBlocksAndTypedConstants) {
    std::string text = listing(build(COUNTER));
    // The phrases are searched one by one, so their order in the listing is not checked. Some
    // entries contain line breaks to pin the indentation and what stands directly before a line.
    for (const char* expected : {
             ".program \"COUNT\"", ".codefile yes", ".file MAIN",
             "    push_const C_00",                      // the name constant by label
             "L_0007:\n    push_block {",                // loop head
             "\n        push_const C_00",                // block content indented
             "\n        return_truth",
             "\n    }\n    loop_test L_",                // block closed, target labelled
             "op 0x5E L_",                               // the second jump_rel opcode
             "push_block_even {",
             "jump_abs L_0007",
             ".text \"I\"",
             "push_small_int 3",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected << "\n" << text;
}

// What the disassembler prints assembles to the same three files.
TEST_F(Disassembler, OutputAssemblesToTheSameFiles) {
    // Several constants have no plain spelling: 0x7F800000 in a REAL is infinity, and 0x7FFFFFFE
    // lies one below the pattern of a null. Whatever form the listing chooses for them, the bytes
    // have to come back unchanged.
    const char* const sources[] = {
        COUNTER,
        // every constant type, and layouts with data blocks
        ".file MAIN\n push_const a\n push_const b\n push_const c\n push_const d\n push_const e\n"
        " push_const f\n push_const g\n push_const h\n push_const i\n push_const j\n push_const k\n"
        " push_rel_const l\n push_const m\n push_const n\n push_const o\n push_const p\n"
        " absent_d4 3 { 1 2 } 0x1234 15 { \"ab\" }\n absent_94 { }\n absent_63 { 5 }\n max 3\n"
        " absent_90 1 2 3\n absent_b9 1 2\n absent_95 1, 2 { 4 }\n"
        " return_none\n"
        "a: .int -7\nb: .real -0.1\nc: .double 3.14159265358979\nd: .text \"q\\\"\\x01\"\n"
        "e: .note \"nn\"\nf: .date \"1999-12-31\"\ng: .time \"23:59:59\"\nh: .currency \"-12345.67\"\n"
        "i: .null double\nj: .null text\nk: .bool 2\nl: .value 0xFFFF { .word 1\n .dword 0x12345678 }\n"
        "m: .date -3\nn: .value 2 { .dword 0x7F800000 }\n"
        "o: .value 7 { .dword 0x7FFFFFFE, 0 }\np: .value 2 { .dword 3 }\n",
        // procedures, members, an embedded image, messages with a continuation
        ".codefile no\n.textcopy on\n.cells 7\n.reserve 123456\n"
        ".file MAIN\n return_none\n.proc P shared\n.member 16 M\n.proc OWN\n return_true\n"
        ".file AB\n jump_rel 0\n.file BA\n return_none\n"
        ".message 20 \"var $1\"\n.message 30003 \"deep\" \"second\"\n.msgrecord 0 \"head\"\n",
        // a deliberately odd directory
        ".file MAIN\n return_none\n.file SUB\n return_none\n"
        ".override hash 5 1\n.override record 1 next 0\n.override record 0 name \"ABCDEFGHIJKLM\"\n"
        ".override largest 0x100\n.override reserved \"r\\x00s\"\n",
    };
    for (const char* src : sources) {
        tools::asm_output first = build(src);
        std::string text = listing(first);
        tools::asm_output second;
        std::string error;
        ASSERT_TRUE(tools::assemble(text, "listing", "TEST", second, error)) << error << "\n" << text;
        // Comparing whole files, and not parsed fields, also covers padding, hash chains and the
        // reserved header bytes.
        EXPECT_EQ(first.program_bytes, second.program_bytes) << text;
        EXPECT_EQ(first.code_file, second.code_file) << text;
        EXPECT_EQ(first.message_file, second.message_file) << text;
    }
}

// Any bytes at all: the listing stays inside the image and assembles back to
// exactly those bytes.
TEST_F(Disassembler, ArbitraryCodeListsAndReassemblesExactly) {
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 600; ++round) {
        // The length runs from 0 to 199, so an empty image is among the cases.
        size_t n = rng() % 200;
        bytes code(n);
        for (auto& b : code) {
            // Bias towards instructions with operands, blocks and jumps.
            static const uint8_t common[] = {0x65, 0x64, 0xBD, 0xFA, 0x5A, 0x6A, 0xFE, 0xD4, 0x94, 0x63, 0x00, 0x03};
            b = (rng() % 3) ? uint8_t(rng()) : common[rng() % sizeof common];
        }
        // Small operands keep targets inside the image.
        for (size_t i = 0; i + 2 < n; ++i)
            if (rng() % 2) code[i + 2] = 0;
        // This call gets bare code without a directory, so the text has no .file line and one is
        // put in front before assembling.
        std::string text = tools::disassemble_image(code.data(), code.size());
        tools::asm_output out;
        std::string error;
        ASSERT_TRUE(tools::assemble(".file MAIN\n" + text, "listing", "T", out, error)) << error << "\n" << text;
        // The assembled module may be longer than n through padding. A shorter one has to stop the
        // test, since the next line takes n bytes from it.
        ASSERT_GE(out.code_file.size(), n);
        EXPECT_EQ(bytes(out.code_file.begin(), out.code_file.begin() + long(n)), code) << text;
    }
}

TEST_F(Disassembler, HostileDirectoriesAreListedSafely) {
    // Records pointing outside the code file, lengths past its end, members
    // before any file: listed with notes, never read out of bounds.
    tools::asm_output out = build(
        ".file MAIN\n return_none\n.proc P\n return_true\n"
        ".override record 0 offset 0xFFFFFFF0\n.override record 1 length 0xFFF0\n.override record 1 kind 2\n");
    std::string text = listing(out);
    // The offset 0xFFFFFFF0 plus the 16 bytes of MAIN comes to exactly 2^32, which wraps to 0 in
    // 32-bit arithmetic. A bounds check on such a sum would let the record through.
    EXPECT_NE(text.find("the code lies outside the code file"), std::string::npos) << text;
    // The code of P starts at 16 in a code file of 32 bytes, so 16 of the 0xFFF0 = 65520 claimed
    // bytes exist.
    EXPECT_NE(text.find("only 16 of 65520 bytes"), std::string::npos) << text;

    // This directory is built by hand because the assembler refuses a .proc before the first
    // .file.
    run::program_file pf;
    pf.records.resize(3);
    pf.records[0].kind = run::KIND_PROCEDURE;
    pf.records[1].kind = run::KIND_FILE;
    tools::companion_files files;
    // The code file counts as found but is empty, a different case from a missing one.
    files.code_found = true;
    files.messages_found = true;
    files.messages.assign(81, 'x');  // a record and one stray byte
    text = tools::disassemble_program(pf, files);
    // A member before any file is written as the record it is.
    EXPECT_NE(text.find(".record proc \"\" at code_end length 0"), std::string::npos) << text;
    tools::asm_output back;
    std::string error;
    ASSERT_TRUE(tools::assemble(text, "listing", "T", back, error)) << error << "\n" << text;
    // No file bytes exist for the hand-made pf, so it is serialised here for the comparison.
    EXPECT_EQ(back.program_bytes, run::program_file_bytes(pf)) << text;
    EXPECT_NE(text.find(".msgrecord 0"), std::string::npos) << text;
}

// Mutated programs, code and message files list without a fault (the
// sanitizer builds check the reads).
TEST_F(Disassembler, MutatedProgramsListSafely) {
    tools::asm_output base = build(std::string(COUNTER) + ".proc P\n return_true\n.message 20 \"x\" \"y\"\n");
    std::mt19937 rng(99);
    for (int round = 0; round < 1500; ++round) {
        // Each round starts from a fresh copy, so damage does not add up over the rounds.
        tools::asm_output out = base;
        for (auto* v : {&out.program_bytes, &out.code_file, &out.message_file}) {
            int edits = int(rng() % 6);
            // The test for an empty buffer keeps the modulus from being zero.
            for (int k = 0; k < edits && !v->empty(); ++k) (*v)[rng() % v->size()] = uint8_t(rng());
            // About one buffer in six is also cut, to any length from 0 to one less than it had.
            if (rng() % 6 == 0 && !v->empty()) v->resize(rng() % v->size());
        }
        std::string text = listing(out);
        // Even when the header is cut away, the lenient decoder in listing() must leave enough for
        // some text.
        EXPECT_FALSE(text.empty());
    }
}

TEST_F(Disassembler, ShowsTheBlockOfACompiledExpression) {
    run::engine_init_for_tests(e);
    uint8_t buffer[expr::EXPR_BUFFER_SIZE];
    // The test must stop if compiling fails, because buffer has no initial contents to list.
    ASSERT_TRUE(expr::compile_expression(e, 0, "(1+2)*3", sizeof buffer, buffer));
    // The size passed is that of the whole buffer, not of the compiled part.
    std::string text = tools::disassemble_expression(buffer, sizeof buffer);
    // The numbers are stored as text constants and converted by text_to_expected when the block
    // runs, so the listing shows .text "1" and not an integer.
    for (const char* expected : {"push_rel_const C_", "text_to_expected", "add", "multiply", "return_value",
                                 ".text \"1\"", ".text \"2\"", ".text \"3\""})
        EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected << "\n" << text;
}
