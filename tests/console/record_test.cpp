// Recording keys: the key-script notation of single items, and what a
// recording holds for keys from a script and from a terminal.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "console_fixture.h"
#include "platform/keyboard.h"
#include "platform/keyscript.h"

namespace console_test {
namespace {

namespace fs = std::filesystem;

TEST(key_notation, ItemsAreWrittenAsTheParserReadsThem) {
    struct notation_case {
        platform::key_item item;
        const char* text;
    };
    const notation_case cases[] = {
        {{'x', false, false}, "x"},          {{'{', false, false}, "{{"},
        {{'}', false, false}, "}"},          {{' ', false, false}, " "},
        {{0x3920, false, false}, "{Space}"}, {{0x1C0D, false, false}, "{Enter}"},
        {{0x011B, false, false}, "{Esc}"},   {{0x0E08, false, false}, "{Backspace}"},
        {{0x0F00, false, false}, "{Shift-Tab}"}, {{0x4800, false, false}, "{Up}"},
        {{0x7400, false, false}, "{Ctrl-Right}"}, {{0x3F00, false, false}, "{F5}"},
        {{0x4400, false, false}, "{F10}"},   {{0x5400, false, false}, "{Shift-F1}"},
        {{0x1000, false, false}, "{Alt-Q}"}, {{0x0003, false, false}, "{Ctrl-C}"},
        {{0x000D, false, false}, "{Ctrl-M}"}, {{0x0082, false, false}, "é"},
        {{0x00CD, false, false}, "═"},       {{0x001B, false, false}, "{0x001B}"},
        {{0x007F, false, false}, "{0x007F}"}, {{0x0000, false, false}, "{0x0000}"},
        {{0x8500, false, false}, "{0x8500}"}, {{0x1E61, false, false}, "{0x1E61}"},
        {{0, true, false}, "{Break}"},       {{'x', false, true}, "{Ahead}x"},
        {{0, true, true}, "{Ahead}{Break}"}, {{'{', false, true}, "{Ahead}{{"},
    };
    for (const notation_case& t : cases) EXPECT_EQ(platform::key_item_text(t.item), t.text) << t.text;
}

TEST(key_notation, EveryKeyCodeReadsBackAsItself) {
    std::vector<platform::key_item> items;
    std::string error;
    for (uint32_t w = 0; w <= 0xFFFF; ++w) {
        for (bool ahead : {false, true}) {
            const platform::key_item item{uint16_t(w), false, ahead};
            const std::string text = platform::key_item_text(item);
            ASSERT_TRUE(platform::parse_key_script(text, items, error)) << text << ": " << error;
            ASSERT_EQ(items.size(), 1u) << text;
            EXPECT_EQ(items[0].word, w) << text;
            EXPECT_EQ(items[0].ahead, ahead) << text;
            EXPECT_FALSE(items[0].is_break) << text;
        }
    }
}

struct record_test : console_fixture {
    fs::path file = fs::temp_directory_path() / ("revive_record_" + std::to_string(getpid()) + ".keys");

    void TearDown() override {
        console::close_console(e);
        fs::remove(file);
    }
    void open_recording(const std::string& script = "", bool have_keys = false) {
        console::console_options options;
        options.record_keys = file.string();
        options.keys = script;
        options.have_keys = have_keys;
        std::string error;
        ASSERT_TRUE(console::open_console(e, options, error)) << error;
    }
    std::string recorded() {
        console::close_console(e);
        std::ifstream f(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    void terminal_key(uint16_t word, bool waited) { platform::keyboard_terminal_arrival(e, word, false, waited); }
    void terminal_break(bool waited) {
        platform::keyboard_terminal_arrival(e, 0, true, waited);
        e.con.break_pending = 1;
    }
};

TEST_F(record_test, ScriptKeysAreWrittenAsTheyArriveWithTheirTiming) {
    open_recording("a{Ahead}b{Ahead}{Break}{F1}c{{{Enter}unused", true);
    EXPECT_EQ(console::read_key(e), 0x011B);  // b and the break arrive with a
    EXPECT_EQ(console::read_key(e), 'a');
    EXPECT_EQ(console::read_key(e), 'b');
    EXPECT_EQ(console::read_key(e), 0x3B00);
    EXPECT_EQ(console::read_key(e), 'c');
    EXPECT_EQ(console::read_key(e), '{');
    EXPECT_EQ(console::read_key(e), 0x1C0D);
    // Each Enter ends a line; keys that never arrived are not written.
    EXPECT_EQ(recorded(), "a{Ahead}b{Ahead}{Break}{F1}c{{{Enter}\n");
}

TEST_F(record_test, LongRecordingsAreBrokenIntoLines) {
    open_recording(std::string(100, 'k'), true);
    for (int i = 0; i < 100; ++i) console::read_key(e);
    EXPECT_EQ(recorded(), std::string(72, 'k') + "\n" + std::string(28, 'k') + "\n");
}

TEST_F(record_test, TerminalKeysAreTypedAheadUnlessTheApplicationWaited) {
    open_recording();
    terminal_break(false);  // before anything was taken: a break typed ahead
    terminal_break(false);  // one is pending already: no effect, not written
    e.con.break_pending = 0;  // taken
    terminal_key('x', true);
    terminal_key(0x3920, false);
    terminal_key(0x1000, false);
    // Typed ahead now, a break would arrive before what was taken after the
    // one before it: written as an Esc typed ahead.
    terminal_break(false);
    e.con.break_pending = 0;
    terminal_break(true);
    EXPECT_EQ(recorded(), "{Ahead}{Break}x{Ahead}{Space}{Ahead}{Alt-Q}{Ahead}{Esc}{Break}\n");
}

TEST_F(record_test, AKeyReadMakesALaterBreakAnEscAndKeysTypedDuringTheScriptAreNotWritten) {
    open_recording("k", true);
    terminal_key('z', false);  // the script is in charge: discarded
    EXPECT_EQ(console::read_key(e), 'k');
    terminal_break(false);
    EXPECT_EQ(recorded(), "k{Ahead}{Esc}\n");
}

TEST_F(record_test, AnUnwritableRecordingRefusesToOpen) {
    console::console_options options;
    options.record_keys = "/nonexistent-dir/keys";
    std::string error;
    EXPECT_FALSE(console::open_console(e, options, error));
    EXPECT_NE(error.find("/nonexistent-dir/keys"), std::string::npos) << error;
}

// The flag behind the cheap key checks is raised exactly while a keystroke
// sits in the buffer.
TEST_F(record_test, TheKeyCheckFlagFollowsTheBuffer) {
    keys("a{Ahead}b");
    EXPECT_FALSE(e.con.input_may_wait);
    EXPECT_EQ(console::read_key(e), 'a');
    EXPECT_TRUE(e.con.input_may_wait);  // b came with a
    EXPECT_EQ(console::key_waiting(e), 'b');
    EXPECT_EQ(console::read_key(e), 'b');
    EXPECT_FALSE(e.con.input_may_wait);
    EXPECT_EQ(console::key_waiting(e), 0);
    e.con.break_pending = 1;  // a break is seen without the flag
    EXPECT_EQ(console::key_waiting(e), 0x011B);
    e.con.break_pending = 0;
    terminal_key('t', false);
    EXPECT_TRUE(e.con.input_may_wait);
}

}  // namespace
}  // namespace console_test
