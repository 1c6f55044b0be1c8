// The one-line editor: every key it handles, the field limits, the bell and
// what the screen shows after Enter.
#include "console_fixture.h"

namespace console_test {
namespace {

using editor_test = console_fixture;

constexpr const char* PROMPT = "Name:";  // the field starts at column 5
// Columns 5 to 78, so 74 characters; column 79 stays free.
constexpr int FIELD = 79 - 5;

struct edit_result {
    int length;
    std::string buffer;  // the 79 bytes the editor owns
};

// Runs the editor on a buffer longer than it may fill; byte 79 stays '#' unless the editor writes
// too far. The result is copied by length, not as a C string, since Alt-letter keys put zero bytes
// into it.
edit_result edit(engine& e, int row = 2) {
    char buffer[96];
    std::memset(buffer, '#', sizeof buffer);
    const int n = console::edit_line(e, row, 0, PROMPT, buffer);
    EXPECT_EQ(buffer[79], '#') << "the editor wrote beyond its 79 bytes";
    return {n, std::string(buffer, 79)};
}

// Needs at most 79 characters, or the unsigned subtraction wraps.
std::string padded(const std::string& s) { return s + std::string(79 - s.size(), ' '); }

TEST_F(editor_test, KeysEditTheFieldAsSpecified) {
    struct edit_case {
        const char* name;
        const char* script;
        int length;
        std::string text;    // buffer start (the rest is blanks)
        std::string shown;   // row 2 after Enter or Esc
        uint32_t bells;
    };
    // In the first Ins case, two Lefts put the cursor on b, Ins turns abc into "a bc", and three
    // Rights reach length 4. Six reserved keys ring once each, while Left at the field start is
    // silent. Esc gives length 0 but leaves the text in the buffer and on the screen.
    const edit_case cases[] = {
        {"plain", "abc{Enter}", 3, "abc", "Name:abc", 0},
        {"enter takes the text left of the cursor", "abc{Left}{Left}{Enter}", 1, "a", "Name:a", 0},
        {"backspace blanks but keeps the character", "abc{Backspace}{Right}{Enter}", 3, "abc", "Name:abc", 0},
        {"backspace then enter", "abc{Backspace}{Enter}", 2, "ab", "Name:ab", 0},
        {"typing overwrites", "abc{Left}{Left}X{Enter}", 2, "aX", "Name:aX", 0},
        {"right stops at the text end", "ab{Right}{Right}c{Enter}", 3, "abc", "Name:abc", 0},
        {"left stops at the field start", "{Left}{Backspace}a{Enter}", 1, "a", "Name:a", 0},
        {"ins opens a blank", "abc{Left}{Left}{Ins}{Right}{Right}{Right}{Enter}", 4, "a bc", "Name:a bc", 0},
        {"ins at the text end lengthens it", "ab{Ins}{Right}{Enter}", 3, "ab ", "Name:ab", 0},
        {"del closes the gap", "abcd{Left}{Left}{Left}{Del}{Right}{Right}{Enter}", 3, "acd", "Name:acd", 0},
        {"del at the text end does nothing", "ab{Del}{Enter}", 2, "ab", "Name:ab", 0},
        {"reserved keys ring", "a{Tab}{F1}{Home}{Up}{Shift-F10}{Ctrl-Left}b{Enter}", 2, "ab", "Name:ab", 6},
        {"esc returns nothing", "abc{Esc}", 0, "abc", "Name:abc", 0},
        {"ctrl-break is esc", "abc{Break}", 0, "abc", "Name:abc", 0},
        {"alt-letter stores a zero byte", "a{Alt-Q}b{Enter}", 3, std::string("a\0b", 3), "Name:a b", 0},
        {"ctrl-backspace is a character", "a{Ctrl-Backspace}{Enter}", 2, "a\x7f", "Name:a⌂", 0},
    };
    for (const edit_case& t : cases) {
        SCOPED_TRACE(t.name);
        // Each case needs an empty row 2 and a bell count of 0.
        SetUp();
        keys(t.script);
        const edit_result r = edit(e);
        EXPECT_EQ(r.length, t.length);
        EXPECT_EQ(r.buffer, padded(t.text));
        EXPECT_EQ(row(2), t.shown);
        EXPECT_EQ(console::bell_count(e), t.bells);
        cursor_is(3, 0);  // new_line after Enter and Esc
    }
}

TEST_F(editor_test, TheFieldEndsBeforeTheLastColumnAndRingsWhenFull) {
    const std::string full(FIELD, 'w');
    // The three letters past the 74th are dropped, each with a bell.
    keys(full + "xyz{Enter}");
    edit_result r = edit(e);
    EXPECT_EQ(r.length, FIELD);
    EXPECT_EQ(r.buffer, padded(full));
    EXPECT_EQ(row(2), "Name:" + full);
    EXPECT_EQ(console::bell_count(e), 3u);

    // No bell with the bell setting off.
    SetUp();
    e.current.bell_on = 0;
    // Tries both causes of a bell: a letter in a full field and a reserved key.
    keys(full + "x{F5}{Enter}");
    edit(e);
    EXPECT_EQ(console::bell_count(e), 0u);
}

TEST_F(editor_test, InsAtTheStartOfAFullFieldDropsTheLastCharacter) {
    std::string full;
    for (int i = 0; i < FIELD; ++i) full += char('a' + i % 26);
    std::string script = full;
    for (int i = 0; i < FIELD; ++i) script += "{Left}";
    script += "{Ins}";
    // Enter takes only what is left of the cursor, so the cursor must return to the field end for
    // the length to be 74 again.
    for (int i = 0; i < FIELD; ++i) script += "{Right}";
    script += "{Right}{Ins}{Enter}";  // Right and Ins at the field end do nothing
    keys(script);
    const edit_result r = edit(e);
    EXPECT_EQ(r.length, FIELD);
    const std::string want = " " + full.substr(0, FIELD - 1);
    EXPECT_EQ(r.buffer, padded(want));
    EXPECT_EQ(row(2), "Name:" + want);
}

TEST_F(editor_test, EnterErasesWhatStoodRightOfTheCursorOnScreen) {
    // Five Backspaces put the cursor on b, and x replaces it. Backspace blanks the screen but
    // keeps the characters, so c to f must not come back when Enter settles the row.
    keys("abcdef{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}x{Enter}");
    const edit_result r = edit(e);
    EXPECT_EQ(r.length, 2);
    EXPECT_EQ(row(2), "Name:ax");
}

TEST_F(editor_test, TheHardwareCursorFollowsTheEditingCursor) {
    keys("abc{Left}");
    // With no Enter in the script, the fifth read throws out of the editor. The cursor is
    // therefore seen in mid-edit, at column 7 on the c.
    EXPECT_EQ(end_code([&] { edit(e, 4); }), 3);  // the script ends inside the editor
    hardware_cursor_is(4, 5 + 2);
    cursor_is(4, 5 + 2);
    EXPECT_EQ(row(4), "Name:abc");
}

TEST_F(editor_test, APromptReachingTheLastColumnLeavesNoField) {
    // Fills columns 0 to 78. With column 79 kept free the field has length 0, so both letters ring
    // and Enter returns nothing.
    const std::string prompt(79, 'p');
    keys("ab{Enter}");
    char buffer[80];
    EXPECT_EQ(console::edit_line(e, 0, 0, prompt.c_str(), buffer), 0);
    EXPECT_EQ(console::bell_count(e), 2u);
    EXPECT_EQ(row(0), prompt);
}

}  // namespace
}  // namespace console_test
