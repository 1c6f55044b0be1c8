// The variable instructions: references with their absent-name behaviours,
// the text-copy flag, column references, declare and assignment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/code_machine.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "values/var_table.h"
#include "support/engine_fixture.h"

using namespace revive;
using values::vref;

namespace {

// The names stand for the selector numbers 0 to 4 that are passed to var_reference, so their order
// matters: R66 is 3 because it comes fourth.
enum { E9, R51, R85, R66, C2 };

struct instructions_test : revive::test::engine_fixture {
    void SetUp() override {
        run::engine_init_for_tests(e);
        e.errors.error_code = e.errors.last_error = 0;
        e.m.sub_run_depth = 1;  // abort_run unwinds as inside a sub-run
    }
    // The length is cast to 16 bits, so a string longer than 65535 characters would lose its tail.
    vref text(const std::string& s) { return values::make_text(e, s.data(), uint16_t(s.size())); }
    std::string chars(vref v) { return std::string(values::text_chars(e, v), values::text_length(e, v)); }
    void assign(const std::string& name, vref value) { values::assign_instruction(e, text(name), value); }
    vref ref(int selector, const std::string& name) { return values::var_reference(e, selector, text(name)); }
    // Takes a value rather than a string so that null and non-text names can be tried too. Only
    // run_abort counts as an abort; any other exception escapes and fails the test.
    bool aborts(int selector, vref name) {
        try {
            values::var_reference(e, selector, name);
        } catch (const run::run_abort&) {
            return true;
        }
        return false;
    }
};

TEST_F(instructions_test, strict_references_and_long_names) {
    assign("abcdefghXYZ", values::make_integer(e, 3));  // the first 8 characters name it
    // The name was assigned in lower case and is found in upper case, so lookup does not depend on
    // case.
    EXPECT_EQ(values::get_int(e, ref(E9, "ABCDEFGH")), 3);

    // The error code is cleared before each call, so the 20 must come from that call. The first
    // name is refused although ABCDEFGH exists, because these selectors do not cut a long text
    // name.
    for (int sel : {E9, R51}) {
        e.errors.error_code = 0;
        EXPECT_TRUE(aborts(sel, text("ABCDEFGHXYZ"))) << sel;  // a long TEXT name is absent
        EXPECT_EQ(e.errors.error_code, 20);
        e.errors.error_code = 0;
        EXPECT_TRUE(aborts(sel, text("missing"))) << sel;
        EXPECT_EQ(e.errors.error_code, 20);
    }
    // 0x85 pushes the long name itself; the dot forms cut it.
    vref name = text("ABCDEFGHXYZ");
    // Compares the handles, not the characters: the very value passed in must come back.
    EXPECT_EQ(values::var_reference(e, R85, name), name);
    EXPECT_EQ(values::get_int(e, ref(R66, "ABCDEFGHXYZ")), 3);

    // A non-text name is looked up by its text form.
    assign("12", values::make_integer(e, 4));
    // The integer 12 becomes the name "12", so the result is that variable's 4 and not the 12
    // itself.
    EXPECT_EQ(values::get_int(e, values::var_reference(e, E9, values::make_integer(e, 12))), 4);
}

TEST_F(instructions_test, null_as_zero) {
    // Declaring without assigning leaves both variables null, which is the state the rest of the
    // test needs.
    values::declare_instruction(e, values::INTEGER, text("N"));
    values::declare_instruction(e, values::TEXT, text("T"));
    EXPECT_TRUE(values::is_null(e, ref(R51, "N")));
    e.current.null_as_zero = 1;
    // With the setting on, these selectors give the shared INTEGER zero constant in place of the
    // null, so handles can be compared. E9 still returns the null.
    for (int sel : {R51, R85}) EXPECT_EQ(ref(sel, "N"), values::zero_constant(e, values::INTEGER)) << sel;
    EXPECT_TRUE(values::is_null(e, ref(E9, "N")));
    EXPECT_TRUE(values::is_null(e, ref(R51, "T")));  // only numbers
}

TEST_F(instructions_test, absent_names_in_the_lenient_forms) {
    // An absent name yields a new text made of a dot and the name, with its case kept. A number is
    // converted first, so 5 gives ".5".
    EXPECT_EQ(chars(ref(R66, "abc")), ".abc");
    EXPECT_EQ(chars(ref(C2, "abc")), ".abc");
    EXPECT_EQ(chars(values::var_reference(e, R66, values::make_integer(e, 5))), ".5");
    const vref name = text("xyz");
    EXPECT_EQ(values::var_reference(e, R85, name), name);
    EXPECT_EQ(chars(name), "xyz");  // still allocated: it is the result
    EXPECT_EQ(e.errors.error_code, 0);
}

TEST_F(instructions_test, text_copy_flag) {
    assign("T", text("hello"));
    const vref own = values::get_var(e, "T");
    // Without the flag a reference hands out the variable's own handle, which is the baseline for
    // the copies below.
    EXPECT_EQ(ref(E9, "T"), own);
    e.vt.text_copy_flag = true;
    for (int sel : {E9, R51, R85, R66}) {
        const vref v = ref(sel, "T");
        // A different handle with equal characters proves a copy was made.
        EXPECT_NE(v, own) << sel;
        EXPECT_EQ(chars(v), "hello");
    }
    assign("N", values::make_integer(e, 1));
    EXPECT_EQ(ref(E9, "N"), values::get_var(e, "N"));  // fixed values are never copied
}

TEST_F(instructions_test, evaluation_of_text_variables) {
    assign("E", text("(2+3)"));
    // C2 runs the variable's text as an expression, so "(2+3)" comes back as the INTEGER 5.
    vref v = ref(C2, "E");
    // Stops the test here on a wrong type, so that get_int is not used on something that is not an
    // integer.
    ASSERT_EQ(values::type_of(e, v), values::INTEGER);
    EXPECT_EQ(values::get_int(e, v), 5);
    EXPECT_EQ(chars(ref(R66, "E")), "(2+3)");  // 0x66 does not evaluate
    assign("N", values::make_integer(e, 7));
    EXPECT_EQ(ref(C2, "N"), values::get_var(e, "N"));
}

TEST_F(instructions_test, column_references_find_no_table) {
    // The even selectors abort when no column is found, yet leave the error code at 0, unlike the
    // strict variable references, which set 20.
    for (int sel : {0, 2, 4}) {
        e.errors.error_code = 0;
        bool aborted = false;
        try {
            values::column_reference(e, sel, text("X"));
        } catch (const run::run_abort&) {
            aborted = true;
        }
        EXPECT_TRUE(aborted) << sel;
        EXPECT_EQ(e.errors.error_code, 0);
    }
    assign("X", values::make_integer(e, 6));
    // The odd selectors fall back to the variable of that name, and if there is none, to the name
    // as text.
    for (int sel : {1, 3}) {
        EXPECT_EQ(values::column_reference(e, sel, text("X")), values::get_var(e, "X"));
        EXPECT_EQ(chars(values::column_reference(e, sel, text("nothing"))), "nothing");
    }
}

TEST_F(instructions_test, null_names_and_bad_declare_types) {
    values::assign_instruction(e, values::null_constant(e, values::TEXT), values::make_integer(e, 1));
    EXPECT_EQ(e.errors.error_code, 2177);
    values::declare_instruction(e, values::INTEGER, values::null_constant(e, values::INTEGER));
    EXPECT_EQ(e.errors.error_code, 2177);
    EXPECT_EQ(values::text_vars_used(e), 0);
    EXPECT_TRUE(aborts(E9, values::null_constant(e, values::TEXT)));

    // Starts at -1 so that a declare which returns normally cannot be mistaken for exit code 1.
    // Type 0 ends the whole program through program_end, not through run_abort.
    int exit_code = -1;
    try {
        values::declare_instruction(e, 0, text("V"));
    } catch (const run::program_end& end) {
        exit_code = end.exit_code;
    }
    EXPECT_EQ(exit_code, 1);
}

// A name of at most 8 characters resolves through the name cache and is
// assigned to its record directly; a longer one is cut and looked up. Both
// roads must leave the same value, type and error code.
TEST_F(instructions_test, cached_and_looked_up_names_assign_alike) {
    using values::vref;
    // The low word is 4660 and the next byte adds 10000, making 14660 units.
    const uint8_t cents[8] = {0x34, 0x12, 0x01, 0, 0, 0, 0, 0};  // 0x1234 + 1 * 10000 units
    const int32_t day = 2433283 - 4000 * 365;  // any day number
    // When text is set, kind is not used to build the source and only shows up in the failure
    // label.
    struct assignment {
        uint8_t declared;  // type of the target, 0: left absent
        const char* text;  // source text, or nullptr for the fixed source below
        int kind;          // fixed source: 0 INTEGER 42, 1 DOUBLE 0.25, 2 CURRENCY, 3 DATE, 4 null INTEGER, 5 the target itself
    } cases[] = {
        {values::TEXT, "hello", 0},      {values::TEXT, nullptr, 0},    {values::TEXT, nullptr, 1},
        {values::TEXT, nullptr, 2},      {values::TEXT, nullptr, 3},    {values::TEXT, nullptr, 4},
        {values::TEXT, nullptr, 5},      {values::NOTE, "note", 0},     {values::INTEGER, " 12 ", 0},
        {values::INTEGER, "12x", 0},     {values::INTEGER, "", 0},      {values::INTEGER, nullptr, 1},
        {values::INTEGER, nullptr, 3},   {values::DOUBLE, "1.5e3", 0},  {values::DOUBLE, "abc", 0},
        {values::CURRENCY, "$1,234.56", 0}, {values::CURRENCY, "1.2.3", 0}, {values::DATE, "02/29/77", 0},
        {values::DATE, "02/28/77", 0},   {values::DATE, nullptr, 0},    {values::TIME, "12:30", 0},
        {values::CURRENCY, nullptr, 4},  {0, "new", 0},
    };
    // Called once per road, because temp_reset ends each pass and the next one needs a fresh
    // source. Kind 5 returns the target's own handle, so it must run after the target has been set
    // up.
    auto source = [&](const assignment& a) -> vref {
        if (a.text) return text(a.text);
        switch (a.kind) {
            case 0: return values::make_integer(e, 42);
            case 1: return values::make_double(e, 0.25);
            case 2: return values::make_fixed8(e, values::CURRENCY, cents);
            case 3: return values::make_fixed4(e, values::DATE, &day);
            case 4: return values::null_constant(e, values::INTEGER);
            default: return values::get_var(e, "ABCDEFGH");
        }
    };
    for (const assignment& a : cases) {
        std::string shown[2];
        uint16_t type[2] = {}, error[2] = {};
        for (int road = 0; road < 2; ++road) {
            // Removes what the previous road or case left. With declared 0 the name stays absent,
            // so the assignment itself has to create the variable.
            values::delete_var(e, "ABCDEFGH");
            if (a.declared) {
                values::declare_instruction(e, a.declared, text("ABCDEFGH"));
                // Gives self-assignment something to copy, and makes a road that fails to store
                // its value show up as "before".
                if (a.declared == values::TEXT) assign("ABCDEFGH", text("before"));
            }
            e.errors.error_code = 0;
            // Road 0 uses a name of exactly 8 characters; road 1 uses 11, which are cut to the
            // same ABCDEFGH.
            assign(road == 0 ? "abcdefgh" : "ABCDEFGHxyz", source(a));
            const vref v = values::get_var(e, "ABCDEFGH");
            ASSERT_NE(v, 0u);
            type[road] = values::type_of(e, v);
            error[road] = e.errors.error_code;
            char buf[formats::FORMAT_BUF_MIN];
            const formats::text_view tv = formats::value_to_text(e, v, buf);
            // Copies the characters out, since the view may point into buf, which ends with this
            // pass, or into storage that temp_reset releases.
            shown[road].assign(tv.chars, tv.length);
            values::temp_reset(e);
        }
        const std::string what = std::string(a.text ? a.text : "fixed ") + std::to_string(a.kind) + " to type " +
                                 std::to_string(a.declared);
        // The roads are compared with each other, not with fixed results, so a change that affects
        // both alike passes here.
        EXPECT_EQ(type[0], type[1]) << what;
        EXPECT_EQ(error[0], error[1]) << what;
        EXPECT_EQ(shown[0], shown[1]) << what;
    }
    // A refusal keeps the variable's value and sets 2178 on both roads.
    for (const char* name : {"n2345678", "N2345678x"}) {
        // Starts each name from a fresh INTEGER holding 5. The first name has 8 characters, the
        // second has 9 and is cut to the same variable.
        values::delete_var(e, "N2345678");
        values::declare_instruction(e, values::INTEGER, text("N2345678"));
        assign("N2345678", values::make_integer(e, 5));
        e.errors.error_code = 0;
        assign(name, text("12x"));
        EXPECT_EQ(e.errors.error_code, 2178) << name;
        EXPECT_EQ(values::get_int(e, values::get_var(e, "N2345678")), 5) << name;
    }
}

TEST_F(instructions_test, assignment_to_reserved_names_is_ignored) {
    assign("#pi", values::make_integer(e, 1));
    EXPECT_EQ(e.errors.error_code, 0);
    // Had the assignment been stored, the type would be INTEGER; DOUBLE shows that the built-in
    // value still answers.
    EXPECT_EQ(values::type_of(e, ref(E9, "#PI")), values::DOUBLE);
}

}  // namespace
