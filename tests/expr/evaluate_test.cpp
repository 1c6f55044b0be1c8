// Evaluation of text variables as expressions: the "." forms, null handling,
// quoting, the fallback to the text, and the 0xC2 instruction around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/evaluate.h"
#include "machine/code_machine.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "values/var_table.h"
#include "support/engine_fixture.h"

using namespace revive;
using values::vref;

namespace {

// Each test starts from an engine set up by engine_init_for_tests, and the helpers talk to it by
// value. Both set_ helpers define variables on the engine, so texts evaluated later in the same
// test can name them, in either letter case: X is found through x, and COUNT through .count.
struct evaluate_test : revive::test::engine_fixture {
    void SetUp() override { run::engine_init_for_tests(e); }

    // The size is narrowed to 16 bits, so a test text has to stay below 65,536 characters. The
    // longest one here has 1,200.
    vref eval(const std::string& text) {
        return expr::evaluate_text_value(e, values::make_text(e, text.data(), uint16_t(text.size())));
    }
    std::string text(vref v) { return std::string(values::text_chars(e, v), values::text_length(e, v)); }

    void set_text(const char* name, const std::string& t) {
        values::set_var(e, 0, name, reinterpret_cast<const uint8_t*>(t.data()), uint16_t(t.size()), values::TEXT);
    }
    // An INTEGER is the first four bytes of the buffer, as the length passed to set_var says. The
    // other four stay zero.
    void set_int(const char* name, int32_t i) {
        uint8_t d[8] = {};
        std::memcpy(d, &i, 4);
        values::set_var(e, 0, name, d, 4, values::INTEGER);
    }
};

TEST_F(evaluate_test, expressions_and_plain_texts) {
    // This text opens with a parenthesis but does not end with one, and is still computed as a
    // whole: 3 * 3 gives 9.
    vref v = eval("(1+2)*3");
    ASSERT_EQ(values::type_of(e, v), values::INTEGER);
    EXPECT_EQ(values::get_int(e, v), 9);

    v = eval("  12  ");  // a plain text is one literal, typed by its look
    ASSERT_EQ(values::type_of(e, v), values::INTEGER);
    EXPECT_EQ(values::get_int(e, v), 12);

    v = eval("hello world");
    ASSERT_EQ(values::type_of(e, v), values::TEXT);
    EXPECT_EQ(text(v), "hello world");

    set_int("X", 4);
    v = eval("(x * 2)");
    ASSERT_EQ(values::type_of(e, v), values::INTEGER);
    EXPECT_EQ(values::get_int(e, v), 8);
}

TEST_F(evaluate_test, plain_text_keeps_its_quote_characters) {
    vref v = eval("He said \"hi\" twice");
    ASSERT_EQ(values::type_of(e, v), values::TEXT);
    EXPECT_EQ(text(v), "He said \"hi\" twice");
    EXPECT_EQ(text(eval("\"")), "\"");
}

TEST_F(evaluate_test, texts_that_do_not_compile_are_their_own_value) {
    // None of these raises an error to the caller. The result is a TEXT holding the exact input,
    // parentheses included.
    for (const char* t : {"(a=b)", "(1+", "(SIGN(1))"}) {
        vref v = eval(t);
        ASSERT_EQ(values::type_of(e, v), values::TEXT) << t;
        EXPECT_EQ(text(v), t);
    }
    // Too long to be one constant.
    std::string long_text(1200, 'x');
    EXPECT_EQ(text(eval(long_text)), long_text);
}

TEST_F(evaluate_test, null_texts_give_the_null_of_the_expected_type) {
    vref v = eval("  -0-  ");
    // The references themselves are compared, so a null result has to be the engine's shared
    // constant of that type and not a fresh empty value.
    EXPECT_EQ(v, values::null_constant(e, values::TEXT));
    // The expected type is engine state and stays in force until changed, which is why it is put
    // back to EXPECT_NONE before the blank text is tried.
    machine::expected_type(e) = values::DATE;
    EXPECT_EQ(eval("-0-"), values::null_constant(e, values::DATE));
    machine::expected_type(e) = values::EXPECT_NONE;
    EXPECT_EQ(eval("   "), values::null_constant(e, values::TEXT));
}

TEST_F(evaluate_test, literals_take_the_expected_type) {
    machine::expected_type(e) = values::DOUBLE;
    vref v = eval("12");
    ASSERT_EQ(values::type_of(e, v), values::DOUBLE);
    EXPECT_EQ(values::get_double(e, v), 12.0);
}

TEST_F(evaluate_test, dot_forms_name_another_variable) {
    set_int("COUNT", 7);
    vref v = eval(".count");
    ASSERT_EQ(values::type_of(e, v), values::INTEGER);
    EXPECT_EQ(values::get_int(e, v), 7);

    // The text found behind the dot is evaluated in its turn: ".formula" becomes " (2*3) ", and
    // that becomes 6.
    set_text("FORMULA", " (2*3) ");
    v = eval(".formula");
    ASSERT_EQ(values::type_of(e, v), values::INTEGER);
    EXPECT_EQ(values::get_int(e, v), 6);

    set_text("SELF", ".self");  // replaced once, not followed again
    EXPECT_EQ(text(eval(".self")), ".self");

    // An absent variable is no error in this form. The text with its dot is the result.
    EXPECT_EQ(text(eval(".absent")), ".absent");
    EXPECT_EQ(text(eval(".toolongname")), ".toolongname") << "more than 9 characters is no dot form";
}

TEST_F(evaluate_test, result_survives_the_sub_run_and_the_block_is_reused) {
    set_text("A", "abc");
    // The first result is read after the second evaluation has run, so it must not live in memory
    // that the second one reuses. The & operator joins with a blank, hence "abc def".
    vref first = eval("(a & \"def\")");
    ASSERT_EQ(values::type_of(e, first), values::TEXT);
    vref second = eval("(\"xyz\")");
    EXPECT_EQ(text(first), "abc def");
    EXPECT_EQ(text(second), "xyz");
    EXPECT_EQ(e.m.call_depth, 0);
}

// The 0xC2 instruction inside a sub-run: a strict reference to an absent
// variable aborts the evaluation, and the abort reaches the enclosing sub-run.
TEST_F(evaluate_test, aborted_evaluation_abandons_the_enclosing_sub_run) {
    // The same code block is run twice, and between the runs the text in E is what changes.
    machine::addr code = machine::memory_carve(e, 64, 2);
    ASSERT_NE(code, 0u);
    // 0x65 push the name constant, 0xC2 dot reference with evaluation, 0xC1.
    const uint8_t block[] = {0x65, 8, 0, 0xC2, 0xC1, 0, 3, 0, 1, 0, 'E', 0};
    std::memcpy(machine::at(e, code), block, sizeof block);

    set_text("E", "(.nothere)");
    // Cleared first, so that the 20 found below has to come from this run.
    e.errors.error_code = 0;
    EXPECT_EQ(machine::sub_run(e, {code, 0}), machine::RUN_ABORTED);
    EXPECT_EQ(e.errors.error_code, 20);

    // The second run also shows that the abort left the machine usable.
    set_text("E", "(1+1)");
    uint32_t r = machine::sub_run(e, {code, 0});
    // Results up to RUN_NO_RESULT are status codes. Above it the number is a value reference, so
    // this has to hold before r is passed to type_of.
    ASSERT_GT(r, machine::RUN_NO_RESULT);
    ASSERT_EQ(values::type_of(e, r), values::INTEGER);
    EXPECT_EQ(values::get_int(e, r), 2);
}

}  // namespace
