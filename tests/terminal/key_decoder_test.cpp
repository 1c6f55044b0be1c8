// The key table: what each family of terminals sends for the keys of a PC
// keyboard, replayed through the decoder. The tmux rows were recorded from
// tmux 3.3 (both default-terminal values send the same bytes); the xterm
// and Linux console rows follow their terminfo entries and keypad modes;
// VTE, kitty and foot send the xterm family's sequences, with their own
// choice of cursor-key and keypad forms.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/key_decoder.h"

namespace {

using revive::platform::decode_key_sequence;
using revive::platform::key_decoded;
using revive::platform::key_family;

struct sequence_case {
    const char* bytes;  // without the leading Esc
    int32_t code;       // -1: no PC key
};

// The keypad as a data-entry user types on it, NumLock on, in application
// keypad mode: digits, operators, point and Enter with the keypad's scan
// codes.
const std::vector<sequence_case> APPLICATION_KEYPAD = {
    {"Op", 0x5230}, {"Oq", 0x4F31}, {"Or", 0x5032}, {"Os", 0x5133}, {"Ot", 0x4B34}, {"Ou", 0x4C35},
    {"Ov", 0x4D36}, {"Ow", 0x4737}, {"Ox", 0x4838}, {"Oy", 0x4939}, {"On", 0x532E}, {"OM", 0x1C0D},
};
const std::vector<sequence_case> XTERM_KEYPAD_OPERATORS = {
    {"Ok", 0x4E2B}, {"Om", 0x4A2D}, {"Oj", 0x372A}, {"Oo", 0x352F},
};
// NumLock off: the keypad is the cursor block (normal or cursor-key mode),
// and its centre key is no PC key.
const std::vector<sequence_case> XTERM_KEYPAD_NAVIGATION = {
    {"[H", 0x4700}, {"OH", 0x4700}, {"[F", 0x4F00}, {"OF", 0x4F00}, {"[A", 0x4800}, {"OA", 0x4800},
    {"[B", 0x5000}, {"[C", 0x4D00}, {"OD", 0x4B00}, {"[5~", 0x4900}, {"[6~", 0x5100}, {"[2~", 0x5200},
    {"[3~", 0x5300}, {"[E", -1},     {"OE", -1},
};
// Function keys and modifiers in the xterm family's encoding.
const std::vector<sequence_case> XTERM_FUNCTION_KEYS = {
    {"OP", 0x3B00},     {"OQ", 0x3C00},     {"OR", 0x3D00},     {"OS", 0x3E00},    {"[15~", 0x3F00},
    {"[17~", 0x4000},   {"[21~", 0x4400},   {"[23~", 0x8500},   {"[24~", 0x8600},  {"[1;2P", 0x5400},
    {"[1;2S", 0x5700},  {"[15;2~", 0x5800}, {"[21;2~", 0x5D00}, {"[1;5P", 0x5E00}, {"[21;5~", 0x6700},
    {"[1;3P", 0x6800},  {"[21;3~", 0x7100}, {"[1;5D", 0x7300},  {"[1;5C", 0x7400}, {"[1;5H", 0x7700},
    {"[1;5F", 0x7500},  {"[5;5~", 0x8400},  {"[6;5~", 0x7600},  {"[1;5A", 0x8D00}, {"[1;5B", 0x9100},
    {"[1;2A", 0x4800},  {"[1;2D", 0x4B00},  {"[Z", 0x0F00},     {"[1;6D", 0x7300},
};
// Alt: Esc and the key's character at once (Alt-[ and Alt-O begin
// sequences; they are taken when nothing follows them).
const std::vector<sequence_case> ALT_KEYS = {
    {"a", 0x1E00}, {"Q", 0x1000}, {"1", 0x7800}, {"9", 0x8000}, {"0", 0x8100}, {"!", 0x7800},
    {"-", 0x8200}, {"=", 0x8300}, {"]", 0x1B00}, {"/", 0x3500}, {"\r", 0x1C00}, {"\x7F", 0x0E00},
};

std::vector<sequence_case> joined(std::initializer_list<const std::vector<sequence_case>*> parts) {
    std::vector<sequence_case> all;
    for (const auto* p : parts) all.insert(all.end(), p->begin(), p->end());
    return all;
}

struct family_case {
    const char* name;
    key_family family;
    std::vector<sequence_case> sequences;
};

std::vector<family_case> families() {
    const std::vector<sequence_case> tmux_recorded = {
        // tmux send-keys KP0..KP9 KP/ KP* KP- KP+ KP. KPEnter Home End IC DC
        // PPage NPage Up F1 F2 F5 F12 S-F1 C-F1 M-F1 C-Left C-Home M-1
        // M-Enter M-- BTab S-Up, keypad in application mode.
        {"Op", 0x5230},     {"Oq", 0x4F31},    {"Or", 0x5032},    {"Os", 0x5133},    {"Ot", 0x4B34},
        {"Ou", 0x4C35},     {"Ov", 0x4D36},    {"Ow", 0x4737},    {"Ox", 0x4838},    {"Oy", 0x4939},
        {"Oo", 0x352F},     {"Oj", 0x372A},    {"Om", 0x4A2D},    {"Ok", 0x4E2B},    {"On", 0x532E},
        {"OM", 0x1C0D},     {"[1~", 0x4700},   {"[4~", 0x4F00},   {"[2~", 0x5200},   {"[3~", 0x5300},
        {"[5~", 0x4900},    {"[6~", 0x5100},   {"OA", 0x4800},    {"OP", 0x3B00},    {"OQ", 0x3C00},
        {"[15~", 0x3F00},   {"[24~", 0x8600},  {"[1;2P", 0x5400}, {"[1;5P", 0x5E00}, {"[1;3P", 0x6800},
        {"[1;5D", 0x7300},  {"[1;5H", 0x7700}, {"1", 0x7800},     {"\r", 0x1C00},    {"-", 0x8200},
        {"[Z", 0x0F00},     {"[1;2A", 0x4800},
    };
    const std::vector<sequence_case> linux_console = {
        // Application keypad mode: the keypad's operators as PF keys.
        {"Op", 0x5230}, {"Oq", 0x4F31}, {"Ou", 0x4C35}, {"Oy", 0x4939}, {"On", 0x532E}, {"OM", 0x1C0D},
        {"Ol", 0x4E2B}, {"OS", 0x4A2D}, {"OR", 0x372A}, {"OQ", 0x352F},
        // NumLock off and the editing block; F1..F5 and F6.. by number.
        {"[1~", 0x4700}, {"[4~", 0x4F00}, {"[G", -1},     {"[A", 0x4800},   {"[D", 0x4B00}, {"[5~", 0x4900},
        {"[6~", 0x5100}, {"[2~", 0x5200}, {"[3~", 0x5300}, {"[[A", 0x3B00}, {"[[E", 0x3F00}, {"[17~", 0x4000},
        {"[24~", 0x8600},
    };
    const std::vector<sequence_case> kitty_only = {
        // Cursor keys and F1..F4 as CSI letters, keypad centre as CSI E.
        {"[H", 0x4700}, {"[F", 0x4F00}, {"[E", -1}, {"[1;2Q", 0x5500}, {"[1;5S", 0x6100}, {"[15;5~", 0x6200},
    };
    return {
        {"xterm", key_family::xterm,
         joined({&APPLICATION_KEYPAD, &XTERM_KEYPAD_OPERATORS, &XTERM_KEYPAD_NAVIGATION, &XTERM_FUNCTION_KEYS,
                 &ALT_KEYS})},
        {"tmux_and_screen", key_family::xterm, tmux_recorded},
        {"linux_console", key_family::linux_console, linux_console},
        {"vte", key_family::xterm,
         joined({&APPLICATION_KEYPAD, &XTERM_KEYPAD_OPERATORS, &XTERM_KEYPAD_NAVIGATION, &XTERM_FUNCTION_KEYS,
                 &ALT_KEYS})},
        {"kitty", key_family::xterm, joined({&XTERM_KEYPAD_NAVIGATION, &XTERM_FUNCTION_KEYS, &ALT_KEYS, &kitty_only})},
        {"foot", key_family::xterm,
         joined({&APPLICATION_KEYPAD, &XTERM_KEYPAD_OPERATORS, &XTERM_KEYPAD_NAVIGATION, &XTERM_FUNCTION_KEYS,
                 &ALT_KEYS})},
    };
}

TEST(KeyDecoder, EachFamilysSequencesGivePcKeys) {
    for (const family_case& f : families()) {
        SCOPED_TRACE(f.name);
        for (const sequence_case& c : f.sequences) {
            const std::string bytes = std::string("\x1B") + c.bytes;
            SCOPED_TRACE(c.bytes);
            // Whole at once, and byte by byte as a slow line delivers it:
            // every proper prefix asks for more.
            const key_decoded d = decode_key_sequence(bytes, f.family, false);
            EXPECT_EQ(d.length, int(bytes.size()));
            EXPECT_EQ(d.code, c.code);
            for (size_t n = 1; n < bytes.size(); ++n)
                EXPECT_EQ(decode_key_sequence(bytes.substr(0, n), f.family, false).length, 0) << n;
            // What follows the sequence is not taken.
            EXPECT_EQ(decode_key_sequence(bytes + "7", f.family, false).length, int(bytes.size()));
        }
    }
}

TEST(KeyDecoder, TheFamiliesDisagreeOnlyOnTheLinuxKeypad) {
    EXPECT_EQ(decode_key_sequence("\x1BOQ", key_family::xterm, false).code, 0x3C00);         // F2
    EXPECT_EQ(decode_key_sequence("\x1BOQ", key_family::linux_console, false).code, 0x352F);  // keypad /
    EXPECT_EQ(revive::platform::key_family_of_term("linux"), key_family::linux_console);
    EXPECT_EQ(revive::platform::key_family_of_term("linux-16color"), key_family::linux_console);
    EXPECT_EQ(revive::platform::key_family_of_term("tmux-256color"), key_family::xterm);
    EXPECT_EQ(revive::platform::key_family_of_term(nullptr), key_family::xterm);
}

TEST(KeyDecoder, EscAloneAltAndWhatIsNoKey) {
    struct edge_case {
        const char* name;
        std::string bytes;
        bool complete;
        int length;
        int32_t code;
    } cases[] = {
        {"lone_esc_waits", "\x1B", false, 0, -1},
        {"lone_esc_at_the_end", "\x1B", true, 1, 0x011B},
        {"esc_then_esc", "\x1B\x1B", false, 1, 0x011B},
        {"alt_bracket_at_the_end", "\x1B[", true, 2, 0x1A00},
        {"alt_o_at_the_end", "\x1BO", true, 2, 0x1800},
        {"esc_then_a_key_with_no_alt", "\x1B\x01", false, 1, 0x011B},
        {"esc_then_non_ascii", "\x1B\xC3", false, 1, 0x011B},
        // Complete sequences that are no key are dropped whole, so they
        // neither type characters nor raise the interrupt prompt.
        {"focus_report", "\x1B[I", false, 3, -1},
        {"private_report", "\x1B[?1;2c", false, 7, -1},
        {"unknown_tilde", "\x1B[99~", false, 5, -1},
        {"mouse_x10_start", "\x1B[M", false, 3, -1},
        {"unknown_ss3", "\x1BOz", false, 3, -1},
        {"linux_fkey_cut_off", "\x1B[[", true, 3, -1},
        // A sequence broken off by a control byte: Esc, and the rest typed.
        {"broken_off", "\x1B[1\r", false, 1, 0x011B},
        {"runaway_parameters", "\x1B[" + std::string(40, '1'), false, 1, 0x011B},
        {"huge_parameter", "\x1B[99999999999;5~", false, 16, -1},
        {"ss3_with_two_digits", "\x1BO12", false, 2, 0x1800},  // Alt-O, then 1 2 typed
        {"ss3_old_modifier", "\x1BO5P", false, 4, 0x5E00},  // Ctrl-F1 from older xterms
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.name);
        const key_decoded d = decode_key_sequence(c.bytes, key_family::xterm, c.complete);
        EXPECT_EQ(d.length, c.length);
        EXPECT_EQ(d.code, c.code);
    }
}

// Whatever bytes come, the decoder takes a part of them (or, with more to
// come, asks for more only while it has fewer than the longest sequence),
// and what it gives is a key code or nothing.
TEST(KeyDecoder, AnyBytesDecodeToSomething) {
    std::mt19937 rng(15);
    const char alphabet[] = "\x1b[O;0123456789~ABCDEFHPQRSZMpqyjkmno\r\x7f\x01\xc3?<";
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = "\x1b";
        const int n = int(rng() % 40);
        for (int i = 0; i < n; ++i) bytes += alphabet[rng() % (sizeof alphabet - 1)];
        for (bool complete : {false, true}) {
            const key_decoded d =
                decode_key_sequence(bytes, round % 2 ? key_family::xterm : key_family::linux_console, complete);
            ASSERT_LE(d.length, int(bytes.size())) << bytes;
            ASSERT_GE(d.length, complete ? 1 : 0) << bytes;
            if (d.length == 0) {
                ASSERT_LT(bytes.size(), size_t(revive::platform::KEY_SEQUENCE_MAX)) << bytes;
            }
            ASSERT_TRUE(d.code == -1 || (d.code > 0 && d.code <= 0xFFFF)) << bytes;
        }
    }
}

}  // namespace
