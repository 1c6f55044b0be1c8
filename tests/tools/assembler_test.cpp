/*
 * Checks the assembler by feeding it short source texts and comparing the outcome with values
 * worked out by hand: code bytes, header fields, directory records, message records and error
 * texts. Every test but the last stays in memory and calls tools::assemble through small helpers,
 * which either expect success and hand back the output or expect a refusal and hand back the
 * message. The last test writes real files and checks which companions appear beside the program.
 * Words and double words in the expected bytes stand low byte first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "common/asm_api.h"
#include "common/assembler.h"
#include "core/memory.h"
#include "core/messages.h"
#include "core/program_file.h"
#include "settings/set.h"

using namespace revive;
using bytes = std::vector<uint8_t>;

namespace {

// A refused source is recorded as a failure here, but the test runs on with whatever out holds by
// then. The ASSERT_EQ size checks that some tests make before indexing cover that case.
tools::asm_output build(const std::string& source) {
    tools::asm_output out;
    std::string error;
    EXPECT_TRUE(tools::assemble(source, "t", "TEST", out, error)) << error;
    return out;
}

// The main module's code, without the padding to 16 bytes.
bytes main_code(const std::string& body, size_t n) {
    tools::asm_output out = build(".file MAIN\n" + body);
    // Clamping n turns code that is too short into a shorter vector, which fails the caller's
    // comparison instead of reading past the end. Anything beyond n, such as padding or pooled
    // constants, is cut off and not compared.
    n = std::min(n, out.code_file.size());
    return bytes(out.code_file.begin(), out.code_file.begin() + long(n));
}

// Hands back the error text so that the caller can search it for a phrase. The source is named
// "t", which is why a message with a position reads like "t:2: ...".
std::string failure(const std::string& source) {
    tools::asm_output out;
    std::string error;
    EXPECT_FALSE(tools::assemble(source, "t", "TEST", out, error)) << "assembled: " << source;
    return error;
}

// A file that cannot be opened yields an empty vector, so a missing file shows up as a wrong size
// in the caller.
bytes read_all(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

// Each operand layout, the mnemonic rule and the raw forms, byte for byte.
TEST(Assembler, EncodesEveryOperandLayout) {
    // The length in front of a data block takes several forms. In absent_63 it is a plain word. In
    // absent_94 the word also carries four flag bits above a 12-bit length: flags 15 and three
    // bytes give 15 * 0x1000 + 3 = 0xF003, stored as 03 F0. In absent_d4 the first block is
    // counted by a single byte and the second by such a flagged word.
    struct row {
        const char* source;
        bytes expected;
    } rows[] = {
        {"add\nreturn_none", {0x47, 0xBF}},
        {"max 3", {0x08, 0x03}},
        {"jump_abs 0x1234", {0x6A, 0x34, 0x12}},
        {"absent_90 1, 2, 3", {0x90, 1, 2, 3}},
        {"absent_b9 0x0102 0x0304", {0xB9, 0x02, 0x01, 0x04, 0x03}},
        {"absent_63 { 1 2 }", {0x63, 0x02, 0x00, 1, 2}},
        {"absent_94 15 { 7 8 9 }", {0x94, 0x03, 0xF0, 7, 8, 9}},
        {"absent_94 { }", {0x94, 0x00, 0x00}},
        {"absent_8a 5 { 1 }", {0x8A, 5, 0x01, 0x00, 1}},
        {"absent_98 0x0201 1 { 3 }", {0x98, 0x01, 0x02, 0x01, 0x10, 3}},
        {"absent_69 9, 0x0201 { }", {0x69, 9, 0x01, 0x02, 0x00, 0x00}},
        {"absent_95 1, 2 { 4 }", {0x95, 1, 0, 2, 0, 0x01, 0x00, 4}},
        {"absent_d4 3 { 1 2 } 0x1234 15 { \"ab\" }", {0xD4, 3, 2, 1, 2, 0x34, 0x12, 0x02, 0xF0, 'a', 'b'}},
        // A mnemonic that names several opcodes takes the first; op takes any.
        {"jump_rel 0", {0x5A, 0, 0}},
        {"op 0x5E 0xFFFD", {0x5E, 0xFD, 0xFF}},
        {"push_true\nop 0xA4", {0x84, 0xA4}},
        {"fatal_zero\nop 0xA8", {0x5B, 0xA8}},
        // Raw bytes and data.
        {".byte 1, 0xFF, -1, 'A'\n.word 0x1234\n.dword 0x01020304", {1, 0xFF, 0xFF, 'A', 0x34, 0x12, 4, 3, 2, 1}},
        {"\"AB\" 7", {'A', 'B', 7}},
        {".fill 3, 9\n.align 4\n.byte 1", {9, 9, 9, 0, 1}},
        {"nop_label: .org 2\n.byte 5", {0, 0, 5}},
    };
    // The size of the expected bytes decides how much code is compared, so a row needs no entry
    // for the padding behind it. The source text in the message tells which row failed.
    for (const auto& r : rows) EXPECT_EQ(main_code(r.source, r.expected.size()), r.expected) << r.source;
}

TEST(Assembler, LabelsResolvePerOpcodeMeaning) {
    // jump_rel counts from its own opcode; jump_abs and loop_test are offsets
    // from the module start; forward and backward references both work.
    bytes code = main_code(
        "top: no_op\n"             // 0
        "     jump_rel done\n"     // 1: done (10) - 1 = 9
        "     jump_abs top\n"      // 4
        "     loop_test done\n"    // 7
        "done: jump_rel top\n",    // 10: 0 - 10 = 0xFFF6
        13);
    // The label done shows the two meanings side by side: the relative jump at 1 stores 9, while
    // loop_test stores the plain offset 10. The backward jump at 10 stores -10 in 16 bits, low
    // byte F6 first.
    EXPECT_EQ(code, (bytes{0xFF, 0x5A, 9, 0, 0x6A, 0, 0, 0xFE, 10, 0, 0x5A, 0xF6, 0xFF}));
    // Label arithmetic, left to right.
    EXPECT_EQ(main_code("a: .word a+3, b-a | 0x100\nb:", 4), (bytes{3, 0, 4, 1}));
}

TEST(Assembler, InlineBlocksComputeTheirLength) {
    // push_block: m counts the content; push_block_even pads to an even
    // start and counts the padding byte.
    EXPECT_EQ(main_code("push_block {\n push_true\n return_truth\n}\nreturn_none", 6),
              (bytes{0xBD, 2, 0, 0x84, 0x58, 0xBF}));
    // The opcode and its length word fill offsets 0 to 2, so the content would start at 3. One
    // zero byte moves it to 4, and the length becomes 2: the zero and the 0x59.
    EXPECT_EQ(main_code("push_block_even { return_true }", 5), (bytes{0xFA, 2, 0, 0, 0x59}));
    // With a one-byte instruction in front, the content already starts at 4. No padding is added
    // and the length stays 1.
    EXPECT_EQ(main_code("no_op\npush_block_even { return_true }", 5), (bytes{0xFF, 0xFA, 1, 0, 0x59}));
    // Blocks nest; push_rel_const counts from the start of its own block run.
    bytes nested = main_code(
        "push_block {\n"            // 0: content 3..16
        "  push_block {\n"          // 3: content 6..16
        "     push_rel_const k\n"   // 6: k (12) - 6
        "     return_value\n"       // 9
        "k:   .int 1\n"             // 10: type word, data at 12
        "  }\n"
        "}\n",
        9);
    // The constant's data ends at 16, so the outer length is 16 - 3 = 13 and the inner one 16 - 6
    // = 10. The operand of push_rel_const is 12 - 6 = 6, since the inner content starts at 6. The
    // bytes from 9 on are left out of the comparison.
    EXPECT_EQ(nested, (bytes{0xBD, 13, 0, 0xBD, 10, 0, 0x64, 6, 0}));
}

TEST(Assembler, ConstantsOfEveryType) {
    // Currency is held as four words in base 10000, lowest first, counting hundredths.
    // 12345678901.23 is 1234567890123 hundredths and splits into 0123, 6789, 2345 and 1. An amount
    // of -0.5 is -50 in the lowest word, while the form "7, 0" stores 7 as it stands and not 700.
    // The two tiny floating-point rows make sure that a subnormal value is kept and not refused as
    // out of range.
    struct row {
        const char* source;
        bytes expected;  // type word and data
    } rows[] = {
        {".int -2", {1, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {".integer 0x7FFFFFFF", {1, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {".real 1.5", {2, 0, 0, 0, 0xC0, 0x3F}},
        {".text \"abc\"", {3, 0, 3, 0, 'a', 'b', 'c', 0}},
        {".text \"ab\" \"cd\"", {3, 0, 4, 0, 'a', 'b', 'c', 'd'}},
        {".note \"x\\x01\"", {8, 0, 2, 0, 'x', 1}},
        {".date \"2000-01-01\"", {4, 0, 0xF2, 0x6E, 0x21, 0}},  // 2,191,090
        {".date \"1900-01-01\"", {4, 0, 0x46, 0xE0, 0x20, 0}},  // 2,154,566
        {".date 5", {4, 0, 5, 0, 0, 0}},
        {".time \"01:02:03\"", {5, 0, 0x8B, 0x0E, 0, 0}},       // 3723
        {".currency \"12345678901.23\"", {6, 0, 123, 0, 0x85, 0x1A, 0x29, 0x09, 1, 0}},
        {".currency -0.5", {6, 0, 0xCE, 0xFF, 0, 0, 0, 0, 0, 0}},
        {".currency 7, 0", {6, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
        {".double -2", {7, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {".double 4.9406564584124654e-324", {7, 0, 1, 0, 0, 0, 0, 0, 0, 0}},  // the smallest subnormal
        {".real 1.40129846e-45", {2, 0, 1, 0, 0, 0}},
        {".null int", {1, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {".null text", {3, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {".null double", {7, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
        {".null 6", {6, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
        {".bool 2", {254, 0, 2, 0}},
        {".value 0xFFFF { .word 1\n .dword 0x10 }", {0xFF, 0xFF, 1, 0, 0x10, 0, 0, 0}},
    };
    // Each row is assembled alone at offset 0, so no alignment byte can come before its type word.
    for (const auto& r : rows) EXPECT_EQ(main_code(r.source, r.expected.size()), r.expected) << r.source;
}

TEST(Assembler, ConstantLabelsNameTheData) {
    // A label in front of a constant (on its line or the line before) is the
    // value's reference: two bytes after the type word.
    bytes code = main_code(
        "push_const a\n"  // 0
        "push_const b\n"  // 3
        "return_none\n"   // 6
        "a: .int 1\n"     // 7: data at 9
        "b:\n"
        "   .text \"z\"\n",  // 13: data at 15
        6);
    // The first constant has its type word at 7 and its data at 9. It takes six bytes, so the next
    // type word is at 13 and its data at 15, although label b stands alone on the line before.
    EXPECT_EQ(code, (bytes{0x65, 9, 0, 0x65, 15, 0}));
    // Inline constants go to a pool after the code, even-aligned and shared.
    bytes pooled = main_code(
        "push_const text \"X\"\n"    // 0
        "push_rel_const int 7\n"     // 3
        "push_const \"X\"\n"         // 6: a bare string is the same TEXT
        "return_none\n",             // 9; pool at 10
        20);
    // The text entry has its type word at 10 and its length word at 12, the offset both push_const
    // instructions receive. One letter and one filler byte bring the next entry to 16, with its
    // data at 18. Outside a block push_rel_const counts from the module start, so it stores 18
    // unchanged.
    EXPECT_EQ(pooled, (bytes{0x65, 12, 0, 0x64, 18, 0, 0x65, 12, 0, 0xBF, 3, 0, 1, 0, 'X', 0, 1, 0, 7, 0}));
}

// The expected bytes come from settings::scramble_password itself, so the test ties the assembler
// to the settings code without spelling out the scrambled form.
TEST(Assembler, PasswordConstantHoldsTheScrambledText) {
    char expected[9];
    settings::scramble_password("SECRET", expected);
    bytes code = main_code(".password \"SECRET\"", 12);
    // Two bytes of type, two of length and eight of text make 12. The check has to stop the test
    // on a mismatch because the lines below index into the vector.
    ASSERT_EQ(code.size(), 12u);
    EXPECT_EQ(code[0], 3);
    // The length is 8 although the password has six letters: the scrambled field has a fixed size.
    EXPECT_EQ(code[2], 8);
    EXPECT_EQ(0, std::memcmp(code.data() + 4, expected, 8));
    // Nine characters do not fit that field, so they are refused and not cut.
    EXPECT_NE(failure(".file M\n.password \"NINECHARS\"").find("at most 8"), std::string::npos);
}

// The directory: records in source order, hash chains, the closing file
// record, the end record and the sizes in the header.
TEST(Assembler, BuildsHeaderAndDirectory) {
    // "AB" and "BA" share a hash, so the second is chained behind the first.
    tools::asm_output out = build(
        ".program \"DEMO\"\n.cells 10\n.slots 11\n.heap 12\n.temp 13\n.reserve 70000\n.textcopy on\n"
        ".file main\n .fill 20\n"
        ".proc p1 shared\n"
        ".proc own\n return_true\n"
        ".member 8 m8\n"
        ".file AB\n return_none\n"
        ".file BA\n return_none\n");
    const run::program_file& pf = out.program;
    EXPECT_STREQ(pf.header.program_name, "DEMO");
    // A separate code file is the default here. With ".codefile no" the same field is 0, as the
    // embedded-code test expects.
    EXPECT_EQ(pf.header.code_file_flags, 0x81);
    EXPECT_EQ(pf.header.text_copy_flag, 1);
    EXPECT_EQ(pf.header.value_cells, 10);
    EXPECT_EQ(pf.header.text_slots, 11);
    EXPECT_EQ(pf.header.text_heap_size, 12);
    EXPECT_EQ(pf.header.temp_area_size, 13);
    EXPECT_EQ(pf.header.memory_reserve, 70000u);
    // The 20 filled bytes are rounded up to the next multiple of 16, which gives 32. The header
    // and the directory both use the padded length.
    EXPECT_EQ(pf.header.main_module_length, 32);
    EXPECT_EQ(pf.header.largest_module_length, 32);

    // Code is laid out in source order: MAIN at 0 to 31, OWN at 32, AB at 48 and BA at 64, so the
    // closing file record carries the total of 80. The shared procedure P1 and the member M8 have
    // no code of their own and repeat the offset and length of MAIN. In next, 0xFFFF ends a chain,
    // and the 5 of AB is the record index of BA.
    struct rec {
        uint8_t kind;
        const char* name;
        uint32_t offset;
        uint16_t length;
        uint16_t next;
    } expected[] = {
        {1, "MAIN", 0, 32, 0xFFFF}, {2, "P1", 0, 32, 0xFFFF},  {2, "OWN", 32, 16, 0xFFFF},
        {8, "M8", 0, 32, 0xFFFF},   {1, "AB", 48, 16, 5},      {1, "BA", 64, 16, 0xFFFF},
        {1, "", 80, 0, 0xFFFF},     {0, "", 0, 0, 0xFFFF},
    };
    // A count mismatch must stop the test here, or the loop would run past the end of expected.
    ASSERT_EQ(pf.records.size(), std::size(expected));
    for (size_t i = 0; i < pf.records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pf.records[i].kind, expected[i].kind);
        EXPECT_STREQ(pf.records[i].name, expected[i].name);
        EXPECT_EQ(pf.records[i].code_offset, expected[i].offset);
        EXPECT_EQ(pf.records[i].code_length, expected[i].length);
        EXPECT_EQ(pf.records[i].next, expected[i].next);
    }
    int heads = 0;
    // Only MAIN and AB head a chain. BA is reached through AB, and the procedures and the member
    // are not entered in the hash table, so two of the 64 slots are in use.
    for (int h = 0; h < 64; ++h) heads += pf.directory_hash[h] != 0xFFFF;
    EXPECT_EQ(heads, 2);
    EXPECT_EQ(pf.directory_hash[run::name_hash("MAIN")], 0);
    EXPECT_EQ(pf.directory_hash[run::name_hash("AB")], 4);
    EXPECT_EQ(out.code_file.size(), 80u);
    // Offset 32 is where OWN starts, so its return_true must be the first byte there.
    EXPECT_EQ(out.code_file[32], 0x59);

    // The serialised file reads back to the same directory.
    run::program_file back;
    std::string error;
    ASSERT_TRUE(run::parse_program_file("p", out.program_bytes.data(), out.program_bytes.size(), back, error))
        << error;
    EXPECT_EQ(back.records.size(), pf.records.size());
    EXPECT_EQ(0, std::memcmp(back.directory_hash, pf.directory_hash, sizeof pf.directory_hash));
    // Eight records include the closing and the end record. Nothing follows them, because the code
    // went to its own file.
    EXPECT_EQ(out.program_bytes.size(), run::APP_HEADER_SIZE + 8 * run::DIR_RECORD_SIZE);
}

TEST(Assembler, EmbeddedCodeFollowsTheDirectoryAtSixteen) {
    tools::asm_output out = build(".codefile no\n.file MAIN\n return_none\n.file SUB\n return_true\n");
    EXPECT_FALSE(out.has_code_file);
    EXPECT_EQ(out.program.header.code_file_flags, 0);
    // 168 + 4 records of 22 = 256, already a multiple of 16.
    ASSERT_EQ(out.program_bytes.size(), 256u + 32u);
    // Each module is padded to 16 bytes, so SUB starts 16 after MAIN, at 256 + 16 = 272.
    EXPECT_EQ(out.program_bytes[256], 0xBF);
    EXPECT_EQ(out.program_bytes[272], 0x59);
    run::program_file back;
    std::string error;
    ASSERT_TRUE(run::parse_program_file("p", out.program_bytes.data(), out.program_bytes.size(), back, error))
        << error;
    // After parsing, the embedded image must equal what the assembler still reports in code_file,
    // even though has_code_file is false.
    EXPECT_EQ(back.code_image, out.code_file);

    // With three records the directory ends at 234; the image starts at 240.
    out = build(".codefile no\n.file MAIN\n return_none\n");
    // The directory ends at 168 + 3 * 22 = 234, so six filler bytes bring the image to 240. One
    // padded module of 16 follows.
    ASSERT_EQ(out.program_bytes.size(), 240u + 16u);
    EXPECT_EQ(out.program_bytes[234], 0);
    EXPECT_EQ(out.program_bytes[240], 0xBF);
}

TEST(Assembler, MessagesGoToTheirIndexRecords) {
    tools::asm_output out = build(
        ".file MAIN\n"
        ".message 20 \"Variable $1 not found\"\n"
        ".message 0 \"first zero\"\n"
        ".message 30003 \"Too deep\" \\\n"
        "    \"second line\"\n"
        ".msgrecord 0 \"head\"\n");
    ASSERT_TRUE(out.has_messages);
    const size_t R = run::MESSAGE_RECORD;
    // The message file has its full size however few messages the source gives, since every index
    // entry has a fixed record.
    ASSERT_EQ(out.message_file.size(), run::MESSAGE_INDEX.size() * R);
    // The length is passed explicitly so that zero bytes inside a record stay in the string and
    // can be compared.
    auto record = [&](size_t r) { return std::string(reinterpret_cast<const char*>(&out.message_file[r * R]), R); };
    // The result of message_record does not count record 0, the one ".msgrecord 0" fills, hence
    // the added 1.
    size_t r20 = size_t(run::message_record(20)) + 1;
    // The text has 21 characters, so comparing 22 also checks the zero byte behind it.
    EXPECT_EQ(record(r20).substr(0, 22), std::string("Variable $1 not found\0", 22));
    EXPECT_EQ(record(126).substr(0, 10), "first zero");  // the first of the twenty zeros
    size_t r3 = size_t(run::message_record(30003)) + 1;
    // A backslash in the last byte of the 80 marks a message that goes on in the following record.
    EXPECT_EQ(record(r3)[79], '\\');
    EXPECT_EQ(record(r3 + 1).substr(0, 11), "second line");
    EXPECT_EQ(record(0).substr(0, 4), "head");

    EXPECT_NE(failure(".file M\n.message 12345 \"x\"").find("t:2: message 12345 has no record"), std::string::npos);
    EXPECT_NE(failure(".file M\n.message 20 \"a\"\n.message 20 \"b\"").find("already given on line 2"),
              std::string::npos);
    // A continuation takes the next record, which may belong to a message.
    std::string src = ".file M\n.message 93 \"a\" \"b\"\n.message 2038 \"c\"\n";
    EXPECT_NE(failure(src).find("t:3: message record 2 is already written on line 2"), std::string::npos);
    // The limit of 79 leaves the last byte of a record free for the continuation mark.
    EXPECT_NE(failure(".file M\n.message 20 \"" + std::string(80, 'x') + "\"").find("at most 79"),
              std::string::npos);
}

TEST(Assembler, OverridesWriteDeliberatelyOddFiles) {
    tools::asm_output out = build(
        ".file MAIN\n return_none\n"
        ".override largest 3\n.override main 0x1234\n.override flags 0x80\n"
        ".override hash 5 99\n.override record 0 kind 5\n.override record 0 next 7\n"
        ".override record 1 name \"ABCDEFGHIJKLM\"\n.override record 1 offset 0x10000\n"
        ".override record 1 length 9\n");
    // Overrides go into the result as given, even where they contradict the code: the module is 16
    // bytes long, yet the header says 3 and 0x1234.
    const run::program_file& pf = out.program;
    EXPECT_EQ(pf.header.largest_module_length, 3);
    EXPECT_EQ(pf.header.main_module_length, 0x1234);
    EXPECT_FALSE(out.has_code_file);  // flags 0x80: the low bits say no code file
    EXPECT_EQ(pf.directory_hash[5], 99);
    EXPECT_EQ(pf.records[0].kind, 5);
    EXPECT_EQ(pf.records[0].next, 7);
    // Thirteen letters fill the name field completely and leave no room for a terminator, so the
    // comparison is by length and not as a C string.
    EXPECT_EQ(0, std::memcmp(pf.records[1].name, "ABCDEFGHIJKLM", 13));
    // Record 1 starts 22 bytes behind the header. Its first byte is the kind and the name follows
    // at 1 to 13, which puts the thirteenth letter at 13.
    EXPECT_EQ(out.program_bytes[run::APP_HEADER_SIZE + 22 + 13], 'M');  // no terminator in the file
    EXPECT_EQ(pf.records[1].code_offset, 0x10000u);
    EXPECT_EQ(pf.records[1].code_length, 9);

    // One .file normally gives three records: its own, the closing one and the end record. Without
    // the end record two remain.
    tools::asm_output cut = build(".file MAIN\n.override noend\n");
    EXPECT_EQ(cut.program_bytes.size(), run::APP_HEADER_SIZE + 2 * run::DIR_RECORD_SIZE);
    cut = build(".file MAIN\n.override truncate 100\n");
    // The cut may fall inside the 168-byte header; it is carried out all the same.
    EXPECT_EQ(cut.program_bytes.size(), 100u);
    // An override changes an existing record and cannot create one, so an index past the directory
    // is an error.
    EXPECT_NE(failure(".file M\n.override record 9 kind 1").find("record 9 does not exist"), std::string::npos);
}

TEST(Assembler, ReportsErrorsWithTheirLine) {
    struct row {
        const char* source;
        // A part of the message is enough, and two rows leave out the position.
        const char* message;
    } rows[] = {
        {"return_none", "t:1: code before the first .file"},
        {".file M\n frobnicate", "t:2: unknown mnemonic 'frobnicate'"},
        {".file M\n jump_rel nowhere", "t:2: unknown label 'nowhere'"},
        {".file M\na: no_op\na: no_op", "t:3: label 'a' is already defined on line 2"},
        {".file M\n push_small_int 256", "t:2: value 256 does not fit 8 bits"},
        {".file M\n jump_abs 0x10000", "t:2: value 65536 does not fit 16 bits"},
        {".file M\n push_block {\n no_op\n", "t:2: the block opened here has no '}'"},
        {".file M\n }", "t:2: '}' without a block"},
        {".file ABCDEFGHIJKLM", "t:1: file name 'ABCDEFGHIJKLM' is longer than 12 characters"},
        {".file M\n.file m", "t:2: file M is already defined on line 1"},
        {".file M\n .text \"abc", "t:2: unterminated string"},
        {".file M\n add 1", "t:2: unexpected '1' after the statement"},
        {".file M\n .date \"2001-02-29\"", "t:2: expected a date"},
        {".file M\n .real 1e39", "t:2: '1e39' is not a usable REAL"},
        {".file M\n .double 1e309", "t:2: '1e309' is not a usable number"},
        {".file M\n .currency \"1.234\"", "t:2: '1.234' is not a currency amount"},
        {".file M\n .currency 12345678901234567", "is not a currency amount"},
        {".file M\n absent_94 16 { }", "t:2: L flag bits 16 is outside 0..15"},
        {".file M\n absent_94 { .fill 4096 }", "t:2: an L block holds at most 4095 bytes"},
        {".file M\n .value 3 { a: 1 }", "t:2: a label cannot stand inside a constant"},
        {".file M\n .value 3 { add }", "t:2: only data can stand inside a constant"},
        {".file M\n push_block { .file X }", "t:2: .file cannot stand inside a block"},
        {".proc P", "t:1: .proc before the first .file"},
        {".file M\n .org 0x10\n .org 2", "t:3: .org 2 lies behind"},
        {".program \"ABCDEFGHIJKLMNO\"", "t:1: the program name is longer than 14 bytes"},
        {"", "t:1: the program has no .file"},
        {".file M\n .byte \"\\q\"", "t:2: unknown escape \\q"},
        {".file M\n .fill 0xFFFF\n .fill 2", "the code of M is longer than 65520 bytes"},
    };
    for (const auto& r : rows) {
        // If a source assembles after all, failure() records that itself, and the search below
        // then shows what it got.
        std::string got = failure(r.source);
        EXPECT_NE(got.find(r.message), std::string::npos) << r.source << "\n got: " << got;
    }
}

TEST(Assembler, WritesTheThreeFilesByTheExtensionRule) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that share the temporary directory apart. Removing the
    // directory first matters because files left in it could satisfy the checks for new ones.
    fs::path dir = fs::temp_directory_path() / ("revive_asm_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The dot in the directory name is deliberate: the extension must be looked for in the last
    // part of the path only, or PROG would lose everything behind "apps".
    fs::create_directories(dir / "apps.v2");
    std::string error;
    std::string program = (dir / "apps.v2" / "PROG").string();
    ASSERT_TRUE(tools::assemble_text(".file MAIN\n return_none\n.message 20 \"x\"\n", program, error)) << error;
    EXPECT_TRUE(fs::exists(program));
    EXPECT_EQ(read_all(program + ".OVL").size(), 16u);
    EXPECT_TRUE(fs::exists(program + ".MSG"));
    run::program_file pf;
    ASSERT_TRUE(run::load_program_file(program, pf, error)) << error;
    // The source has no .program line, so the name comes from the path.
    EXPECT_STREQ(pf.header.program_name, "PROG");

    // Rebuilt without messages and code file: the stale companions go.
    ASSERT_TRUE(tools::assemble_text(".codefile no\n.file MAIN\n return_none\n", program, error)) << error;
    EXPECT_FALSE(fs::exists(program + ".OVL"));
    EXPECT_FALSE(fs::exists(program + ".MSG"));

    std::string exe = (dir / "X.EXE").string();
    ASSERT_TRUE(tools::assemble_text(".file MAIN\n", exe, error)) << error;
    // An existing extension is replaced, so X.EXE leads to X.OVL, whereas PROG without one had the
    // suffix appended.
    EXPECT_TRUE(fs::exists(dir / "X.OVL"));
    EXPECT_EQ(run::companion_path("C:\\APP.V2\\PROG", ".OVL"), "C:\\APP.V2\\PROG.OVL");
    EXPECT_EQ(run::companion_path("apps/PROG.EXE", ".MSG"), "apps/PROG.MSG");
    // A name taken from the path is cut to 14 characters, while a .program line that is too long
    // is refused.
    EXPECT_EQ(tools::program_name_for("a/b/verylongprogramname.exe"), "VERYLONGPROGRA");
    fs::remove_all(dir);
}
