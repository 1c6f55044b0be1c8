// Text functions, the text form of values, and the absent host functions.
#include <cstring>

#include "fn_helpers.h"

namespace fntest {
namespace {

using values::INTEGER;
using values::TEXT;

// A text result, with null spelled out so that it differs from any text.
std::string text_of(vref v) {
    if (values::type_of(v) != TEXT) return "<type " + std::to_string(values::type_of(v)) + ">";
    if (values::is_null(v)) return "<null>";
    return as_text(v);
}

struct text_case {
    const char* what;
    std::function<vref()> call;
    std::string expect;
};
void expect_texts(std::initializer_list<text_case> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(c.call()), c.expect) << c.what;
        values::temp_reset();
    }
}

TEST_F(Fn, LengthTrimAndCodes) {
    expect_rows({
        {"SLEN(ab  )", [] { return call(OP("SLEN"), {T("ab  ")}); }, INTEGER, false, 2},
        {"SLEN(null)", [] { return call(OP("SLEN"), {NUL(TEXT)}); }, INTEGER, false, 0},
        {"SLEN(NOTE)", [] { return call(OP("SLEN"), {NT(" x ")}); }, INTEGER, false, 2},
        {"ICHAR(A)", [] { return call(OP("ICHAR"), {T("AB")}); }, INTEGER, false, 65},
        {"ICHAR(0xE9)", [] { return call(OP("ICHAR"), {T("\xE9")}); }, INTEGER, false, 233},
        {"ICHAR(null)", [] { return call(OP("ICHAR"), {NUL(TEXT)}); }, INTEGER, false, 255},
    });
    expect_texts({
        {"STRIM", [] { return call(OP("STRIM"), {T("  ab ")}); }, "  ab"},
        {"STRIM(blanks)", [] { return call(OP("STRIM"), {T("   ")}); }, "<null>"},
        {"STRIM(null)", [] { return call(OP("STRIM"), {NUL(values::NOTE)}); }, "<null>"},
        {"CHAR(65)", [] { return call(OP("CHAR"), {I(65)}); }, "A"},
        {"CHAR(321)", [] { return call(OP("CHAR"), {I(321)}); }, "A"},
        {"CHAR(-191)", [] { return call(OP("CHAR"), {I(-191)}); }, "A"},
        {"CHAR(null)", [] { return call(OP("CHAR"), {NUL(INTEGER)}); }, "<null>"},
    });
    EXPECT_TRUE(type_error(OP("SLEN"), {I(1)}));
    EXPECT_TRUE(type_error(OP("ICHAR"), {I(65)}));
    EXPECT_TRUE(type_error(OP("CHAR"), {T("A")}));
    EXPECT_TRUE(type_error(OP("CHAR"), {D(65)}));
    EXPECT_TRUE(type_error(OP("STRIM"), {DT(2000, 1, 1)}));
}

TEST_F(Fn, CaseMapping) {
    expect_texts({
        {"LUC(abc + e acute)", [] { return call(OP("LUC"), {T("abc\x82")}); }, "ABCE"},
        {"ULC(0x90)", [] { return call(OP("ULC"), {T("\x90")}); }, "\x90"},
        {"ULC(0xFF)", [] { return call(OP("ULC"), {T("A\xFF" "B")}); }, "a b"},
        {"ULC(MIXED 9)", [] { return call(OP("ULC"), {T("MiXeD 9")}); }, "mixed 9"},
        {"LUC(u umlaut, n tilde)", [] { return call(OP("LUC"), {T("\x81\xA4\xA0")}); }, "\x9A\xA5\x41"},
        {"ULC(U umlaut, N tilde)", [] { return call(OP("ULC"), {T("\x9A\xA5\x85")}); }, "\x81\xA4\x83"},
        {"LUC(0xA6)", [] { return call(OP("LUC"), {T("\xA6\x80")}); }, "\xA6\x80"},
        {"ICAP2", [] { return call(OP("ICAP2"), {T("hello WORLD")}); }, "Hello World"},
        {"ICAP1", [] { return call(OP("ICAP1"), {T("hello WORLD")}); }, "Hello world"},
        {"ICAP1(lead blanks)", [] { return call(OP("ICAP1"), {T("  hello  wORLD")}); }, "  Hello  world"},
        {"ICAP2(after 0xFF)", [] { return call(OP("ICAP2"), {T("a\xFF" "bc")}); }, "A bc"},
        {"LUC(null)", [] { return call(OP("LUC"), {NUL(TEXT)}); }, "<null>"},
        {"ULC(NOTE)", [] { return call(OP("ULC"), {NT("AB")}); }, "ab"},
    });
    EXPECT_TRUE(type_error(OP("ICAP2"), {I(1)}));
}

TEST_F(Fn, FillGetAndLocate) {
    expect_texts({
        {"SFIL(xyz,3)", [] { return call(OP("SFIL"), {T("xyz"), I(3)}); }, "xxx"},
        {"SFIL(x,0)", [] { return call(OP("SFIL"), {T("x"), I(0)}); }, "<null>"},
        {"SFIL(null,3)", [] { return call(OP("SFIL"), {NUL(TEXT), I(3)}); }, "<null>"},
        {"SFIL(x,null)", [] { return call(OP("SFIL"), {T("x"), NUL(INTEGER)}); }, "<null>"},
        {"SGET(abcdef,3,2)", [] { return call(OP("SGET"), {T("abcdef"), I(3), I(2)}); }, "bcd"},
        {"SGET(abcdef,10,5)", [] { return call(OP("SGET"), {T("abcdef"), I(10), I(5)}); }, "ef"},
        {"SGET(abcdef,1,7)", [] { return call(OP("SGET"), {T("abcdef"), I(1), I(7)}); }, "<null>"},
        {"SGET(abcdef,1,0)", [] { return call(OP("SGET"), {T("abcdef"), I(1), I(0)}); }, "<null>"},
        {"SGET(abcdef,0,1)", [] { return call(OP("SGET"), {T("abcdef"), I(0), I(1)}); }, "<null>"},
        // A count of 32768 or more means "to the end", not its low 15 bits.
        {"SGET(abcdef,32768,2)", [] { return call(OP("SGET"), {T("abcdef"), I(32768), I(2)}); }, "bcdef"},
        {"SGET(null,1,1)", [] { return call(OP("SGET"), {NUL(TEXT), I(1), I(1)}); }, "<null>"},
    });
    vref big = call(OP("SFIL"), {T("x"), I(5000)});
    EXPECT_EQ(as_text(big), std::string(4100, 'x'));

    auto SLOC = OP("SLOC");
    expect_rows({
        {"SLOC(abcdef,cd)", [=] { return call(SLOC, {T("abcdef"), T("cd")}); }, INTEGER, false, 3},
        {"SLOC(abcdef,x)", [=] { return call(SLOC, {T("abcdef"), T("x")}); }, INTEGER, false, 0},
        {"SLOC(abcdef,cd  )", [=] { return call(SLOC, {T("abcdef"), T("cd  ")}); }, INTEGER, false, 3},
        {"SLOC(ab cd,3 blanks)", [=] { return call(SLOC, {T("ab cd"), T("   ")}); }, INTEGER, false, 3},
        {"SLOC(abc,abcd)", [=] { return call(SLOC, {T("abc"), T("abcd")}); }, INTEGER, false, 0},
        {"SLOC(trailing,  )", [=] { return call(SLOC, {T("ab  "), T(" ")}); }, INTEGER, false, 0},
        {"SLOC(ends at code 0)", [=] { return call(SLOC, {T(std::string("ab\0cd", 5)), T("cd")}); }, INTEGER,
         false, 0},
        {"SLOC(null,null)", [=] { return call(SLOC, {NUL(TEXT), NUL(TEXT)}); }, INTEGER, false, 1},
        {"SLOC(null,a)", [=] { return call(SLOC, {NUL(TEXT), T("a")}); }, INTEGER, false, 0},
        {"SLOC(a,null)", [=] { return call(SLOC, {T("a"), NUL(TEXT)}); }, INTEGER, false, 0},
        {"SLOC(NOTE,TEXT)", [=] { return call(SLOC, {NT("xxab"), T("ab")}); }, INTEGER, false, 3},
    });
    // Only the first 4100 characters are searched.
    std::string hay(4100, 'a');
    EXPECT_EQ(as_int(call(SLOC, {T(hay + "b"), T("b")})), 0);
    EXPECT_EQ(as_int(call(SLOC, {T(hay.substr(1) + "b"), T("b")})), 4100);

    EXPECT_TRUE(type_error(OP("SFIL"), {T("x"), D(3)}));
    EXPECT_TRUE(type_error(OP("SGET"), {T("x"), I(1), T("1")}));
    EXPECT_TRUE(type_error(SLOC, {T("x"), I(1)}));
}

TEST_F(Fn, OverwriteAndMove) {
    expect_texts({
        {"SPUT(abc,XY,5)", [] { return call(OP("SPUT"), {T("abc"), T("XY"), I(5)}); }, "abc XY"},
        {"SPUT(abcdef,XY,2)", [] { return call(OP("SPUT"), {T("abcdef"), T("XY"), I(2)}); }, "aXYdef"},
        {"SPUT(abc,XY,3)", [] { return call(OP("SPUT"), {T("abc"), T("XY"), I(3)}); }, "abXY"},
        {"SPUT(abc,XY,0)", [] { return call(OP("SPUT"), {T("abc"), T("XY"), I(0)}); }, "<null>"},
        {"SPUT(abc,null,1)", [] { return call(OP("SPUT"), {T("abc"), NUL(TEXT), I(1)}); }, "abc"},
        {"SPUT(NOTE,null,1)", [] { return call(OP("SPUT"), {NT("abc"), NUL(TEXT), I(1)}); }, "abc"},
        {"SPUT(null,XY,3)", [] { return call(OP("SPUT"), {NUL(TEXT), T("XY"), I(3)}); }, "  XY"},
        {"SPUT(abc,XY,null)", [] { return call(OP("SPUT"), {T("abc"), T("XY"), NUL(INTEGER)}); }, "<null>"},
        {"SMOVE(hello,2,3,abcdef,4)",
         [] { return call(OP("SMOVE"), {T("hello"), I(2), I(3), T("abcdef"), I(4)}); }, "abcell"},
        {"SMOVE(hello,4,9,ab,5)", [] { return call(OP("SMOVE"), {T("hello"), I(4), I(9), T("ab"), I(5)}); },
         "ab  lo"},
        {"SMOVE(hello,2,3,null,1)", [] { return call(OP("SMOVE"), {T("hello"), I(2), I(3), NUL(TEXT), I(1)}); },
         "ell"},
        {"SMOVE(null,..,D,..)", [] { return call(OP("SMOVE"), {NUL(TEXT), I(2), I(3), T("xyz"), I(1)}); }, "xyz"},
        {"SMOVE(..,E null)", [] { return call(OP("SMOVE"), {T("hello"), I(2), I(3), T("xyz"), NUL(INTEGER)}); },
         "hello"},
        {"SMOVE(..,B null)", [] { return call(OP("SMOVE"), {T("hello"), NUL(INTEGER), I(3), T("xyz"), I(1)}); },
         "<null>"},
        {"SMOVE(B > len)", [] { return call(OP("SMOVE"), {T("hello"), I(6), I(3), T("xyz"), I(1)}); }, "<null>"},
        {"SMOVE(E < 1)", [] { return call(OP("SMOVE"), {T("hello"), I(1), I(3), T("xyz"), I(0)}); }, "<null>"},
        {"SMOVE(C < 1)", [] { return call(OP("SMOVE"), {T("hello"), I(1), I(0), T("xyz"), I(1)}); }, "<null>"},
    });
    // Positions are capped at 4100 and the result at 4100 characters; a
    // position of 65536 or more is far, not its low 16 bits (which would be 0).
    vref r = call(OP("SPUT"), {T("ab"), T("XYZ"), I(5000)});
    std::string s = as_text(r);
    EXPECT_EQ(s.size(), 4100u);
    EXPECT_EQ(s.substr(0, 2), "ab");
    EXPECT_EQ(s.back(), 'X');
    r = call(OP("SMOVE"), {T("hello"), I(1), I(5), T("ab"), I(65536)});
    s = as_text(r);
    EXPECT_EQ(s.size(), 4100u);
    EXPECT_EQ(s.back(), 'h');
    EXPECT_EQ(s.substr(0, 3), "ab ");
    // A target longer than 4100 keeps its length.
    std::string long_target(5000, 't');
    s = as_text(call(OP("SPUT"), {T(long_target), T("XY"), I(2)}));
    EXPECT_EQ(s.size(), 5000u);
    EXPECT_EQ(s.substr(0, 4), "tXYt");

    EXPECT_TRUE(type_error(OP("SPUT"), {T("a"), I(1), I(1)}));
    EXPECT_TRUE(type_error(OP("SMOVE"), {T("a"), I(1), I(1), I(1), I(1)}));
    EXPECT_TRUE(type_error(OP("SMOVE"), {T("a"), I(1), D(1), T("b"), I(1)}));
}

TEST_F(Fn, Justification) {
    expect_texts({
        {"CTR(ab,6)", [] { return call(OP("CTR"), {T("ab"), I(6)}); }, "  ab  "},
        {"CTR(abc,6)", [] { return call(OP("CTR"), {T("abc"), I(6)}); }, "  abc "},
        {"CTR(  abc ,7)", [] { return call(OP("CTR"), {T("  abc "), I(7)}); }, "  abc  "},
        {"RJS(ab,5)", [] { return call(OP("RJS"), {T("ab"), I(5)}); }, "   ab"},
        {"RJS( ab ,5)", [] { return call(OP("RJS"), {T(" ab "), I(5)}); }, "   ab"},
        {"LJS(  ab,4)", [] { return call(OP("LJS"), {T("  ab"), I(4)}); }, "ab  "},
        {"LJS(abcdef,3)", [] { return call(OP("LJS"), {T("abcdef"), I(3)}); }, "abc"},
        {"RJS(abcdef,3)", [] { return call(OP("RJS"), {T("abcdef"), I(3)}); }, "abc"},
        {"LJS(null,3)", [] { return call(OP("LJS"), {NUL(TEXT), I(3)}); }, "   "},
        {"CTR(ab,0)", [] { return call(OP("CTR"), {T("ab"), I(0)}); }, "<null>"},
        {"CTR(ab,null)", [] { return call(OP("CTR"), {T("ab"), NUL(INTEGER)}); }, "<null>"},
    });
    // Widths are capped at 4100, also from 65536 up.
    EXPECT_EQ(as_text(call(OP("RJS"), {T("z"), I(65536)})).size(), 4100u);
    EXPECT_EQ(as_text(call(OP("LJS"), {T("z"), I(9999)})), "z" + std::string(4099, ' '));
    EXPECT_TRUE(type_error(OP("CTR"), {I(1), I(6)}));
    EXPECT_TRUE(type_error(OP("RJS"), {T("a"), T("6")}));
}

TEST_F(Fn, TextFormOfValues) {
    vref t = T("abc ");
    EXPECT_EQ(call(OP("CTXT"), {t}), t);  // the very same value
    // ... and it stays allocated: the next value is built above it.
    vref after = I(1);
    EXPECT_GT(after, t + 4);
    EXPECT_EQ(as_text(t), "abc ");
    expect_texts({
        {"CTXT(NOTE)", [] { return call(OP("CTXT"), {NT("abc")}); }, "<null>"},
        {"CTXT(null INTEGER)", [] { return call(OP("CTXT"), {NUL(INTEGER)}); }, "<null>"},
        {"CTXT(-42)", [] { return call(OP("CTXT"), {I(-42)}); }, "-42"},
        {"CTXT(999999999)", [] { return call(OP("CTXT"), {I(999999999)}); }, "999999999"},
        {"CTXT(DOUBLE 2.5)", [] { return call(OP("CTXT"), {D(2.5)}); }, "2.5"},
        {"CTXT(REAL 5)", [] { return call(OP("CTXT"), {R(5)}); }, "5."},
        {"CTXT(CURRENCY)", [] { return call(OP("CTXT"), {CUR(1234.5)}); }, "$1,234.50"},
        {"CTXT(DATE)", [] { return call(OP("CTXT"), {DT(1988, 12, 5)}); }, "12/05/88"},
        {"CTXT(TIME)", [] { return call(OP("CTXT"), {TM(9 * 3600 + 5 * 60)}); }, " 9:05:00"},
    });
    std::strcpy(settings::current.date_template, "WWW+, MMM+ DD, YYYY CC");
    EXPECT_EQ(text_of(call(OP("CTXT"), {DT(1988, 12, 5)})), "Monday, December 05, 1988 AD");
}

TEST_F(Fn, CtxtOfAnUntypedValueIsFatal) {
    try {
        call(OP("CTXT"), {values::constants.true_value});
        FAIL() << "expected the program to end";
    } catch (const run::program_end& e) {
        EXPECT_EQ(e.exit_code, 1);
    }
}

TEST_F(Fn, TextLongerThanTheAreaIsFatal) {
    // In the reference application's 4000-byte area the longest text of
    // SFIL does not fit: the program ends rather than writing past the area.
    run::engine_init_for_tests();
    machine::m.sub_run_depth = 1;
    try {
        call(OP("SFIL"), {T("x"), I(4100)});
        FAIL() << "expected the program to end";
    } catch (const run::program_end& e) {
        EXPECT_EQ(e.exit_code, 1);
    }
}

TEST_F(Fn, HostFunctionsAnswerNull) {
    for (const char* name : {"DRIVE", "PATH"}) {
        shape s = shape_of(call(OP(name), {}));
        EXPECT_EQ(s.type, TEXT) << name;
        EXPECT_TRUE(s.null) << name;
    }
    for (vref arg : {T("/etc/passwd"), T("C:"), I(3), NUL(TEXT)}) {
        shape f = shape_of(call(OP("FILE"), {arg}));
        EXPECT_EQ(f.type, TEXT);
        EXPECT_TRUE(f.null);
    }
    shape d = shape_of(call(OP("DISKSP"), {T("C")}));
    EXPECT_EQ(d.type, INTEGER);
    EXPECT_TRUE(d.null);
}

TEST_F(Fn, ArgumentsAreReleasedBeforeTheResult) {
    // A chain of calls reuses the same bytes: the result lands where the
    // first argument was.
    values::temp_position before = values::temp_now();
    vref a = T("hello"), b = I(2), c = I(3), d = T("abcdef"), e = I(4);
    vref r = call(OP("SMOVE"), {a, b, c, d, e});
    EXPECT_EQ(r, a);
    EXPECT_EQ(values::temp.mark_count, before.mark_count + 1);
    r = call(OP("SLEN"), {r});
    EXPECT_EQ(r, a);
    EXPECT_EQ(as_int(r), 6);
}

TEST_F(Fn, WrongArgumentCountIsRefused) {
    uint32_t a[2] = {values::constants.zero_of[INTEGER], values::constants.zero_of[INTEGER]};
    run::error_code = 0;
    EXPECT_THROW(functions::call_function(OP("ABS"), a, 2), run::run_abort);
    EXPECT_EQ(run::error_code, 2179);
    EXPECT_THROW(functions::call_function(0x47, a, 2), run::run_abort);  // not a function
}

}  // namespace
}  // namespace fntest
