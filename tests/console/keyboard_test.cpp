// Key scripts, key codes, the arrival of keys, Ctrl-Break and the Ctrl-S
// pause.
#include <vector>

#include "console_fixture.h"
#include "platform/keyscript.h"

namespace console_test {
namespace {

using keyboard_test = console_fixture;

std::vector<uint16_t> read_keys(engine& e, int n) {
    std::vector<uint16_t> got;
    for (int i = 0; i < n; ++i) got.push_back(console::read_key(e));
    return got;
}

TEST_F(keyboard_test, ScriptItemsGiveTheKeyCodesOfTheKeyTable) {
    struct key_case {
        const char* script;
        uint16_t key;
    };
    const key_case cases[] = {
        {"a", 'a'},           {"{{", '{'},            {"}", '}'},               {"{Enter}", 0x1C0D},
        {"{ENTER}", 0x1C0D},  {"{esc}", 0x011B},      {"{Tab}", 0x0F09},        {"{Shift-Tab}", 0x0F00},
        {"{Backspace}", 0x0E08}, {"{Ctrl-Backspace}", 0x0E7F}, {"{Ctrl-Enter}", 0x1C0A}, {"{Space}", 0x3920},
        {" ", 0x3920},        {"\x08", 0x0E08},       {"\x7f", 0x0E7F},         {"\x1b", 0x011B},
        {"{Home}", 0x4700},   {"{End}", 0x4F00},      {"{PgUp}", 0x4900},       {"{PgDn}", 0x5100},
        {"{Up}", 0x4800},     {"{Down}", 0x5000},     {"{Left}", 0x4B00},       {"{Right}", 0x4D00},
        {"{Ins}", 0x5200},    {"{Del}", 0x5300},      {"{Ctrl-Left}", 0x7300},  {"{Ctrl-Right}", 0x7400},
        {"{F1}", 0x3B00},     {"{F10}", 0x4400},      {"{Shift-F1}", 0x5400},   {"{shift-f10}", 0x5D00},
        {"{Ctrl-A}", 1},      {"{Ctrl-Z}", 26},       {"{Alt-A}", 0x1E00},      {"{Alt-Z}", 0x2C00},
        {"{Alt-m}", 0x3200},  {"{0x4800}", 0x4800},   {"{0x1C0D}", 0x1C0D},     {"{0x0041}", 'A'},
        {"\xc3\xa9", 0x82},   {"\xe2\x95\x90", 0xCD}, {"\xe9", 0xE9},           {"\r\nq\n", 'q'},
    };
    for (const key_case& t : cases) {
        SCOPED_TRACE(t.script);
        SetUp();
        keys(t.script);
        EXPECT_EQ(console::read_key(e), t.key);
    }
}

TEST_F(keyboard_test, MalformedScriptsAreRefusedWithAReason) {
    for (const char* bad : {"{Nope}", "{F11}", "{F0}", "{Alt-1}", "{Ctrl-}", "{0x12}", "{0x12345}", "{}", "ab{Enter",
                            "x{Ahead}"}) {
        std::vector<platform::key_item> items;
        std::string error;
        EXPECT_FALSE(platform::parse_key_script(bad, items, error)) << bad;
        EXPECT_NE(error, "") << bad;
    }
}

TEST_F(keyboard_test, ExtendedKeysComeInTwoReadsAndABreakBetweenThemReadsAsEsc) {
    keys("{F1}x");
    EXPECT_EQ(console::read_raw_char(e), 0);
    e.con.break_pending = 1;
    EXPECT_EQ(console::read_raw_char(e), 0x011B);
    EXPECT_EQ(e.con.break_pending, 0);
    EXPECT_EQ(console::read_raw_char(e), 0x3B);  // the scan code waited
    EXPECT_EQ(console::read_key(e), 'x');

    // A break at the second read of read_key gives 0x1B00.
    SetUp();
    keys("{Alt-X}");
    EXPECT_EQ(console::read_raw_char(e), 0);
    e.con.break_pending = 1;
    EXPECT_EQ(uint16_t(console::read_raw_char(e) << 8), 0x1B00);
}

TEST_F(keyboard_test, KeysArriveWhenTheApplicationWaitsUnlessTypedAhead) {
    keys("ab{Ahead}c{Ahead}d");
    EXPECT_EQ(console::key_waiting(e), 0);  // nothing has arrived yet
    EXPECT_EQ(console::read_key(e), 'a');
    EXPECT_EQ(console::key_waiting(e), 0);
    EXPECT_EQ(console::read_key(e), 'b');  // c and d arrive with b
    EXPECT_EQ(console::key_waiting(e), 'c');
    EXPECT_EQ(console::key_waiting(e), 'c');  // not removed
    EXPECT_EQ(read_keys(e, 2), (std::vector<uint16_t>{'c', 'd'}));
    EXPECT_EQ(console::key_waiting(e), 0);

    SetUp();
    keys("{Ahead}{F2}q");
    EXPECT_EQ(console::key_waiting(e), 0x3C00);  // the keyboard word, untranslated
    EXPECT_EQ(read_keys(e, 2), (std::vector<uint16_t>{0x3C00, 'q'}));
}

TEST_F(keyboard_test, CtrlBreakReadsAsEscWithoutTakingAKey) {
    keys("{Ahead}{Break}z");
    EXPECT_EQ(e.con.break_pending, 1);
    EXPECT_EQ(console::key_waiting(e), 0x011B);
    EXPECT_EQ(e.con.break_pending, 1);  // reported, not consumed
    EXPECT_EQ(console::read_key(e), 0x011B);
    EXPECT_EQ(e.con.break_pending, 0);
    EXPECT_EQ(console::read_key(e), 'z');

    // A break that arrives during a wait ends it as Esc.
    SetUp();
    keys("{Break}y");
    EXPECT_EQ(console::read_key(e), 0x011B);
    EXPECT_EQ(console::read_key(e), 'y');
}

TEST_F(keyboard_test, AnExhaustedScriptEndsTheProgramWithCode3) {
    keys("k");
    EXPECT_EQ(console::read_key(e), 'k');
    try {
        console::wait_key_instruction(e);
        FAIL() << "no program end";
    } catch (const run::program_end& end) {
        EXPECT_EQ(end.exit_code, 3);
        ASSERT_NE(end.message, nullptr);
        EXPECT_STREQ(end.message, "revive: key script exhausted");
    }
    // No script at all: the first wait ends it.
    SetUp();
    EXPECT_EQ(end_code([&] { console::read_key(e); }), 3);
    EXPECT_EQ(console::key_waiting(e), 0);
}

TEST_F(keyboard_test, CtrlSPausesOutputUntilTheNextKeyWhichIsSwallowed) {
    keys("{Ahead}{Ctrl-S}xy");
    console::write_text(e, "abc");  // halts: x arrives and is discarded
    EXPECT_EQ(row(0), "abc");
    EXPECT_EQ(console::read_key(e), 'y');

    // Any other waiting key is left alone.
    SetUp();
    keys("{Ahead}q");
    console::write_chars(e, 2, "de");
    EXPECT_EQ(console::key_waiting(e), 'q');

    // A break ends the pause and stays pending.
    SetUp();
    keys("{Ahead}{Ctrl-S}{Break}w");
    console::write_text(e, "out");
    EXPECT_EQ(e.con.break_pending, 1);
    EXPECT_EQ(read_keys(e, 2), (std::vector<uint16_t>{0x011B, 'w'}));

    // The pause waits for a key like any read: no key left ends the run.
    SetUp();
    keys("{Ahead}{Ctrl-S}");
    EXPECT_EQ(end_code([&] { console::write_text(e, "x"); }), 3);
}

}  // namespace
}  // namespace console_test
