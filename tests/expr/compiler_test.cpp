// The expression compiler: the code blocks it builds, its failures and its
// limits. Compilation needs no code machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "core/memory.h"
#include "core/opcodes.h"
#include "run/engine.h"
#include "core/settings.h"
#include "support/engine_fixture.h"

using namespace revive;

namespace {

struct compiler_test : revive::test::engine_fixture {
    uint8_t buf[expr::EXPR_BUFFER_SIZE];
    void SetUp() override { run::engine_init_for_tests(e); }

    // The buffer is refilled with 0xCC before each compilation, so bytes of an earlier block
    // cannot pass for new output and a test can tell that nothing was written.
    bool compile(const std::string& src) {
        std::memset(buf, 0xCC, sizeof buf);
        return expr::compile_expression(e, 0, src.c_str(), sizeof buf, buf);
    }

    // The block as readable text: constants pushed by 0x64 shown as their
    // quoted TEXT, other opcodes in hex, a B operand after a slash. Checks the
    // block's layout on the way.
    std::string listing(const std::string& src) {
        // A failed compilation becomes a text of its own, so a table entry that does not compile
        // shows up as a plain mismatch.
        if (!compile(src)) return "no block";
        const uint16_t total = machine::get16(buf);
        const uint8_t* code = buf + 2;
        std::string out;
        uint32_t i = 0;
        // Starts at the block's full length and shrinks to the lowest constant met so far. A block
        // without constants, such as D7 C1, keeps the full length.
        uint32_t code_end = total;  // the first constant ends the instructions
        while (i < code_end) {
            const uint8_t op = code[i];
            const uint32_t len = machine::instruction_length([&](uint32_t k) { return code[i + k]; });
            char hex[16];
            if (!out.empty()) out += ' ';
            if (op == 0x64) {
                // The operand is an offset from the start of the code to the constant's length
                // word; the type word lies 2 bytes before it and the characters 2 bytes after. An
                // operand of 18 thus means type at 16, length at 18, text from 20.
                const uint16_t w = machine::get16(code + i + 1);
                EXPECT_EQ(machine::get16(code + w - 2), 3) << "constants are TEXT";
                const uint16_t n = machine::get16(code + w);
                if (w - 2u < code_end) code_end = w - 2u;
                out += '"' + std::string(reinterpret_cast<const char*>(code + w + 2), n) + '"';
            } else if (op == 0x5B) {
                // 0x5B carries a one-byte count and is stepped over as two bytes here, bypassing
                // instruction_length.
                std::snprintf(hex, sizeof hex, "5B/%d", code[i + 1]);
                out += hex;
                i += 2;
                continue;
            } else if (machine::OPCODES[op].lay == machine::layout::B) {
                std::snprintf(hex, sizeof hex, "%02X/%d", op, code[i + 1]);
                out += hex;
            } else {
                std::snprintf(hex, sizeof hex, "%02X", op);
                out += hex;
            }
            if (op == 0xC1) {
                // With 0xC1 at offset i the instructions end at i + 1, rounded up to even. At i =
                // 14 this gives 16 with one byte of padding, at i = 15 also 16 with none.
                EXPECT_EQ(code_end, (i + 2) & ~1u) << "0xC1 ends the instructions, padded to even";
                break;
            }
            i += len;
        }
        return out;
    }
};

TEST_F(compiler_test, product_of_a_sum_matches_the_documented_bytes) {
    ASSERT_TRUE(compile("(1+2)*3"));
    // The length word does not count itself: 34 bytes follow it, 36 in total. The operands 18, 24
    // and 30 point at the length words of three 6-byte constants that start at 16, 22 and 28.
    const std::vector<uint8_t> expected = {
        34, 0,                                      // length: 16 bytes of code, 18 of constants
        0x64, 18, 0, 0xAE, 0x64, 24, 0, 0xAE, 0x47,
        0x64, 30, 0, 0xAE, 0x49, 0xC1, 0x00,        // padded to an even length
        3, 0, 1, 0, '1', 0,                         // TEXT constants, padded
        3, 0, 1, 0, '2', 0,
        3, 0, 1, 0, '3', 0,
    };
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + expected.size()), expected);
}

TEST_F(compiler_test, code_of_representative_expressions) {
    // Operands come out before their operator. A number is followed by AE in plain arithmetic but
    // by B0 inside a function's arguments, and a bare name by C0. An omitted argument is pushed as
    // D6 and still counts, so MAX(1,,3) ends in 08/3. For an unknown function the name is pushed
    // first and counted too, so FOO(1) ends in 5D/2. Left association makes 2**3**2 mean
    // (2**3)**2, which is 64 and not 512.
    struct {
        const char* src;
        const char* code;
    } cases[] = {
        {"(ABS(1+2))", "\"1\" B0 \"2\" B0 47 01 C1"},
        {"(2**3**2)", "\"2\" AE \"3\" AE 4B \"2\" AE 4B C1"},  // power is left-associative
        {"(1-2-3)", "\"1\" AE \"2\" AE 48 \"3\" AE 48 C1"},
        {"(1+2*3)", "\"1\" AE \"2\" AE \"3\" AE 49 47 C1"},
        {"(2*3%4)", "\"2\" AE \"3\" AE 49 \"4\" AE 4D C1"},  // % binds looser than *
        {"(1+2%3)", "\"1\" AE \"2\" AE \"3\" AE 4D 47 C1"},
        {"(8/2**3)", "\"8\" AE \"2\" AE \"3\" AE 4B 4A C1"},
        {"(-x)", "\"x\" C0 54 C1"},
        {"(.x)", "\"x\" 51 C1"},
        {"(x)", "\"x\" C0 C1"},
        {"(+x)", "\"x\" C0 C1"},
        {"(.%1)", "\"%1\" 51 C1"},
        {"(&x)", "\"x\" 50 C1"},
        {"(a & b)", "\"a\" C0 \"b\" C0 68 C1"},
        {"('col')", "\"col\" A0 C1"},
        {"(MAX(1,,3))", "\"1\" B0 D6 \"3\" B0 08/3 C1"},
        {"(MAX(1 2 3))", "\"1\" B0 \"2\" B0 \"3\" B0 08/3 C1"},
        {"(MIN(1,))", "\"1\" B0 D6 09/2 C1"},
        {"(AVE(,1))", "D6 \"1\" B0 07/2 C1"},
        {"(ABS())", "D6 01 C1"},
        {"(abs(-2))", "\"2\" B0 54 01 C1"},
        {"(Sget (a, 1, 2))", "\"a\" C0 \"1\" B0 \"2\" B0 1F C1"},
        {"(ABS(-(1)))", "\"1\" B0 54 01 C1"},
        {"(FOO(1))", "\"FOO\" \"1\" B0 5D/2 C1"},
        {"(FOO())", "\"FOO\" 5D/1 C1"},
        {"(DRIVE())", "D7 C1"},
        {"(1+2) xyz", "\"1\" AE \"2\" AE 47 C1"},
        {"(1.5E+3)", "\"1.5E+3\" AE C1"},
        {"(.5)", "\".5\" AE C1"},
        {"( -0- )", "D6 C1"},
        {"(\"\")", "D6 C1"},
        {"(\"a\"\"b\")", "\"a\"b\" AE C1"},
        {"(\"a b\" & x)", "\"a b\" AE \"x\" C0 68 C1"},
        {"(1 *(a comment (nested)) + 2)", "\"1\" AE \"2\" AE 47 C1"},
        {"(1),(2)", "\"1\" AE \"2\" AE 5B/2 C1"},
        {"(1+2);xyz", "\"1\" AE \"2\" AE 47 C1"},
    };
    for (const auto& c : cases) EXPECT_EQ(listing(c.src), c.code) << c.src;
}

TEST_F(compiler_test, exponent_sign_stays_in_the_word_only_without_a_blank) {
    // The blank ends the word at 1.5E, and the plus becomes an addition (47) with 3 as its right
    // operand. Here rfind with position 0 tests for a prefix; what stands between the two checked
    // parts is left open.
    const std::string split = listing("(1.5E +3)");
    EXPECT_EQ(split.rfind("\"1.5E\"", 0), 0u) << split;
    EXPECT_NE(split.find("\"3\" AE 47 C1"), std::string::npos) << split;
    EXPECT_EQ(listing("(1.E+3)").rfind("\"1.E+3\" ", 0), 0u) << "a \".\" after a digit counts too";
    EXPECT_EQ(listing("(1E+3)").rfind("\"1E\" ", 0), 0u) << "two characters are not enough";
}

TEST_F(compiler_test, invalid_texts_give_no_block) {
    const char* cases[] = {
        "",
        "()",
        "(a=b)",          // comparisons are not part of expressions
        "(SIGN(1))",      // two arguments required
        "(SMOVE(1,2,3,4))",
        "(DRIVE(1))",
        "(1+",
        "(1+2",
        "(\"abc)",        // unterminated quoted string
        "('abc)",
        "(1 *(never closed",
        ")",
        "(,)",
        "(ABS 1)",
        "(1 + * 2)",
        "(MAX(1 < 2))",
    };
    for (const char* c : cases) EXPECT_FALSE(compile(c)) << c;
}

TEST_F(compiler_test, node_pool_limit) {
    // A sum of n terms takes n constants and n - 1 additions, which is always odd: 50 terms give
    // 99 nodes and 51 give 101. The limit of 100 itself is reached by the calls and signs below.
    auto sum = [&](int terms) {
        std::string s = "(1";
        for (int i = 1; i < terms; ++i) s += "+1";
        return s + ")";
    };
    EXPECT_TRUE(compile(sum(50)));   // 99 nodes
    EXPECT_FALSE(compile(sum(51)));  // 101 nodes

    auto max_of = [&](int args) {
        std::string s = "(MAX(";
        for (int i = 0; i < args; ++i) s += " 1";
        return s + "))";
    };
    // 99 arguments plus the call make 100 nodes; one more argument makes 101 and is refused.
    EXPECT_TRUE(compile(max_of(99)));  // 100 nodes
    EXPECT_FALSE(compile(max_of(100)));
    // Each minus sign is a node of its own: 99 signs and the name make exactly 100.
    EXPECT_TRUE(compile("(" + std::string(99, '-') + "x)"));
    EXPECT_FALSE(compile("(" + std::string(100, '-') + "x)"));
}

TEST_F(compiler_test, constant_area_limit) {
    // A constant takes 4 bytes plus its characters, padded to even; the area
    // must stay below 1000 bytes.
    EXPECT_TRUE(compile("(\"" + std::string(994, 'a') + "\")"));
    // 4 + 994 = 998 bytes stay below the limit, while 4 + 995 = 999 is padded to 1000 and refused.
    EXPECT_FALSE(compile("(\"" + std::string(995, 'a') + "\")"));
    EXPECT_EQ(machine::get16(buf), 0xCCCC) << "a failed compilation writes no block";
}

TEST_F(compiler_test, deep_nesting_and_long_sources) {
    // Parentheses add no code, so this source of 1581 characters shrinks to a single constant. The
    // next one has 1603 characters and fails although its expression is as small, since trailing
    // blanks count towards the length.
    std::string deep = std::string(790, '(') + "1" + std::string(790, ')');
    EXPECT_EQ(listing(deep), "\"1\" AE C1");
    std::string too_long = "(1)" + std::string(1600, ' ');
    EXPECT_FALSE(compile(too_long));
}

TEST_F(compiler_test, blocks_fit_the_callers_buffer) {
    // The block needs 36 bytes with its length word: 33 are too few, and exactly 36 suffice.
    EXPECT_FALSE(expr::compile_expression(e, 0, "(1+2)*3", 33, buf));
    EXPECT_TRUE(expr::compile_expression(e, 0, "(1+2)*3", 36, buf));
    EXPECT_FALSE(expr::compile_expression(e, 1, "(1)", sizeof buf, buf)) << "only mode 0 exists";
}

TEST_F(compiler_test, tokenizer_follows_the_character_settings) {
    // The settings accumulate: each check runs with the changes made before it, so the order of
    // these steps matters.
    auto& s = e.current;
    s.delimiter_char = ';';
    EXPECT_EQ(listing("(MAX(1;2))"), "\"1\" B0 \"2\" B0 08/2 C1");
    EXPECT_EQ(listing("(abc!def)"), "\"abc!def\" C0 C1");
    // Until now the exclamation mark was an ordinary name character. As the line end it cuts the
    // text off before the closing parenthesis, which leaves the expression incomplete.
    s.line_end_char = '!';
    EXPECT_FALSE(compile("(abc!def)")) << "the line end stops the text";
    s.blank_char = '_';
    EXPECT_EQ(listing("(1_+_2)"), "\"1\" AE \"2\" AE 47 C1");
    s.quote_char = '`';
    EXPECT_EQ(listing("(`a,b`)"), "\"a,b\" AE C1");
    std::strcpy(s.null_text, "NUL");
    // The match ignores case: nul is taken for the null text NUL and gives D6 instead of a name.
    EXPECT_EQ(listing("(nul & x)"), "D6 \"x\" C0 68 C1");

    // A character setting of 0 (none) never matches the end of the text.
    s.blank_char = s.delimiter_char = s.line_end_char = s.quote_char = 0;
    // A space still separates words when blank_char is 0.
    EXPECT_EQ(listing("(1 + 2)"), "\"1\" AE \"2\" AE 47 C1");
}

}  // namespace

namespace {

// Random texts over the characters the tokenizer treats specially: the
// compiler must never fail unsafely, and every block it builds must be well
// formed (each relative constant inside the block, a TEXT in full).
TEST_F(compiler_test, random_texts_compile_safely) {
    const char alphabet[] = "()*+-/%&.,;'\" \t\nEe019abAMXSIGN<=>-0_`*(";
    // The fixed seed yields the same texts on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    // The unsigned product wraps by design. The comma operator returns the second part, which
    // takes the high bits because the low bits of such a generator repeat after short cycles.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int compiled = 0;
    for (int round = 0; round < 20000; ++round) {
        // Odd rounds open with a parenthesis, as the valid expressions above do; even rounds leave
        // the start to chance.
        std::string src = round % 2 ? "(" : "";
        const int n = int(next() % 40);
        // The size is reduced by one to keep the terminating zero out of the draw.
        for (int i = 0; i < n; ++i) src += alphabet[next() % (sizeof alphabet - 1)];
        if (!compile(src)) continue;
        ++compiled;
        const uint16_t total = machine::get16(buf);
        ASSERT_LE(total, expr::EXPR_CODE_LIMIT + expr::EXPR_CONST_LIMIT) << src;
        for (uint32_t i = 0; i < total;) {
            const uint8_t* code = buf + 2;
            if (code[i] == 0xC1) break;
            if (code[i] == 0x64) {
                const uint16_t w = machine::get16(code + i + 1);
                // The type word lies 2 bytes before the operand's target, so a smaller offset
                // would point before the code. The next check adds the length word and the
                // characters, which must end within the block.
                ASSERT_GE(w, 2) << src;
                ASSERT_LE(w + 2u + machine::get16(code + w), total) << src;
            }
            i += code[i] == 0x5B ? 2 : machine::instruction_length([&](uint32_t k) { return code[i + k]; });
        }
    }
    // Rejected texts skip the checks above, so without this floor the test would pass even if
    // nothing compiled.
    EXPECT_GT(compiled, 1000);
}

}  // namespace
