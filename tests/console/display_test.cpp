// The display instruction, colour names, and the interrupt and quit prompts.
#include "console_fixture.h"
#include "core/memory.h"

namespace console_test {
namespace {

using display_test = console_fixture;

// Runs one instruction, then empties the operand stack and the temporary area, so operands must be
// made anew for each call. In these tests selector 1 takes a value alone, 2 a value and a position
// list, and 3 a value, a row and a column; adding 0x10 puts a colour name on top of the stack.
void display(engine& e, uint8_t selector) {
    console::display_instruction(e, selector);
    e.m.sp = e.m.run_base_sp;
    values::temp_reset(e);
}

// A value list of two references, built in the temporary area.
values::vref position_list(engine& e, values::vref a, values::vref b, uint16_t count = 2) {
    // A 2-byte count, then two 4-byte references at offsets 2 and 6, 10 bytes in all. Only the
    // stored number follows count: with 3, the list still holds two references.
    uint8_t data[10];
    machine::put16(data, count);
    machine::put32(data + 2, a);
    machine::put32(data + 6, b);
    return values::make_value(e, values::VALUE_LIST, sizeof data, data);
}

TEST_F(display_test, AValueWithoutPositionGoesToTheCursorAndEndsTheLine) {
    console::set_cursor(e, 2, 3);
    push(integer(42));
    display(e, 1);
    EXPECT_EQ(row(2), "   42");
    cursor_is(3, 0);
    hardware_cursor_is(3, 0);
}

TEST_F(display_test, APositionedValueLeavesBothCursorsWhereTheyWere) {
    console::set_cursor(e, 1, 0);
    push(text("here"));
    // Positions count from 1, cells and dump rows from 0: row 5, column 10 is dump row 4 after
    // nine blanks.
    push(integer(5));
    push(integer(10));
    display(e, 3);
    EXPECT_EQ(row(4), std::string(9, ' ') + "here");
    cursor_is(1, 0);
    hardware_cursor_is(1, 0);
    push(text("next"));
    display(e, 1);
    EXPECT_EQ(row(1), "next");

    // The same through a two-element list.
    push(text("listed"));
    // The last screen row, 25, is dump row 24. The cursor check below expects row 2 because "next"
    // ended its line on row 1, and the positioned value then left the cursor alone.
    push(position_list(e, integer(25), integer(70)));
    display(e, 2);
    EXPECT_EQ(row(24), std::string(69, ' ') + "listed");
    cursor_is(2, 0);
}

TEST_F(display_test, PositionsOffTheScreenShowNothingAndLeaveAnError) {
    struct position_case {
        int32_t row, col;
        uint16_t error;
    };
    // 561 reports the row and 562 the column; 0,0 gives 561, so a bad row is reported first.
    // -2147483647 - 1 is the smallest int32_t, where subtracting one to get a screen index would
    // overflow.
    for (const position_case& t : {position_case{26, 1, 561}, position_case{0, 1, 561}, position_case{1, 0, 562},
                                   position_case{1, 81, 562}, position_case{-2147483647 - 1, 1, 561},
                                   position_case{1, -2147483647 - 1, 562}, position_case{0, 0, 561}}) {
        SCOPED_TRACE(testing::Message() << t.row << "," << t.col);
        // Starts each case with a blank screen and a cleared error code, so that no case passes on
        // what the one before it left.
        SetUp();
        console::set_cursor(e, 3, 3);
        push(text("never"));
        push(integer(t.row));
        push(integer(t.col));
        display(e, 3);
        EXPECT_EQ(console::screen_text(e), std::string(25, '\n'));
        EXPECT_EQ(e.errors.error_code, t.error);
        cursor_is(3, 3);
    }
    // A list whose count is not 2.
    push(text("never"));
    push(position_list(e, integer(1), integer(1), 3));
    display(e, 2);
    // The last case above left 561, so 562 can only come from this list.
    EXPECT_EQ(e.errors.error_code, 562);
    EXPECT_EQ(console::screen_text(e), std::string(25, '\n'));
}

TEST_F(display_test, NullsShowTheNullTextAndNumbersLoseTrailingSpaces) {
    push(values::null_constant(e, values::INTEGER));
    display(e, 1);
    push(values::null_constant(e, values::TEXT));
    display(e, 1);
    push(text(""));
    display(e, 1);
    push(text("  padded  "));
    display(e, 1);
    // Affects only displays from here on: the three nulls shown before keep "-0-", and the date on
    // row 4 shows "?".
    std::strcpy(e.current.null_text, "?");
    push(values::null_constant(e, values::DATE));
    display(e, 1);
    EXPECT_EQ(row(0), "-0-");
    EXPECT_EQ(row(1), "-0-");
    EXPECT_EQ(row(2), "-0-");
    EXPECT_EQ(row(3), "  padded");
    EXPECT_EQ(row(4), "?");
}

TEST_F(display_test, ATypeCodeOutsideTheDataTypesIsFatal) {
    uint8_t truth[2] = {1, 0};
    push(values::make_value(e, values::BOOLEAN, 2, truth));
    // end_code gives -1 when no program end is raised, so 1 proves that the instruction ended the
    // program.
    EXPECT_EQ(end_code([&] { console::display_instruction(e, 1); }), 1);
}

TEST_F(display_test, ColourNamesSetTheAttributeForTheValueOnly) {
    struct colour_case {
        const char* name;
        uint16_t attr;  // of the shown characters
    };
    // Case does not matter and one letter can be enough: "r" gives red, 0x04. Black, an unknown
    // name and an empty one all leave the normal 0x07.
    const colour_case cases[] = {
        {"light blue", 0x09}, {"YELLOW", 0x0E}, {"r", 0x04}, {"black", 0x07}, {"purple", 0x07}, {"", 0x07},
    };
    for (const colour_case& t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        push(text("v"));
        push(text(t.name));
        display(e, 0x11);
        // A cell holds the character in the low byte and the attribute in the high byte: 'v'
        // (0x76) in light blue is 0x0976.
        EXPECT_EQ(cell(0, 0), uint16_t('v' | t.attr << 8));
        EXPECT_EQ(s.text_attr, 7);
    }
    // Against a blue background the colour keeps it.
    s.background_colour = 1;
    s.text_attr = 0x17;
    console::set_cursor(e, 5, 0);
    push(text("w"));
    push(text("WHITE"));
    display(e, 0x11);
    // The high half of the attribute is the background, the low half the colour: blue 1 and white
    // 15 give 0x1F. Afterwards the attribute is 0x17 again.
    EXPECT_EQ(cell(5, 0), uint16_t('w' | 0x1F << 8));
    EXPECT_EQ(s.text_attr, 0x17);

    // A monochrome adapter ignores colours.
    SetUp();
    s.video_segment = 0xB000;
    push(text("m"));
    push(text("RED"));
    display(e, 0x11);
    EXPECT_EQ(cell(0, 0), uint16_t('m' | 0x07 << 8));
}

TEST_F(display_test, ColourWithPositionAndAnInvalidPositionRestoresTheAttribute) {
    push(text("c"));
    push(integer(2));
    push(integer(2));
    // The colour is pushed last, after the position. Row 2, column 2 is cell (1, 1).
    push(text("GREEN"));
    display(e, 0x13);
    EXPECT_EQ(cell(1, 1), uint16_t('c' | 0x02 << 8));
    push(text("c"));
    push(integer(99));
    push(integer(2));
    push(text("GREEN"));
    display(e, 0x13);
    // The attribute must also be restored when the position is refused and nothing is shown.
    EXPECT_EQ(s.text_attr, 7);
    EXPECT_EQ(e.errors.error_code, 561);
}

TEST_F(display_test, MatchNameTakesAbbreviatedWords) {
    // The index of a name is its colour number, so the order matters: LIGHT BLUE is entry 9,
    // attribute 0x09.
    const char* const names[] = {"BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "BROWN", "GRAY",
                                 "LIGHT BLACK", "LIGHT BLUE", "LIGHT GREEN", "LIGHT CYAN", "LIGHT RED",
                                 "LIGHT MAGENTA", "YELLOW", "WHITE"};
    struct name_case {
        const char* text;
        int index;
    };
    // The first fitting entry wins: "B" gives BLACK, not BLUE, and "G" gives GREEN, not GRAY.
    // Words are shortened one by one, so "L M" is LIGHT MAGENTA, 13, and extra blanks do not
    // count. Extra letters are accepted in "REDDISH", an empty text fits entry 0, and -1 means
    // that no name fits.
    for (const name_case& t : {name_case{"B", 0}, {"BLU", 1}, {"L BLUE", 9}, {"LIGHT B", 8}, {"REDDISH", 4},
                               {"", 0}, {"l   cy", 11}, {"white", 15}, {"LIGHT", 8}, {"LX", -1}, {"ORANGE", -1},
                               {"Y", 14}, {"G", 2}, {"L M", 13}}) {
        EXPECT_EQ(console::match_name(t.text, names, 16), t.index) << t.text;
    }
}

TEST_F(display_test, InterruptCheckOffersToStopOnlyWhenAKeyWaits) {
    // Nothing waiting: no prompt.
    EXPECT_EQ(console::interrupt_check(e), 0);
    EXPECT_EQ(console::screen_text(e), std::string(25, '\n'));

    // A waiting key is dropped; Esc at the prompt asks for the stop.
    keys("{Ahead}xq{Esc}y");
    EXPECT_EQ(console::interrupt_check(e), 0);  // q is not Esc
    EXPECT_FALSE(e.m.break_requested);
    EXPECT_EQ(row(1), "Press [ESC] to abort, any key else to continue");
    cursor_is(2, 0);
}

TEST_F(display_test, EscAtBothPromptsEndsTheProgramAndAnyOtherKeyGoesOn) {
    // x brings up the first prompt and Esc there sets break_requested. quit_confirm then asks
    // again; n clears the request and the program goes on.
    keys("{Ahead}x{Esc}n");
    console::write_text(e, "working");
    EXPECT_EQ(console::interrupt_check(e), -1);
    EXPECT_TRUE(e.m.break_requested);
    console::quit_confirm(e);
    EXPECT_FALSE(e.m.break_requested);
    EXPECT_EQ(row(0), "working");
    EXPECT_EQ(row(1), "Press [ESC] to abort, any key else to continue");
    EXPECT_EQ(row(2), "Type [ESC] to QUIT, any other key to continue");
    cursor_is(3, 0);

    SetUp();
    keys("{Esc}");
    console::write_text(e, "Q?");
    EXPECT_EQ(end_code([&] { console::quit_confirm(e); }), 0);
    // "Q?" takes two columns and the prompt follows on the same row: 45 characters and a blank,
    // which puts the cursor in column 48.
    hardware_cursor_is(0, 2 + 46);  // after the prompt and its trailing space
}

TEST_F(display_test, CtrlBreakWhileComputingBringsThePrompt) {
    // The break takes the place of the waiting key, and Esc then answers the prompt.
    keys("{Ahead}{Break}{Esc}");
    EXPECT_EQ(console::interrupt_check(e), -1);
    EXPECT_EQ(row(1), "Press [ESC] to abort, any key else to continue");
}

TEST_F(display_test, WithEscapeChecksOffKeysStayInTheBuffer) {
    e.current.escape_check_on = 0;
    keys("{Ahead}x");
    EXPECT_EQ(console::interrupt_check(e), 0);
    // The check must return without reading the key, so that the program can still receive it.
    EXPECT_EQ(console::key_waiting(e), 'x');
    EXPECT_EQ(console::screen_text(e), std::string(25, '\n'));
}

}  // namespace
}  // namespace console_test
