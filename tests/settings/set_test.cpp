// The SET instruction: every kind with its checks and error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "console/console.h"
#include "machine/code_machine.h"
#include "run/engine.h"
#include "core/errors.h"
#include "settings/set.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "support/engine_fixture.h"

using namespace revive;
using values::vref;

namespace {

// The kind sits in bits 5 to 7, the item in bits 1 to 4 and the flag in bit 0. sel(1, 2, 1) is 32
// + 4 + 1 = 0x25, the delimiter. The item must stay within 0 to 15, or it spills into the kind.
constexpr uint8_t sel(int kind, int item, int flag) { return uint8_t(kind << 5 | item << 1 | flag); }

struct set_test : revive::test::engine_fixture {
    settings::settings_record& s = e.current;
    void SetUp() override {
        run::engine_init_for_tests(e);
        e.errors.error_code = 0;
    }

    vref txt(const std::string& t) { return values::make_text(e, t.data(), uint16_t(t.size())); }
    vref num(int32_t i) { return values::make_integer(e, i); }

    // Executes SET with the operands pushed in the order given (the last is
    // the top of the stack), then clears the stack as the dispatch loop does.
    // Returns the error code left pending.
    uint16_t set(uint8_t selector, std::initializer_list<vref> operands = {}) {
        // The list order is the push order, so the last operand ends up on top of the stack.
        for (vref v : operands) e.m.stack[e.m.sp++] = v;
        settings::set_instruction(e, selector);
        e.m.sp = e.m.run_base_sp;
        // The helper does not clear the code beforehand. A result of 0 after an earlier failure
        // therefore shows that SET itself cleared it.
        return e.errors.error_code;
    }
};

TEST_F(set_test, characters) {
    struct {
        int item;
        const void* field;
        // The fields have two widths, so each row says whether to read one byte or two; reading a
        // one-byte field as two would take in its neighbour.
        bool byte;
    } cases[] = {
        {1, &s.blank_char, false},     {2, &s.delimiter_char, false}, {3, &s.plus_char, false},
        {4, &s.quote_char, false},     {5, &s.line_end_char, false},  {6, &s.single_wildcard, true},
        {7, &s.many_wildcard, true},
    };
    auto read = [&](const void* p, bool byte) {
        return byte ? *static_cast<const uint8_t*>(p) : *static_cast<const uint16_t*>(p);
    };
    for (const auto& c : cases) {
        // Only the first character of the operand counts, so "#xyz" stores '#'.
        EXPECT_EQ(set(sel(1, c.item, 1), {txt("#xyz")}), 0) << c.item;
        EXPECT_EQ(read(c.field, c.byte), '#') << c.item;
        EXPECT_EQ(set(sel(1, c.item, 0)), 0) << c.item;
        EXPECT_EQ(read(c.field, c.byte), 0) << c.item << ": flag 0 is no character";
    }
}

TEST_F(set_test, delimiter_may_not_be_the_decimal_point) {
    EXPECT_EQ(set(sel(1, 2, 1), {txt(".")}), 398);
    // The refused value is not stored, so the default comma is still there.
    EXPECT_EQ(s.delimiter_char, ',');
    EXPECT_EQ(set(sel(1, 2, 1), {txt(";")}), 0);
    EXPECT_EQ(s.delimiter_char, ';');
}

TEST_F(set_test, switches) {
    // Indexed by item - 1. The null entry stands for item 10, which cannot be changed and is
    // checked separately below.
    uint16_t* fields[] = {&s.setting_2_1, &s.bell_on,       &s.case_sensitive, &s.setting_2_4, &s.setting_2_5,
                          &s.escape_check_on, &s.messages_on, &s.setting_2_8,  &s.setting_2_9, nullptr,
                          &s.setting_2_11, &s.null_as_zero, &s.setting_2_13,   &s.setting_2_14};
    for (int item = 1; item <= 14; ++item) {
        uint16_t* f = fields[item - 1];
        if (!f) continue;
        // These switches are inverted: flag 1 stores 0 and flag 0 stores 1.
        EXPECT_EQ(set(sel(2, item, 1)), 0);
        EXPECT_EQ(*f, 0) << item;
        EXPECT_EQ(set(sel(2, item, 0)), 0);
        EXPECT_EQ(*f, 1) << item;
    }
    EXPECT_EQ(set(sel(2, 10, 1)), 93) << "switch 10 is fixed";
    EXPECT_EQ(s.setting_2_10, 1);
    // 15 is the largest item the selector can hold. The call also clears the 93 left by the call
    // before it.
    EXPECT_EQ(set(sel(2, 15, 1)), 0) << "no such switch: nothing";
}

TEST_F(set_test, currency_conventions) {
    // Operands pushed: symbol, decimals, convention letter (top).
    EXPECT_EQ(set(sel(3, 2, 0), {txt("EUR"), num(3), txt("A")}), 398) << "A's decimal point is the delimiter";
    // Convention C has a decimal comma too, and the letter is accepted in lower case, so it
    // clashes with the default delimiter just as A does.
    EXPECT_EQ(set(sel(3, 2, 0), {txt("EUR"), num(3), txt("c")}), 398);
    // A refused convention changes nothing, neither the symbol nor the number of decimals passed
    // with it.
    EXPECT_STREQ(s.currency_symbol, "$");
    EXPECT_EQ(s.currency_decimals, 2);

    // The symbol is cut to four characters, so "Euro$" becomes "Euro". Flag 1 is what sets
    // currency_after.
    EXPECT_EQ(set(sel(3, 2, 1), {txt("Euro$"), num(3), txt("7")}), 0) << "anything else is B";
    EXPECT_STREQ(s.currency_symbol, "Euro");
    EXPECT_EQ(s.currency_symbol_length, 4);
    EXPECT_EQ(s.currency_decimals, 3);
    EXPECT_EQ(s.thousands_separator, ',');
    EXPECT_EQ(s.decimal_point, '.');
    EXPECT_EQ(s.currency_after, 1);

    // Moving the delimiter away from the comma is what allows conventions A and C from here on.
    s.delimiter_char = ';';
    EXPECT_EQ(set(sel(3, 2, 0), {txt("F"), num(0), txt("a")}), 0);
    EXPECT_EQ(s.thousands_separator, '.');
    EXPECT_EQ(s.decimal_point, ',');
    EXPECT_EQ(s.currency_after, 0);
    EXPECT_EQ(set(sel(3, 2, 0), {txt("F"), num(0), txt("C")}), 0);
    EXPECT_EQ(s.thousands_separator, ' ');
    EXPECT_EQ(s.decimal_point, ',');

    // Only the low 16 bits are looked at: 65536 + 24 counts as 24 and -1 as 65535. All three are
    // out of range and give 0 decimals.
    for (int32_t d : {24, -1, 65536 + 24}) {
        // Starting from 2 makes sure that the 0 checked below was written by this round.
        s.currency_decimals = 2;
        set(sel(3, 2, 0), {txt("$"), num(d), txt("B")});
        EXPECT_EQ(s.currency_decimals, 0) << d;
    }
    set(sel(3, 2, 0), {txt("$"), num(65536 + 5), txt("B")});
    EXPECT_EQ(s.currency_decimals, 5) << "only the low 16 bits count";

    set(sel(3, 2, 0), {values::null_constant(e, values::TEXT), num(2), txt("B")});
    EXPECT_STREQ(s.currency_symbol, "") << "a null symbol is no symbol";
    EXPECT_EQ(s.currency_symbol_length, 0);
}

TEST_F(set_test, date_and_time_templates) {
    // The enclosing quotes are removed before the template is stored, so 12 characters become 10.
    EXPECT_EQ(set(sel(3, 3, 0), {txt("\"DD.MM.YYYY\"")}), 0);
    EXPECT_STREQ(s.date_template, "DD.MM.YYYY");
    EXPECT_STREQ(s.date_order, "MDY") << "the template leaves the order alone";
    set(sel(3, 3, 0), {txt(std::string(40, 'D'))});
    // A longer template is cut to 30 characters without an error.
    EXPECT_EQ(std::strlen(s.date_template), 30u);
    set(sel(3, 3, 0), {txt("\"")});
    EXPECT_STREQ(s.date_template, "\"") << "one quote is not a quoted template";

    set(sel(3, 3, 1), {txt("DD/MM/YY")});
    // The order keeps one letter for each part, in the sequence in which the parts appear.
    EXPECT_STREQ(s.date_order, "DMY");
    // The length 1 is the single quote stored above.
    EXPECT_EQ(std::strlen(s.date_template), 1u) << "the order leaves the template alone";

    set(sel(3, 4, 0), {txt(std::string(25, 'H'))});
    EXPECT_EQ(std::strlen(s.time_template), 20u);
    set(sel(3, 4, 1), {txt("MM:SS:HH")});
    EXPECT_STREQ(s.time_order, "MSH");
}

TEST_F(set_test, password_operand_round_trips_through_the_scrambler) {
    for (const char* plain : {"secret", "ABCDEFGH", "a b", "x", "~!@#$%^&"}) {
        // Eight scrambled bytes and the terminating zero.
        char scrambled[9];
        settings::scramble_password(plain, scrambled);
        EXPECT_EQ(std::strlen(scrambled), 8u) << "printable passwords scramble to 8 non-zero bytes";
        EXPECT_EQ(std::strchr(scrambled, '"'), nullptr);
        set(sel(3, 5, 1), {txt(scrambled)});
        // Short passwords come back at their own length: "x" is scrambled to eight bytes and is
        // still "x" afterwards.
        EXPECT_STREQ(s.user_password, plain);
    }
    char scrambled[9];
    settings::scramble_password("longerthan8", scrambled);
    set(sel(3, 5, 1), {txt(std::string(scrambled) + "zz")});
    // Eight characters count on both sides: the scrambler drops "an8" from the password, and SET
    // ignores the two extra characters of the operand.
    EXPECT_STREQ(s.user_password, "longerth");
}

TEST_F(set_test, password_prompt_reads_without_echo) {
    ASSERT_TRUE(console::set_key_script(e, "pw{Backspace}x{Enter}"));
    // Flag 0 takes no operand; the password is read from the scripted keys instead.
    EXPECT_EQ(set(sel(3, 5, 0)), 0);
    EXPECT_STREQ(s.user_password, "pw\bx") << "Backspace is stored like any character";
    const std::string screen = console::screen_text(e);
    EXPECT_NE(screen.find("Enter your password:"), std::string::npos);
    EXPECT_EQ(screen.find("pw"), std::string::npos) << "no echo";
    EXPECT_EQ(e.screen.cursor_col, 0) << "a new line follows the answer";

    // Eight characters end the prompt without Enter.
    ASSERT_TRUE(console::set_key_script(e, "abcdefghZ"));
    set(sel(3, 5, 0));
    // The prompt ends on the eighth character, so the script needs no Enter.
    EXPECT_STREQ(s.user_password, "abcdefgh");
    EXPECT_EQ(console::read_key(e), 'Z') << "the ninth key is left for the program";
}

TEST_F(set_test, numbers_and_their_ranges) {
    // For a refused value, expected is the default that must survive. The accepted limits are 0 to
    // 32767 for item 1 and 40 to 256 for item 5. Item 4 fits doubling within 16 bits: 5 gives 10,
    // and 0x18000 doubled is 0x30000, whose low 16 bits are 0.
    struct {
        int item;
        int32_t value;
        uint16_t error;
        const uint16_t* field;
        uint16_t expected;
    } cases[] = {
        {1, 0, 0, &s.setting_4_1, 0},         {1, 32767, 0, &s.setting_4_1, 32767},
        {1, 32768, 747, &s.setting_4_1, 20},  {1, -1, 747, &s.setting_4_1, 20},
        {5, 40, 0, &s.setting_4_5, 40},       {5, 256, 0, &s.setting_4_5, 256},
        {5, 39, 207, &s.setting_4_5, 79},     {5, 257, 207, &s.setting_4_5, 79},
        {4, 5, 0, &s.setting_4_4, 10},        {4, 0x18000, 0, &s.setting_4_4, 0},
    };
    for (const auto& c : cases) {
        // Resets the values in place, so the field pointers in the table stay valid and each case
        // starts from the defaults.
        e.current = settings::settings_record{};
        EXPECT_EQ(set(sel(4, c.item, 0), {num(c.value)}), c.error) << c.item << " " << c.value;
        EXPECT_EQ(*c.field, c.expected) << c.item << " " << c.value;
    }
    EXPECT_EQ(set(sel(4, 1, 0), {txt("abc")}), 747) << "a text that is no number";
}

TEST_F(set_test, null_text_is_four_characters) {
    set(sel(4, 2, 0), {txt("x")});
    // A shorter text is filled with blanks to four characters, and a longer one is cut, as the
    // next check shows.
    EXPECT_STREQ(s.null_text, "x   ");
    set(sel(4, 2, 1), {txt("NULLABLE")});
    EXPECT_STREQ(s.null_text, "NULL");
}

TEST_F(set_test, compare_tolerance) {
    EXPECT_EQ(set(sel(4, 3, 0), {values::make_double(e, 0.01)}), 0);
    // The setting is a float while the operand is a double, so the comparison allows for rounding.
    EXPECT_FLOAT_EQ(s.compare_tolerance, 0.01f);
    EXPECT_EQ(s.compare_tolerance_zero, 0);
    EXPECT_EQ(set(sel(4, 3, 0), {num(-1)}), 732);
    // A refused tolerance leaves the earlier one in force.
    EXPECT_FLOAT_EQ(s.compare_tolerance, 0.01f);
    EXPECT_EQ(set(sel(4, 3, 0), {values::null_constant(e, values::REAL)}), 732) << "null is no tolerance";
    EXPECT_FLOAT_EQ(s.compare_tolerance, 0.01f);
    // A text that reads as a number is converted first.
    EXPECT_EQ(set(sel(4, 3, 0), {txt("0.5")}), 0);
    EXPECT_FLOAT_EQ(s.compare_tolerance, 0.5f);
    EXPECT_EQ(set(sel(4, 3, 0), {num(0)}), 0);
    // Zero is allowed and is also recorded in a flag of its own, which was 0 for the tolerance of
    // 0.01.
    EXPECT_EQ(s.compare_tolerance_zero, 1);
}

TEST_F(set_test, success_clears_a_pending_error_and_releases_temporaries) {
    // The code is planted by hand, standing for an error left by an earlier instruction.
    e.errors.error_code = 561;
    EXPECT_EQ(set(sel(2, 3, 0)), 0);
    e.errors.error_code = 561;
    EXPECT_EQ(set(sel(0, 1, 0)), 0) << "a SET that changes nothing still succeeds";
    e.errors.error_code = 561;
    EXPECT_EQ(set(sel(2, 10, 0)), 93) << "a failed SET leaves its own error";

    const values::temp_position before = values::temp_now(e);
    vref v = txt("#");
    // Shows that building the operand really moved the cursor; without this the check after the
    // SET would prove nothing.
    EXPECT_NE(values::temp_now(e).cursor, before.cursor);
    set(sel(1, 1, 1), {v});
    EXPECT_EQ(values::temp_now(e).cursor, before.cursor);
    // Marks set during the instruction must be gone too, not just the space.
    EXPECT_EQ(values::temp_now(e).mark_count, before.mark_count);
}

TEST_F(set_test, switch_3_6_takes_the_flag) {
    set(sel(3, 6, 1));
    // Unlike the switches of kind 2, this one stores the flag as given, not inverted.
    EXPECT_EQ(s.setting_3_6, 1);
    set(sel(3, 6, 0));
    EXPECT_EQ(s.setting_3_6, 0);
}

}  // namespace
