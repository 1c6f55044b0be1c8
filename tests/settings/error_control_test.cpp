// The error-control instruction: error messages on and off, and the error
// variable with its naming rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/code_machine.h"
#include "run/engine.h"
#include "core/errors.h"
#include "settings/set.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "values/var_table.h"
#include "support/engine_fixture.h"

using namespace revive;
using values::vref;

namespace {

struct error_control_test : revive::test::engine_fixture {
    // A reference to the live record, so a check after an instruction sees what that instruction
    // changed.
    settings::settings_record& s = e.current;
    void SetUp() override {
        run::engine_init_for_tests(e);
        e.errors.error_code = e.errors.last_error = 0;
    }

    // The name is pushed only when given, since the other selectors are run without an operand.
    // The stack pointer then goes back to the run's base, so nothing is left over for the next
    // call.
    void control(uint8_t selector, const char* name = nullptr) {
        if (name) e.m.stack[e.m.sp++] = values::make_text(e, name, uint16_t(std::strlen(name)));
        settings::error_control_instruction(e, selector);
        e.m.sp = e.m.run_base_sp;
    }
    void name_var(const char* name) { control(2, name); }

    // The INTEGER value of the variable, or -1 when absent.
    int32_t read(const char* name) {
        vref v = values::get_var(e, name);
        if (!v) return -1;
        // A wrong type is reported but does not stop the helper, which still reads the value as an
        // integer.
        EXPECT_EQ(values::type_of(e, v), values::INTEGER) << name;
        return values::get_int(e, v);
    }
    // Whether an ordinary variable of the name exists, ignoring the error variable.
    bool ordinary_exists(const char* name) {
        // While the error variable is active, a lookup of its name would find it instead of an
        // ordinary variable. Switching it off for one lookup shows what the table itself holds,
        // and the flag is put back afterwards.
        const uint16_t active = s.error_var_active;
        s.error_var_active = 0;
        const bool exists = values::get_var(e, name) != 0;
        s.error_var_active = active;
        return exists;
    }
};

TEST_F(error_control_test, messages_on_and_off) {
    control(1);
    EXPECT_EQ(s.error_messages_on, 0);
    control(0);
    EXPECT_EQ(s.error_messages_on, 1);
    // An unknown selector leaves the switch as it was.
    control(7);
    EXPECT_EQ(s.error_messages_on, 1);
}

TEST_F(error_control_test, error_variable_shows_last_error) {
    name_var("errnum");
    EXPECT_EQ(s.error_var_active, 1);
    // Nothing is stored in the variable itself: reading it gives the current last_error, and its
    // name matches in any letter case.
    e.errors.last_error = 561;
    EXPECT_EQ(read("ERRNUM"), 561);
    e.errors.last_error = 0;
    EXPECT_EQ(read("ErrNum"), 0);
}

TEST_F(error_control_test, renaming_keeps_the_old_variable_as_an_ordinary_one) {
    name_var("A");
    e.errors.last_error = 7;
    // The rename freezes the old variable at the value of that moment, so A stays 7 while B
    // follows the later change to 9.
    name_var("B");
    e.errors.last_error = 9;
    EXPECT_EQ(read("A"), 7);
    EXPECT_EQ(read("B"), 9);
    EXPECT_STREQ(s.error_var_name, "B");
}

TEST_F(error_control_test, naming_the_same_variable_twice_changes_nothing) {
    name_var("A");
    e.errors.last_error = 3;
    // Names compare without regard to case, so this is no rename. Treating it as one would leave
    // an ordinary variable A behind.
    name_var("a");
    EXPECT_EQ(s.error_var_active, 1);
    EXPECT_FALSE(ordinary_exists("A"));
    EXPECT_EQ(read("A"), 3);
}

TEST_F(error_control_test, rccode_is_never_the_error_variable) {
    name_var("#rccode");
    EXPECT_EQ(s.error_var_active, 0);
    name_var("E");
    // Trailing blanks and letter case do not hide the reserved name, and the refused call keeps E
    // as the error variable.
    name_var("#RCCODE  ");
    EXPECT_STREQ(s.error_var_name, "E");
}

TEST_F(error_control_test, existing_variables_of_the_name) {
    const char text[] = "abc";
    // A TEXT variable cannot become the error variable, so naming it gives error 85 and leaves its
    // type alone.
    values::set_var(e, 0, "T", reinterpret_cast<const uint8_t*>(text), 3, values::TEXT);
    name_var("OLD");
    name_var("T");
    EXPECT_EQ(e.errors.error_code, 85);
    EXPECT_EQ(s.error_var_active, 1) << "the previous error variable stays";
    EXPECT_STREQ(s.error_var_name, "OLD");
    EXPECT_EQ(values::type_of(e, values::get_var(e, "T")), values::TEXT);

    // An INTEGER variable of the name gives way to the error variable.
    uint8_t d[8] = {42};
    values::set_var(e, 0, "N", d, 4, values::INTEGER);
    // Set before the rename, so OLD is frozen at 5, and N must read 5 rather than its former 42.
    e.errors.last_error = 5;
    name_var("N");
    EXPECT_EQ(read("N"), 5);
    EXPECT_EQ(read("OLD"), 5);
}

TEST_F(error_control_test, stopping_leaves_an_ordinary_variable) {
    control(3);  // nothing active: nothing happens
    EXPECT_EQ(s.error_var_active, 0);
    EXPECT_FALSE(ordinary_exists("E"));

    name_var("E");
    e.errors.last_error = 12;
    control(3);
    EXPECT_EQ(s.error_var_active, 0);
    // Clearing last_error after the stop proves that E now holds its own copy, 12.
    e.errors.last_error = 0;
    EXPECT_EQ(read("E"), 12);
}

TEST_F(error_control_test, naming_releases_the_temporaries) {
    // Taken before the name's text is built, so the check covers that operand as well as anything
    // the instruction allocates.
    const values::temp_position before = values::temp_now(e);
    name_var("E");
    EXPECT_EQ(values::temp_now(e).cursor, before.cursor);
}

TEST_F(error_control_test, expanded_memory_is_never_available) {
    settings::ems_claim(e);
    EXPECT_EQ(s.ems_available, 0);
    settings::ems_release(e);
    EXPECT_EQ(s.ems_available, 0);
}

}  // namespace
