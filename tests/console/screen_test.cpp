// The character writer, wrap and scroll, clearing the screen and rows, the
// logical against the hardware cursor, and the transcript.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "console_fixture.h"
#include "platform/screen_device.h"

namespace console_test {
namespace {

using screen_test = console_fixture;

// Filling row 3 to column 79 wraps the logical cursor to (4, 0), but the hardware cursor stays at
// (3, 0), where set_cursor put it. Only set_cursor and new_line bring the two together here.
TEST_F(screen_test, WritingMovesOnlyTheLogicalCursorAndWrapsAtTheLastColumn) {
    console::set_cursor(e, 3, 0);
    const std::string line(80, 'x');
    console::write_chars(e, 80, line.c_str());
    cursor_is(4, 0);
    hardware_cursor_is(3, 0);
    EXPECT_EQ(row(3), line);
    console::write_text(e, "ab");
    EXPECT_EQ(row(4), "ab");
    cursor_is(4, 2);
    hardware_cursor_is(3, 0);
    console::new_line(e);
    cursor_is(5, 0);
    hardware_cursor_is(5, 0);
}

TEST_F(screen_test, ControlCharactersAreGlyphsNotMovements) {
    // Seven bytes take seven cells: CR, LF, BS, TAB and BEL each show as a glyph and advance one
    // column, so the cursor ends at column 7.
    console::write_text(e, "a\r\n\b\t\ab");
    EXPECT_EQ(row(0), "a♪◙◘○•b");
    cursor_is(0, 7);
    // A count of zero or below writes nothing, whatever the text holds.
    console::write_chars(e, 0, "zz");
    console::write_chars(e, -3, "zz");
    cursor_is(0, 7);
}

TEST_F(screen_test, WritingTheBottomRightCellScrollsWithTheCurrentAttribute) {
    console::write_text(e, "top");
    console::set_cursor(e, 1, 0);
    console::write_text(e, "second");
    // Changed after both texts are written, so that only Z and the row blanked by the scroll can
    // carry 0x1E.
    s.text_attr = 0x1E;
    console::set_cursor(e, 24, 79);
    // The wrap from column 79 would lead to row 25, so the screen scrolls once instead: "top" is
    // lost, "second" moves from row 1 to 0 and Z from 24 to 23.
    console::put_char(e, 'Z');
    cursor_is(24, 0);
    EXPECT_EQ(row(0), "second");
    // row() drops trailing blanks but keeps leading ones, hence the 79 spaces here and the empty
    // string for row 24.
    EXPECT_EQ(row(23), std::string(79, ' ') + "Z");
    EXPECT_EQ(row(24), "");
    // A cell holds the attribute in its high byte and the character in its low one: 0x1E20 is a
    // space in attribute 0x1E.
    for (int c = 0; c < 80; ++c) ASSERT_EQ(cell(24, c), 0x1E20) << c;
    // new_line on the bottom row scrolls as well and stays there.
    console::new_line(e);
    cursor_is(24, 0);
    EXPECT_EQ(row(22), std::string(79, ' ') + "Z");
}

TEST_F(screen_test, SnowSafeModeScrollsAndClearsTheFixedWindow) {
    s.snow_safe = 1;
    console::write_text(e, "gone");
    console::set_cursor(e, 24, 0);
    console::write_text(e, "last");
    console::new_line(e);
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(23), "last");
    s.text_attr = 0x70;
    console::clear_screen(e);
    for (int i = 0; i < 80 * 25; ++i) ASSERT_EQ(s.cells[i], 0x7020) << i;
}

// After "abc" the logical cursor is at column 9 + 3 = 12 and clear_screen keeps it there, homing
// only the hardware cursor; the instruction homes both.
TEST_F(screen_test, ClearScreenLeavesTheLogicalCursorAndTheInstructionHomesIt) {
    console::set_cursor(e, 7, 9);
    console::write_text(e, "abc");
    console::clear_screen(e);
    cursor_is(7, 12);
    hardware_cursor_is(0, 0);
    EXPECT_EQ(row(7), "");
    console::set_cursor(e, 7, 9);
    console::clear_screen_instruction(e);
    cursor_is(0, 0);
    hardware_cursor_is(0, 0);
}

TEST_F(screen_test, ClearRowsSelectsItsBandAndRefusesRowsOffTheScreen) {
    struct band_case {
        uint8_t selector;
        int top, bottom;  // operand rows counted from 1 (0 when absent)
        int first_cleared, last_cleared;  // -1: nothing cleared
        uint16_t error;
    };
    // Operands count from 1, results from 0: {2, 3, 5} clears rows 2 to 4. A row of 0 or 26 gives
    // error 561, while a reversed band such as 6..2 clears nothing without an error.
    const band_case cases[] = {
        {0, 0, 0, 0, 24, 0},  {1, 10, 0, 9, 24, 0},   {1, 1, 0, 0, 24, 0},     {1, 0, 0, -1, -1, 561},
        {1, 26, 0, -1, -1, 561}, {2, 3, 5, 2, 4, 0},  {2, 25, 25, 24, 24, 0},  {2, 3, 26, -1, -1, 561},
        {2, 0, 5, -1, -1, 561}, {2, 6, 2, -1, -1, 0},
    };
    for (const band_case& t : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << int(t.selector) << " rows " << t.top << ".." << t.bottom);
        // Cases expecting error 0 follow ones that end with 561, so each begins with a new SetUp.
        SetUp();
        for (int r = 0; r < 25; ++r) {
            console::set_cursor(e, r, 0);
            console::write_text(e, "row");
        }
        console::set_cursor(e, 12, 40);
        if (t.selector >= 1) push(integer(t.top));
        if (t.selector == 2) push(integer(t.bottom));
        console::clear_rows_instruction(e, t.selector);
        clear_stack();
        for (int r = 0; r < 25; ++r) {
            // With both bounds at -1 no row satisfies the test, so every row must still read
            // "row".
            const bool cleared = r >= t.first_cleared && r <= t.last_cleared;
            EXPECT_EQ(row(r), cleared ? "" : "row") << "row " << r;
        }
        EXPECT_EQ(e.errors.error_code, t.error);
        // Only selector 0 homes the cursor; the other bands, refused ones included, leave it at
        // (12, 40).
        if (t.selector == 0) cursor_is(0, 0);
        else cursor_is(12, 40);
    }
}

TEST_F(screen_test, ScrollWindowClipsToTheScreen) {
    for (int r = 0; r < 25; ++r) {
        console::set_cursor(e, r, 0);
        console::put_char(e, char('A' + r));
    }
    console::scroll_window_up(e, 0, 2, 79, 4, 1);  // rows 3, 4 move up, row 4 blank
    EXPECT_EQ(row(2), "D");
    EXPECT_EQ(row(3), "E");
    EXPECT_EQ(row(4), "");
    EXPECT_EQ(row(5), "F");
    // A line count of 0 blanks the whole window, here after its columns are clipped to 0..79 and
    // its bottom to row 24.
    console::scroll_window_up(e, -5, 20, 500, 900, 0);  // blanks 20..24 only
    EXPECT_EQ(row(19), "T");
    for (int r = 20; r < 25; ++r) EXPECT_EQ(row(r), "");
    // The top lies below the bottom, so even the blanking count of 0 touches no row.
    console::scroll_window_up(e, 0, 10, 79, 5, 0);  // an empty window: nothing
    EXPECT_EQ(row(10), "K");
}

TEST_F(screen_test, CursorsOutsideTheScreenWriteNothing) {
    console::set_cursor(e, 30, 100);
    console::write_text(e, "abc");
    console::set_cursor(e, -2, -2);
    console::write_text(e, "abc");
    EXPECT_EQ(console::screen_text(e), std::string(25, '\n'));
}

TEST_F(screen_test, MessagesFollowTheErrorMessageSetting) {
    console::message_text(e, "shown");
    e.current.error_messages_on = 0;
    // With messages off the new line is suppressed too, so the cursor stays just behind "shown".
    console::message_new_line(e);
    console::message_text(e, "hidden");
    EXPECT_EQ(row(0), "shown");
    cursor_is(0, 5);
}

TEST_F(screen_test, TranscriptHoldsEveryRowThatScrolledOffThenTheFinalScreen) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() / ("revive_transcript_" + std::to_string(getpid()));
    console::console_options options;
    options.transcript = path.string();
    options.have_screen = true;
    options.screen_file = (fs::temp_directory_path() / ("revive_screen_" + std::to_string(getpid()))).string();
    std::string error;
    ASSERT_TRUE(console::open_console(e, options, error)) << error;
    for (int i = 0; i < 27; ++i) {
        console::write_text(e, ("line " + std::to_string(i)).c_str());
        console::new_line(e);
    }
    // This adds the rows still on the screen to the transcript, which is read while the console is
    // still open.
    console::write_final_screen(e);
    std::ifstream f(path);
    const std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string want = "line 0\nline 1\nline 2\n";
    for (int i = 3; i < 27; ++i) want += "line " + std::to_string(i) + "\n";
    want += "\n";
    EXPECT_EQ(got, want);
    fs::remove(path);
    fs::remove(options.screen_file);
}

TEST_F(screen_test, BellIsCountedHeadless) {
    const uint32_t before = console::bell_count(e);
    console::bell(e);
    EXPECT_EQ(console::bell_count(e), before + 1);
    // Unlike a BEL character passed to write_text, the bell leaves no glyph: all 25 rows stay
    // blank.
    EXPECT_EQ(console::screen_text(e), std::string(25, '\n'));
}

}  // namespace
}  // namespace console_test
