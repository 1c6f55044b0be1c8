// Screen pictures: the code page 437 table, the text dump, ANSI, HTML and
// PNG.
#include "console_fixture.h"
#include "platform/cp437.h"
#include "platform/dump.h"

namespace console_test {
namespace {

using dump_test = console_fixture;

// Takes each code to its character and back. As every code from 1 to 255 must return as itself, no
// two of them can share a character. Code 0 is left out.
TEST_F(dump_test, EveryCodeHasItsOwnGlyph) {
    for (int c = 1; c < 256; ++c) {
        const char32_t u = platform::CP437_UNICODE[c];
        EXPECT_EQ(platform::cp437_from_unicode(u), c) << std::hex << c;
        const platform::utf8_glyph& g = platform::CP437_UTF8[size_t(c)];
        char32_t back = 0;
        // The return value is checked too, so stored bytes beyond or short of the one character
        // fail.
        EXPECT_EQ(platform::utf8_decode(g.bytes, g.length, back), g.length) << c;
        EXPECT_EQ(back, u) << c;
    }
    EXPECT_EQ(platform::cp437_from_unicode(U'€'), -1);
}

TEST_F(dump_test, TheTextDumpMapsCodePage437AndStripsTrailingBlanks) {
    struct glyph_case {
        uint8_t code;
        const char* utf8;
    };
    const glyph_case cases[] = {
        {0x01, "☺"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"}, {0x80, "Ç"},
        {0x9E, "₧"}, {0xB3, "│"}, {0xC9, "╔"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"},
        {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00a0"},
    };
    for (const glyph_case& t : cases) {
        SetUp();
        // The brackets keep 0xFF, a no-break space, off the end of the row, where blanks are
        // stripped.
        const char line[3] = {'<', char(t.code), '>'};
        console::write_chars(e, 3, line);
        EXPECT_EQ(row(0), std::string("<") + t.utf8 + ">") << int(t.code);
    }
    SetUp();
    const char zeros[4] = {'a', 0, 'b', 0};
    console::write_chars(e, 4, zeros);  // 0 is a blank, trailing ones go
    // Trailing blanks go whatever their attribute, as the text dump carries no colour.
    s.text_attr = 0x70;
    console::write_text(e, "   ");
    const std::string dump = console::screen_text(e);
    EXPECT_EQ(dump.substr(0, 4), "a b\n");
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
}

TEST_F(dump_test, AnsiCarriesTheColoursAndKeepsColouredBlanks) {
    s.text_attr = 0x1E;
    console::write_text(e, "hi");
    s.text_attr = 0x07;
    console::write_text(e, "x");
    s.text_attr = 0x40;
    console::write_text(e, "  ");
    s.text_attr = 0x8F;
    console::set_cursor(e, 1, 0);
    console::write_text(e, "!");
    const std::string ansi = platform::dump_ansi(s.cells);
    const std::string first = ansi.substr(0, ansi.find('\n'));
    // 0x1E is foreground 14 on background 1: bright yellow 93 on blue 44. 0x07 needs only the
    // reset, and the blanks in 0x40 stay because their red background shows.
    EXPECT_EQ(first, "\x1b[0;93;44mhi\x1b[0mx\x1b[0;30;41m  \x1b[0m");
    const size_t second = ansi.find('\n') + 1;
    // In 0x8F the top bit is blink, written as 5, which leaves white 97 on black 40.
    EXPECT_EQ(ansi.substr(second, ansi.find('\n', second) - second), "\x1b[0;97;40;5m!\x1b[0m");
    EXPECT_EQ(std::count(ansi.begin(), ansi.end(), '\n'), 25);
}

TEST_F(dump_test, HtmlIsAColouredBlockWithEscapedText) {
    s.text_attr = 0x4E;
    console::write_text(e, "<&>");
    const std::string html = platform::dump_html(s.cells);
    EXPECT_NE(html.find("<span style=\"color:#ffff55;background:#aa0000\">&lt;&amp;&gt;</span>"), std::string::npos);
    EXPECT_EQ(html.find("<&>"), std::string::npos);
    // 25 rows of 80 cells each.
    const size_t start = html.find("<pre"), end = html.find("</pre>");
    // Has to end the test here, since npos would take the iterators below out of the string.
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(std::count(html.begin() + long(start), html.begin() + long(end), '\n'), 25);
}

TEST_F(dump_test, PngIsA640By400Picture) {
    console::write_text(e, "picture");
    std::string png, error;
    if (!platform::dump_png(s.cells, png, error)) GTEST_SKIP() << error;
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // PNG numbers are big-endian. The cast to uint8_t comes first because a signed char would
    // spread its sign bit over the higher bytes.
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    // Width and height follow the 8-byte signature and the first chunk's 4-byte length and 4-byte
    // type, hence offsets 16 and 20. 80 columns of 8 pixels give 640, 25 rows of 16 give 400.
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 400u);
}

TEST_F(dump_test, FormatsAreNamed) {
    platform::dump_format f;
    EXPECT_TRUE(platform::parse_dump_format("html", f));
    EXPECT_EQ(f, platform::dump_format::html);
    EXPECT_FALSE(platform::parse_dump_format("HTML", f));
    EXPECT_FALSE(platform::parse_dump_format("jpeg", f));
    console::console_options options;
    options.screen_format = "gif";
    std::string error;
    // An unknown format is refused when the console opens, and the message repeats the name.
    EXPECT_FALSE(console::open_console(e, options, error));
    EXPECT_NE(error.find("gif"), std::string::npos);
}

}  // namespace
}  // namespace console_test
