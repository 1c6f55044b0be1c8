// Text functions, the text form of values, and the absent host functions.
#include <cstring>
#include <string>
#include <vector>

#include "fn_helpers.h"

namespace fntest {
namespace {

using values::INTEGER;
using values::TEXT;

// A text result, with null spelled out so that it differs from any text.
std::string text_of(engine& e, vref v) {
    if (values::type_of(e, v) != TEXT) return "<type " + std::to_string(values::type_of(e, v)) + ">";
    if (values::is_null(e, v)) return "<null>";
    return as_text(e, v);
}

struct text_case {
    const char* what;
    std::function<vref()> call;
    std::string expect;
};
void expect_texts(engine& e, std::initializer_list<text_case> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(e, c.call()), c.expect) << c.what;
        values::temp_reset(e);
    }
}

TEST_F(Fn, LengthTrimAndCodes) {
    expect_rows(e, {
        {"SLEN(ab  )", [&] { return call(OP("SLEN"), {T(e, "ab  ")}); }, INTEGER, false, 2},
        {"SLEN(null)", [&] { return call(OP("SLEN"), {NUL(e, TEXT)}); }, INTEGER, false, 0},
        {"SLEN(NOTE)", [&] { return call(OP("SLEN"), {NT(e, " x ")}); }, INTEGER, false, 2},
        {"ICHAR(A)", [&] { return call(OP("ICHAR"), {T(e, "AB")}); }, INTEGER, false, 65},
        {"ICHAR(0xE9)", [&] { return call(OP("ICHAR"), {T(e, "\xE9")}); }, INTEGER, false, 233},
        {"ICHAR(null)", [&] { return call(OP("ICHAR"), {NUL(e, TEXT)}); }, INTEGER, false, 255},
    });
    expect_texts(e, {
        {"STRIM", [&] { return call(OP("STRIM"), {T(e, "  ab ")}); }, "  ab"},
        {"STRIM(blanks)", [&] { return call(OP("STRIM"), {T(e, "   ")}); }, "<null>"},
        {"STRIM(null)", [&] { return call(OP("STRIM"), {NUL(e, values::NOTE)}); }, "<null>"},
        {"CHAR(65)", [&] { return call(OP("CHAR"), {I(e, 65)}); }, "A"},
        {"CHAR(321)", [&] { return call(OP("CHAR"), {I(e, 321)}); }, "A"},
        {"CHAR(-191)", [&] { return call(OP("CHAR"), {I(e, -191)}); }, "A"},
        {"CHAR(null)", [&] { return call(OP("CHAR"), {NUL(e, INTEGER)}); }, "<null>"},
    });
    EXPECT_TRUE(type_error(OP("SLEN"), {I(e, 1)}));
    EXPECT_TRUE(type_error(OP("ICHAR"), {I(e, 65)}));
    EXPECT_TRUE(type_error(OP("CHAR"), {T(e, "A")}));
    EXPECT_TRUE(type_error(OP("CHAR"), {D(e, 65)}));
    EXPECT_TRUE(type_error(OP("STRIM"), {DT(e, 2000, 1, 1)}));
}

TEST_F(Fn, CaseMapping) {
    expect_texts(e, {
        {"LUC(abc + e acute)", [&] { return call(OP("LUC"), {T(e, "abc\x82")}); }, "ABCE"},
        {"ULC(0x90)", [&] { return call(OP("ULC"), {T(e, "\x90")}); }, "\x90"},
        {"ULC(0xFF)", [&] { return call(OP("ULC"), {T(e, "A\xFF" "B")}); }, "a b"},
        {"ULC(MIXED 9)", [&] { return call(OP("ULC"), {T(e, "MiXeD 9")}); }, "mixed 9"},
        {"LUC(u umlaut, n tilde)", [&] { return call(OP("LUC"), {T(e, "\x81\xA4\xA0")}); }, "\x9A\xA5\x41"},
        {"ULC(U umlaut, N tilde)", [&] { return call(OP("ULC"), {T(e, "\x9A\xA5\x85")}); }, "\x81\xA4\x83"},
        {"LUC(0xA6)", [&] { return call(OP("LUC"), {T(e, "\xA6\x80")}); }, "\xA6\x80"},
        {"ICAP2", [&] { return call(OP("ICAP2"), {T(e, "hello WORLD")}); }, "Hello World"},
        {"ICAP1", [&] { return call(OP("ICAP1"), {T(e, "hello WORLD")}); }, "Hello world"},
        {"ICAP1(lead blanks)", [&] { return call(OP("ICAP1"), {T(e, "  hello  wORLD")}); }, "  Hello  world"},
        {"ICAP2(after 0xFF)", [&] { return call(OP("ICAP2"), {T(e, "a\xFF" "bc")}); }, "A bc"},
        {"LUC(null)", [&] { return call(OP("LUC"), {NUL(e, TEXT)}); }, "<null>"},
        {"ULC(NOTE)", [&] { return call(OP("ULC"), {NT(e, "AB")}); }, "ab"},
    });
    EXPECT_TRUE(type_error(OP("ICAP2"), {I(e, 1)}));
}

TEST_F(Fn, CaseMappingOfLongTexts) {
    // Texts that span several words of eight characters, plain ASCII or
    // with accented letters, 0xFF and code 0 among them at every place:
    // each character maps as it does alone.
    std::string all;
    for (int c = 1; c < 256; ++c) all += char(c);
    const std::string samples[] = {
        "The Quick Brown Fox Jumps Over The Lazy Dog @[`{ 0123456789",
        std::string("AZaz@[`{") + "\x80\x81\x9A\xA5\xFF" + "MiXeD CaSe ThAt GoEs On", std::string("abcdEFGH\0ijklMNOP", 17), all};
    for (const char* name : {"ULC", "LUC"}) {
        for (const std::string& text : samples) {
            for (size_t skip = 0; skip < 9; ++skip) {
                const std::string t = text.substr(skip);
                std::string expect;
                for (char c : t) expect += as_text(e, call(OP(name), {T(e, std::string(1, c))}));
                EXPECT_EQ(as_text(e, call(OP(name), {T(e, t)})), expect) << name << " from " << skip;
                // The same from a text that is not released where the result
                // goes, but lies below it.
                const vref below = T(e, t);
                T(e, "x");  // one more value keeps `below` from being released
                EXPECT_EQ(as_text(e, call(OP(name), {below})), expect) << name << " below, from " << skip;
            }
        }
    }
}

TEST_F(Fn, CaseMappingOverTheResultsOwnWords) {
    // A text whose characters run into where the result's type and length
    // words go: the result is what copying after writing those words gives,
    // as it always was. Built by hand: data from hostile code can point a
    // value anywhere.
    T(e, std::string(40, 'A'));
    const machine::addr top = e.temp.cursor;  // the result goes here
    // A TEXT of 12 characters starting 6 bytes below the result's words,
    // inside the text before it.
    const vref v = top - 4;
    machine::wr16(e, v - 2, TEXT);
    machine::wr16(e, v, 12);
    std::string expect(values::text_chars(e, v), 12);
    expect.replace(2, 4, std::string("\x03\x00\x0C\x00", 4));  // the words, written first
    for (char& c : expect) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    EXPECT_EQ(as_text(e, call(OP("ULC"), {v})), expect);
}

TEST_F(Fn, FillGetAndLocate) {
    expect_texts(e, {
        {"SFIL(xyz,3)", [&] { return call(OP("SFIL"), {T(e, "xyz"), I(e, 3)}); }, "xxx"},
        {"SFIL(x,0)", [&] { return call(OP("SFIL"), {T(e, "x"), I(e, 0)}); }, "<null>"},
        {"SFIL(null,3)", [&] { return call(OP("SFIL"), {NUL(e, TEXT), I(e, 3)}); }, "<null>"},
        {"SFIL(x,null)", [&] { return call(OP("SFIL"), {T(e, "x"), NUL(e, INTEGER)}); }, "<null>"},
        {"SGET(abcdef,3,2)", [&] { return call(OP("SGET"), {T(e, "abcdef"), I(e, 3), I(e, 2)}); }, "bcd"},
        {"SGET(abcdef,10,5)", [&] { return call(OP("SGET"), {T(e, "abcdef"), I(e, 10), I(e, 5)}); }, "ef"},
        {"SGET(abcdef,1,7)", [&] { return call(OP("SGET"), {T(e, "abcdef"), I(e, 1), I(e, 7)}); }, "<null>"},
        {"SGET(abcdef,1,0)", [&] { return call(OP("SGET"), {T(e, "abcdef"), I(e, 1), I(e, 0)}); }, "<null>"},
        {"SGET(abcdef,0,1)", [&] { return call(OP("SGET"), {T(e, "abcdef"), I(e, 0), I(e, 1)}); }, "<null>"},
        // A count of 32768 or more means "to the end", not its low 15 bits.
        {"SGET(abcdef,32768,2)", [&] { return call(OP("SGET"), {T(e, "abcdef"), I(e, 32768), I(e, 2)}); }, "bcdef"},
        {"SGET(null,1,1)", [&] { return call(OP("SGET"), {NUL(e, TEXT), I(e, 1), I(e, 1)}); }, "<null>"},
    });
    vref big = call(OP("SFIL"), {T(e, "x"), I(e, 5000)});
    EXPECT_EQ(as_text(e, big), std::string(4100, 'x'));

    auto SLOC = OP("SLOC");
    expect_rows(e, {
        {"SLOC(abcdef,cd)", [&] { return call(SLOC, {T(e, "abcdef"), T(e, "cd")}); }, INTEGER, false, 3},
        {"SLOC(abcdef,x)", [&] { return call(SLOC, {T(e, "abcdef"), T(e, "x")}); }, INTEGER, false, 0},
        {"SLOC(abcdef,cd  )", [&] { return call(SLOC, {T(e, "abcdef"), T(e, "cd  ")}); }, INTEGER, false, 3},
        {"SLOC(ab cd,3 blanks)", [&] { return call(SLOC, {T(e, "ab cd"), T(e, "   ")}); }, INTEGER, false, 3},
        {"SLOC(abc,abcd)", [&] { return call(SLOC, {T(e, "abc"), T(e, "abcd")}); }, INTEGER, false, 0},
        {"SLOC(trailing,  )", [&] { return call(SLOC, {T(e, "ab  "), T(e, " ")}); }, INTEGER, false, 0},
        {"SLOC(ends at code 0)", [&] { return call(SLOC, {T(e, std::string("ab\0cd", 5)), T(e, "cd")}); }, INTEGER,
         false, 0},
        {"SLOC(null,null)", [&] { return call(SLOC, {NUL(e, TEXT), NUL(e, TEXT)}); }, INTEGER, false, 1},
        {"SLOC(null,a)", [&] { return call(SLOC, {NUL(e, TEXT), T(e, "a")}); }, INTEGER, false, 0},
        {"SLOC(a,null)", [&] { return call(SLOC, {T(e, "a"), NUL(e, TEXT)}); }, INTEGER, false, 0},
        {"SLOC(NOTE,TEXT)", [&] { return call(SLOC, {NT(e, "xxab"), T(e, "ab")}); }, INTEGER, false, 3},
        // A pattern whose first character recurs before it, one at the very
        // end, one as long as the text, and longer patterns (past 8).
        {"SLOC(aaab,aab)", [&] { return call(SLOC, {T(e, "aaab"), T(e, "aab")}); }, INTEGER, false, 2},
        {"SLOC(abcabd,abd)", [&] { return call(SLOC, {T(e, "abcabd"), T(e, "abd")}); }, INTEGER, false, 4},
        {"SLOC(abcd,abcd)", [&] { return call(SLOC, {T(e, "abcd"), T(e, "abcd")}); }, INTEGER, false, 1},
        {"SLOC(abcd,abce)", [&] { return call(SLOC, {T(e, "abcd"), T(e, "abce")}); }, INTEGER, false, 0},
        {"SLOC(long found)", [&] { return call(SLOC, {T(e, "xx0123456789xx"), T(e, "0123456789")}); }, INTEGER,
         false, 3},
        {"SLOC(long absent)", [&] { return call(SLOC, {T(e, "xx012345678Xxx"), T(e, "0123456789")}); }, INTEGER,
         false, 0},
        {"SLOC(8 at the end)", [&] { return call(SLOC, {T(e, "xxxabcdefgh"), T(e, "abcdefgh")}); }, INTEGER, false,
         4},
    });
    // Only the first 4100 characters are searched.
    std::string hay(4100, 'a');
    EXPECT_EQ(as_int(e, call(SLOC, {T(e, hay + "b"), T(e, "b")})), 0);
    EXPECT_EQ(as_int(e, call(SLOC, {T(e, hay.substr(1) + "b"), T(e, "b")})), 4100);

    // Every text and pattern of up to five and three characters among
    // a, b, blank and code 0, against the rule written plainly: each is cut
    // at its first code 0 and trimmed of trailing blanks (a pattern of
    // blanks keeps one), and the pattern is looked for in what is left.
    auto operand = [](std::string t) {
        t = t.substr(0, t.find('\0'));
        const size_t n = t.size();
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t.empty() && n > 0 ? std::string(" ") : t;
    };
    const char alphabet[] = {'a', 'b', ' ', '\0'};
    std::vector<std::string> texts{""};
    for (size_t k = 0; k < texts.size() && texts[k].size() < 5; ++k)
        for (char c : alphabet) texts.push_back(texts[k] + c);
    for (const std::string& t : texts) {
        if (t.empty()) continue;  // the null text
        for (const std::string& p : texts) {
            if (p.empty() || p.size() > 3) continue;
            const std::string h = operand(t), n = operand(p);
            const size_t at = n.size() <= h.size() ? h.find(n) : std::string::npos;
            const int32_t expect = at == std::string::npos ? 0 : int32_t(at) + 1;
            ASSERT_EQ(as_int(e, call(SLOC, {T(e, t), T(e, p)})), expect) << "[" << t << "] [" << p << "]";
            values::temp_reset(e);
        }
    }

    // Longer texts, for the searches that go eight characters at a time:
    // patterns of up to ten characters, texts of up to 40 placed at every
    // offset within a word, code 0 anywhere in either.
    uint32_t seed = 7;
    auto pick = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto random_text = [&](size_t max, const char* alphabet, uint32_t letters) {
        std::string t(1 + pick(uint32_t(max)), ' ');
        for (char& c : t) c = alphabet[pick(letters)];
        return t;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string t = random_text(40, "aab \0", round % 3 ? 4 : 5);
        std::string p = round % 2 ? random_text(10, "ab \0", round % 5 ? 2 : 4)
                                  : t.substr(pick(uint32_t(t.size())), 1 + pick(10));
        if (p.empty()) p = "a";
        T(e, std::string(size_t(round % 8), 'x'));  // moves the text within its word
        const std::string h = operand(t), n = operand(p);
        const size_t at = n.size() <= h.size() ? h.find(n) : std::string::npos;
        const int32_t expect = at == std::string::npos ? 0 : int32_t(at) + 1;
        ASSERT_EQ(as_int(e, call(SLOC, {T(e, t), T(e, p)})), expect) << "[" << t << "] [" << p << "]";
    }

    EXPECT_TRUE(type_error(OP("SFIL"), {T(e, "x"), D(e, 3)}));
    EXPECT_TRUE(type_error(OP("SGET"), {T(e, "x"), I(e, 1), T(e, "1")}));
    EXPECT_TRUE(type_error(SLOC, {T(e, "x"), I(e, 1)}));
}

TEST_F(Fn, OverwriteAndMove) {
    expect_texts(e, {
        {"SPUT(abc,XY,5)", [&] { return call(OP("SPUT"), {T(e, "abc"), T(e, "XY"), I(e, 5)}); }, "abc XY"},
        {"SPUT(abcdef,XY,2)", [&] { return call(OP("SPUT"), {T(e, "abcdef"), T(e, "XY"), I(e, 2)}); }, "aXYdef"},
        {"SPUT(abc,XY,3)", [&] { return call(OP("SPUT"), {T(e, "abc"), T(e, "XY"), I(e, 3)}); }, "abXY"},
        {"SPUT(abc,XY,0)", [&] { return call(OP("SPUT"), {T(e, "abc"), T(e, "XY"), I(e, 0)}); }, "<null>"},
        {"SPUT(abc,null,1)", [&] { return call(OP("SPUT"), {T(e, "abc"), NUL(e, TEXT), I(e, 1)}); }, "abc"},
        {"SPUT(NOTE,null,1)", [&] { return call(OP("SPUT"), {NT(e, "abc"), NUL(e, TEXT), I(e, 1)}); }, "abc"},
        {"SPUT(null,XY,3)", [&] { return call(OP("SPUT"), {NUL(e, TEXT), T(e, "XY"), I(e, 3)}); }, "  XY"},
        {"SPUT(abc,XY,null)", [&] { return call(OP("SPUT"), {T(e, "abc"), T(e, "XY"), NUL(e, INTEGER)}); }, "<null>"},
        {"SMOVE(hello,2,3,abcdef,4)",
         [&] { return call(OP("SMOVE"), {T(e, "hello"), I(e, 2), I(e, 3), T(e, "abcdef"), I(e, 4)}); }, "abcell"},
        {"SMOVE(hello,4,9,ab,5)", [&] { return call(OP("SMOVE"), {T(e, "hello"), I(e, 4), I(e, 9), T(e, "ab"), I(e, 5)}); },
         "ab  lo"},
        {"SMOVE(hello,2,3,null,1)", [&] { return call(OP("SMOVE"), {T(e, "hello"), I(e, 2), I(e, 3), NUL(e, TEXT), I(e, 1)}); },
         "ell"},
        {"SMOVE(null,..,D,..)", [&] { return call(OP("SMOVE"), {NUL(e, TEXT), I(e, 2), I(e, 3), T(e, "xyz"), I(e, 1)}); }, "xyz"},
        {"SMOVE(..,E null)", [&] { return call(OP("SMOVE"), {T(e, "hello"), I(e, 2), I(e, 3), T(e, "xyz"), NUL(e, INTEGER)}); },
         "hello"},
        {"SMOVE(..,B null)", [&] { return call(OP("SMOVE"), {T(e, "hello"), NUL(e, INTEGER), I(e, 3), T(e, "xyz"), I(e, 1)}); },
         "<null>"},
        {"SMOVE(B > len)", [&] { return call(OP("SMOVE"), {T(e, "hello"), I(e, 6), I(e, 3), T(e, "xyz"), I(e, 1)}); }, "<null>"},
        {"SMOVE(E < 1)", [&] { return call(OP("SMOVE"), {T(e, "hello"), I(e, 1), I(e, 3), T(e, "xyz"), I(e, 0)}); }, "<null>"},
        {"SMOVE(C < 1)", [&] { return call(OP("SMOVE"), {T(e, "hello"), I(e, 1), I(e, 0), T(e, "xyz"), I(e, 1)}); }, "<null>"},
    });
    // Positions are capped at 4100 and the result at 4100 characters; a
    // position of 65536 or more is far, not its low 16 bits (which would be 0).
    vref r = call(OP("SPUT"), {T(e, "ab"), T(e, "XYZ"), I(e, 5000)});
    std::string s = as_text(e, r);
    EXPECT_EQ(s.size(), 4100u);
    EXPECT_EQ(s.substr(0, 2), "ab");
    EXPECT_EQ(s.back(), 'X');
    r = call(OP("SMOVE"), {T(e, "hello"), I(e, 1), I(e, 5), T(e, "ab"), I(e, 65536)});
    s = as_text(e, r);
    EXPECT_EQ(s.size(), 4100u);
    EXPECT_EQ(s.back(), 'h');
    EXPECT_EQ(s.substr(0, 3), "ab ");
    // A target longer than 4100 keeps its length.
    std::string long_target(5000, 't');
    s = as_text(e, call(OP("SPUT"), {T(e, long_target), T(e, "XY"), I(e, 2)}));
    EXPECT_EQ(s.size(), 5000u);
    EXPECT_EQ(s.substr(0, 4), "tXYt");

    EXPECT_TRUE(type_error(OP("SPUT"), {T(e, "a"), I(e, 1), I(e, 1)}));
    EXPECT_TRUE(type_error(OP("SMOVE"), {T(e, "a"), I(e, 1), I(e, 1), I(e, 1), I(e, 1)}));
    EXPECT_TRUE(type_error(OP("SMOVE"), {T(e, "a"), I(e, 1), D(e, 1), T(e, "b"), I(e, 1)}));
}

TEST_F(Fn, Justification) {
    expect_texts(e, {
        {"CTR(ab,6)", [&] { return call(OP("CTR"), {T(e, "ab"), I(e, 6)}); }, "  ab  "},
        {"CTR(abc,6)", [&] { return call(OP("CTR"), {T(e, "abc"), I(e, 6)}); }, "  abc "},
        {"CTR(  abc ,7)", [&] { return call(OP("CTR"), {T(e, "  abc "), I(e, 7)}); }, "  abc  "},
        {"RJS(ab,5)", [&] { return call(OP("RJS"), {T(e, "ab"), I(e, 5)}); }, "   ab"},
        {"RJS( ab ,5)", [&] { return call(OP("RJS"), {T(e, " ab "), I(e, 5)}); }, "   ab"},
        {"LJS(  ab,4)", [&] { return call(OP("LJS"), {T(e, "  ab"), I(e, 4)}); }, "ab  "},
        {"LJS(abcdef,3)", [&] { return call(OP("LJS"), {T(e, "abcdef"), I(e, 3)}); }, "abc"},
        {"RJS(abcdef,3)", [&] { return call(OP("RJS"), {T(e, "abcdef"), I(e, 3)}); }, "abc"},
        {"LJS(null,3)", [&] { return call(OP("LJS"), {NUL(e, TEXT), I(e, 3)}); }, "   "},
        {"CTR(ab,0)", [&] { return call(OP("CTR"), {T(e, "ab"), I(e, 0)}); }, "<null>"},
        {"CTR(ab,null)", [&] { return call(OP("CTR"), {T(e, "ab"), NUL(e, INTEGER)}); }, "<null>"},
    });
    // Widths are capped at 4100, also from 65536 up.
    EXPECT_EQ(as_text(e, call(OP("RJS"), {T(e, "z"), I(e, 65536)})).size(), 4100u);
    EXPECT_EQ(as_text(e, call(OP("LJS"), {T(e, "z"), I(e, 9999)})), "z" + std::string(4099, ' '));
    EXPECT_TRUE(type_error(OP("CTR"), {I(e, 1), I(e, 6)}));
    EXPECT_TRUE(type_error(OP("RJS"), {T(e, "a"), T(e, "6")}));
}

TEST_F(Fn, TextFormOfValues) {
    vref t = T(e, "abc ");
    EXPECT_EQ(call(OP("CTXT"), {t}), t);  // the very same value
    // ... and it stays allocated: the next value is built above it.
    vref after = I(e, 1);
    EXPECT_GT(after, t + 4);
    EXPECT_EQ(as_text(e, t), "abc ");
    expect_texts(e, {
        {"CTXT(NOTE)", [&] { return call(OP("CTXT"), {NT(e, "abc")}); }, "<null>"},
        {"CTXT(null INTEGER)", [&] { return call(OP("CTXT"), {NUL(e, INTEGER)}); }, "<null>"},
        {"CTXT(-42)", [&] { return call(OP("CTXT"), {I(e, -42)}); }, "-42"},
        {"CTXT(999999999)", [&] { return call(OP("CTXT"), {I(e, 999999999)}); }, "999999999"},
        {"CTXT(DOUBLE 2.5)", [&] { return call(OP("CTXT"), {D(e, 2.5)}); }, "2.5"},
        {"CTXT(REAL 5)", [&] { return call(OP("CTXT"), {R(e, 5)}); }, "5."},
        {"CTXT(CURRENCY)", [&] { return call(OP("CTXT"), {CUR(e, 1234.5)}); }, "$1,234.50"},
        {"CTXT(DATE)", [&] { return call(OP("CTXT"), {DT(e, 1988, 12, 5)}); }, "12/05/88"},
        {"CTXT(TIME)", [&] { return call(OP("CTXT"), {TM(e, 9 * 3600 + 5 * 60)}); }, " 9:05:00"},
    });
    std::strcpy(e.current.date_template, "WWW+, MMM+ DD, YYYY CC");
    EXPECT_EQ(text_of(e, call(OP("CTXT"), {DT(e, 1988, 12, 5)})), "Monday, December 05, 1988 AD");
}

TEST_F(Fn, CtxtOfAnUntypedValueIsFatal) {
    try {
        call(OP("CTXT"), {e.constants.true_value});
        FAIL() << "expected the program to end";
    } catch (const run::program_end& end) {
        EXPECT_EQ(end.exit_code, 1);
    }
}

TEST_F(Fn, TextLongerThanTheAreaIsFatal) {
    // In the reference application's 4000-byte area the longest text of
    // SFIL does not fit: the program ends rather than writing past the area.
    run::engine_init_for_tests(e);
    e.m.sub_run_depth = 1;
    try {
        call(OP("SFIL"), {T(e, "x"), I(e, 4100)});
        FAIL() << "expected the program to end";
    } catch (const run::program_end& end) {
        EXPECT_EQ(end.exit_code, 1);
    }
}

TEST_F(Fn, HostFunctionsAnswerNull) {
    for (const char* name : {"DRIVE", "PATH"}) {
        shape s = shape_of(e, call(OP(name), {}));
        EXPECT_EQ(s.type, TEXT) << name;
        EXPECT_TRUE(s.null) << name;
    }
    for (vref arg : {T(e, "/etc/passwd"), T(e, "C:"), I(e, 3), NUL(e, TEXT)}) {
        shape f = shape_of(e, call(OP("FILE"), {arg}));
        EXPECT_EQ(f.type, TEXT);
        EXPECT_TRUE(f.null);
    }
    shape d = shape_of(e, call(OP("DISKSP"), {T(e, "C")}));
    EXPECT_EQ(d.type, INTEGER);
    EXPECT_TRUE(d.null);
}

TEST_F(Fn, ArgumentsAreReleasedBeforeTheResult) {
    // A chain of calls reuses the same bytes: the result lands where the
    // first argument was.
    values::temp_position before = values::temp_now(e);
    vref a = T(e, "hello"), b = I(e, 2), c = I(e, 3), d = T(e, "abcdef"), e5 = I(e, 4);
    vref r = call(OP("SMOVE"), {a, b, c, d, e5});
    EXPECT_EQ(r, a);
    EXPECT_EQ(e.temp.mark_count, before.mark_count + 1);
    r = call(OP("SLEN"), {r});
    EXPECT_EQ(r, a);
    EXPECT_EQ(as_int(e, r), 6);
}

TEST_F(Fn, WrongArgumentCountIsRefused) {
    uint32_t a[2] = {e.constants.zero_of[INTEGER], e.constants.zero_of[INTEGER]};
    e.errors.error_code = 0;
    EXPECT_THROW(functions::call_function(e, OP("ABS"), a, 2), run::run_abort);
    EXPECT_EQ(e.errors.error_code, 2179);
    EXPECT_THROW(functions::call_function(e, 0x47, a, 2), run::run_abort);  // not a function
}

}  // namespace
}  // namespace fntest
