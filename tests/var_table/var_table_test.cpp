// The variable table: names, reserved names, argument aliases, declare and
// assignment conversions, the text heap (first fit, coalescing, compaction)
// and exhaustion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "formats/formats.h"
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

// Exercises the engine's variable table through its public calls and checks what can be read back,
// including the exact block layout of the text heap. The fixture's set and declare helpers funnel
// into set_var, and the read helpers look a name up afresh. State lives in the engine `e`, so the
// statements of a test build on each other and SetUp is what gives a clean start. A derived
// fixture prepares a fragmented heap for the compaction tests. A plain heap model replays the
// stores of the long random test and must agree with the table block for block.
struct var_table_test : revive::test::engine_fixture {
    void SetUp() override {
        run::engine_init_for_tests(e);
        // The tests compare error_code with exact numbers and read last_error through the error
        // variable, so both must start at zero.
        e.errors.error_code = e.errors.last_error = 0;
    }

    // The bytes go in with an explicit length, so a text may hold zero or 0xFF bytes. The second
    // argument 0 forces no type: an existing variable keeps its own, and `type` describes the
    // source only.
    int set_text(const char* name, const std::string& t, uint16_t type = values::TEXT) {
        return values::set_var(e, 0, name, reinterpret_cast<const uint8_t*>(t.data()), uint16_t(t.size()), type);
    }
    int set_int(const char* name, int32_t i) {
        return values::set_var(e, 0, name, reinterpret_cast<const uint8_t*>(&i), 4, values::INTEGER);
    }
    int set_double(const char* name, double d) {
        return values::set_var(e, 0, name, reinterpret_cast<const uint8_t*>(&d), 8, values::DOUBLE);
    }
    // For types whose value is a plain 32-bit number, such as DATE; `count` is stored as given,
    // without passing through a date conversion.
    int set_fixed(const char* name, uint16_t type, int32_t count) {
        return values::set_var(e, 0, name, reinterpret_cast<const uint8_t*>(&count), 4, type);
    }
    // A null pointer with length 0 passes no value. The type is given as the forced one, so an
    // absent variable is created as null and an existing one is converted or refused.
    int declare(const char* name, uint16_t type) { return values::set_var(e, type, name, nullptr, 0, type); }

    // These readers find the variable again by name on each call, so they follow a text that
    // compaction has moved.
    uint16_t type(const char* name) { return values::type_of(e, values::get_var(e, name)); }
    int32_t int_of(const char* name) { return values::get_int(e, values::get_var(e, name)); }
    // Copies the characters out by length, so the result keeps embedded zero bytes and outlives a
    // later move of the heap block.
    std::string text_of(vref v) { return std::string(values::text_chars(e, v), values::text_length(e, v)); }
    std::string text_of(const char* name) { return text_of(values::get_var(e, name)); }

    // Runs `f` and turns the engine's fatal end into its exit code. The -1 marks a normal return,
    // so a test that expects 1 fails if the limit was not enforced.
    template <class F>
    int fatal_code(F f) {
        try {
            f();
        } catch (const run::program_end& end) {
            return end.exit_code;
        }
        return -1;
    }
};

TEST_F(var_table_test, name_comparison) {
    // Eight characters count. In the last row the X is the ninth character, so the cut leaves
    // "ABCDEFG " and its trailing blank drops out. "[" and "{" differ by 0x20 just as "A" and "a"
    // do, so case folding must be limited to letters.
    struct row {
        const char* a;
        const char* b;
        bool equal;
    } rows[] = {
        {"abc", "ABC", true},       {"Abc", "aBC", true},        {"ABC", "ABC   ", true},
        {"ABC", "ABCD", false},     {"ABCDEFGH", "abcdefghXYZ", true}, {"ABC", " ABC", false},
        {"A B", "A", false},        {"", "    ", true},           {"[", "{", false},
        {"ABCDEFG", "ABCDEFG X", true},
    };
    for (const row& r : rows) {
        EXPECT_EQ(values::name_equal(r.a, r.b), r.equal) << r.a << " / " << r.b;
        // The swapped call checks that the comparison is symmetric, as the rows pair names of
        // different lengths.
        EXPECT_EQ(values::name_equal(r.b, r.a), r.equal) << r.b << " / " << r.a;
    }
}

TEST_F(var_table_test, names_that_compare_equal_are_one_variable) {
    ASSERT_EQ(set_int("abc", 1), 1);
    set_int("ABC", 2);
    set_int("Abc  ", 3);  // trailing blanks are not significant
    EXPECT_EQ(int_of("aBc"), 3);
    EXPECT_EQ(int_of("ABC   "), 3);

    set_int("ABCDEFGHXYZ", 8);  // cut to 8 characters
    EXPECT_EQ(values::find_var(e, "ABCDEFGHXYZ"), values::find_var(e, "abcdefgh"));
    EXPECT_EQ(int_of("ABCDEFGH"), 8);

    values::delete_var(e, "abc ");
    // An absent name shows up in two ways: get_var gives 0, while find_var gives VAR_ABSENT.
    EXPECT_EQ(values::get_var(e, "ABC"), 0u);
    EXPECT_EQ(values::find_var(e, "ABC"), values::VAR_ABSENT);
    EXPECT_EQ(int_of("ABCDEFGH"), 8);
}

TEST_F(var_table_test, reserved_names) {
    const double pi = values::get_double(e, values::get_var(e, "#pi"));
    EXPECT_DOUBLE_EQ(pi, 3.14159265358979);

    EXPECT_EQ(set_double("#PI", 1.0), 0);  // ignored, no error
    EXPECT_EQ(e.errors.error_code, 0);
    EXPECT_DOUBLE_EQ(values::get_double(e, values::get_var(e, "#PI")), pi);
    // Deleting a reserved name has no effect; the next line still finds it.
    values::delete_var(e, "#PI");
    EXPECT_NE(values::get_var(e, "#PI"), 0u);

    EXPECT_EQ(type("#Date"), values::DATE);
    EXPECT_EQ(int_of("#DATE"), formats::current_date(e));
    EXPECT_EQ(type("#TIME"), values::TIME);
    EXPECT_EQ(type("#RCCODE"), values::INTEGER);
    // In the freshly initialised engine #RCCODE reads 1; the lookup folds case for reserved names
    // as well.
    EXPECT_EQ(int_of("#rccode"), 1);

    // Other names after "#" are ordinary variables.
    EXPECT_EQ(values::get_var(e, "#ARGC"), 0u);
    set_int("#ARGC", 3);
    EXPECT_EQ(int_of("#argc"), 3);
}

TEST_F(var_table_test, error_variable) {
    // An ordinary ERR is made first so that the test can show it being hidden, not overwritten: it
    // still holds 5 once the error variable stops.
    set_int("ERR", 5);
    e.current.error_var_active = 1;
    std::strcpy(e.current.error_var_name, "ERR");
    e.errors.last_error = 42;
    EXPECT_EQ(values::find_var(e, "err"), values::VAR_ERROR);
    EXPECT_EQ(int_of("Err"), 42);
    EXPECT_EQ(set_int("ERR", 7), 0);  // ignored
    // The value is read live from last_error, so the variable changes with no assignment.
    e.errors.last_error = 43;
    EXPECT_EQ(int_of("ERR"), 43);

    values::delete_var(e, "ERR");  // stops the error variable; the ordinary one reappears
    EXPECT_EQ(e.current.error_var_active, 0);
    EXPECT_EQ(int_of("ERR"), 5);
}

TEST_F(var_table_test, argument_alias) {
    e.m.module_level = 2;
    set_int("%1-2", 7);
    EXPECT_EQ(int_of("%1"), 7);
    // No variable named "%1" exists here, so at module level 2 the name resolves to "%1-2" for
    // assignment as well as for reading.
    set_int("%1", 9);  // assigns %1-2
    EXPECT_EQ(int_of("%1-2"), 9);
    EXPECT_EQ(values::find_var(e, "%1"), values::find_var(e, "%1-2"));

    // An explicit %1 is found as itself; only an absent %1 falls back.
    e.m.module_level = 3;
    // At level 3 there is no "%1-3" to fall back on, so this creates a variable really named "%1".
    // Back at level 2 it wins over the alias, and "%1-2" keeps its 9 until deleting "%1" brings
    // the alias back.
    set_int("%1", 11);
    e.m.module_level = 2;
    EXPECT_EQ(int_of("%1"), 11);
    EXPECT_EQ(int_of("%1-2"), 9);
    values::delete_var(e, "%1");
    EXPECT_EQ(int_of("%1"), 9);

    // Only "%" and one digit is an alias.
    EXPECT_EQ(values::get_var(e, "%1 "), 0u);
    // "%12-2" exists, yet "%12" does not lead to it, because two digits do not form an alias.
    set_int("%12-2", 1);
    EXPECT_EQ(values::get_var(e, "%12"), 0u);
}

TEST_F(var_table_test, argument_variables_replace_the_earlier_call) {
    e.m.module_level = 1;
    int counter = 1;
    values::define_arg_var(e, counter, values::make_text(e, "first", 5));
    // define_arg_var names the variable from the counter and the module level and then advances
    // the counter, so the two calls make "%1-1" and "%2-1".
    values::define_arg_var(e, counter, values::make_integer(e, 2));
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(text_of("%1-1"), "first");
    EXPECT_EQ(int_of("%2"), 2);

    // Resetting the counter replays a second call at the same level, whose first argument now has
    // another type.
    counter = 1;
    values::define_arg_var(e, counter, values::make_integer(e, 5));  // deleted first, so the type may change
    EXPECT_EQ(type("%1-1"), values::INTEGER);
    EXPECT_EQ(int_of("%1"), 5);
    // The TEXT "first" was the one text variable, so replacing it by an INTEGER must give its slot
    // back.
    EXPECT_EQ(values::text_vars_used(e), 0);

    // Arguments have one-digit names, so at 10 the counter is left as it was.
    counter = 10;
    values::define_arg_var(e, counter, values::make_integer(e, 5));
    EXPECT_EQ(counter, 10);
}

TEST_F(var_table_test, variables_from_text_take_the_type_they_show) {
    struct row {
        const char* text;
        uint16_t type;
    } rows[] = {
        {"12", values::INTEGER}, {"1.5", values::DOUBLE}, {"12/25/89", values::DATE},
        {"ABC", values::TEXT},   {"!", values::TEXT},
    };
    for (const row& r : rows) {
        values::define_var_from_text(e, "V", r.text, uint16_t(std::strlen(r.text)));
        EXPECT_EQ(type("V"), r.type) << r.text;
        // Deleted so that the next row starts from an absent variable and takes its own type.
        values::delete_var(e, "V");
    }
    values::define_var_from_text(e, "V", "12", 2);
    EXPECT_EQ(int_of("V"), 12);

    // An empty text is stored as the null TEXT.
    values::define_var_from_text(e, "E", "", 0);
    EXPECT_EQ(type("E"), values::TEXT);
    EXPECT_TRUE(values::is_null(e, values::get_var(e, "E")));
}

TEST_F(var_table_test, forced_type_creates_a_null_variable) {
    for (uint16_t t = 1; t <= 8; ++t) {
        // Builds the one-letter names "B" to "I" for the type codes 1 to 8.
        const char name[2] = {char('A' + t), 0};
        ASSERT_EQ(declare(name, t), 1);
        EXPECT_EQ(type(name), t);
        EXPECT_TRUE(values::is_null(e, values::get_var(e, name))) << t;
    }
}

// Every (current type, declared type) pair: refused exactly where the kind
// table says 0, and otherwise the variable takes the new type.
TEST_F(var_table_test, declare_follows_the_kind_table) {
    // The row is the current type and the column the declared one. Type codes start at 1, so row 0
    // and column 0 are filler. K[4][1] is 0, so a DATE cannot be declared INTEGER; K[1][3] is 4,
    // so an INTEGER can become TEXT. The test tells zero from non-zero and does not look at the
    // kinds themselves.
    constexpr int K[9][9] = {
        {},
        {0, 2, 3, 4, 0, 0, 3, 3, 4}, {0, 3, 2, 4, 0, 0, 3, 3, 4}, {0, 5, 5, 1, 5, 5, 5, 5, 1},
        {0, 0, 0, 4, 2, 0, 0, 0, 4}, {0, 0, 0, 4, 0, 2, 0, 0, 4}, {0, 3, 3, 4, 0, 0, 2, 3, 4},
        {0, 3, 3, 4, 0, 0, 3, 2, 4}, {0, 5, 5, 1, 5, 5, 5, 5, 1},
    };
    for (uint16_t c = 1; c <= 8; ++c)
        for (uint16_t t = 1; t <= 8; ++t) {
            // A refused pair leaves 2178 behind, which would make the next accepted pair look
            // refused.
            e.errors.error_code = 0;
            ASSERT_EQ(declare("V", c), 1);
            const int r = declare("V", t);
            if (K[c][t] == 0) {
                EXPECT_EQ(r, 0) << c << "->" << t;
                EXPECT_EQ(e.errors.error_code, 2178);
                // A refusal must leave the variable with the type it had.
                EXPECT_EQ(type("V"), c);
            } else {
                EXPECT_EQ(r, 1) << c << "->" << t;
                EXPECT_EQ(e.errors.error_code, 0);
                EXPECT_EQ(type("V"), t);
                EXPECT_TRUE(values::is_null(e, values::get_var(e, "V"))) << c << "->" << t;
            }
            values::delete_var(e, "V");
        }
    // The 64 pairs pass through TEXT and NOTE many times; a slot lost in one conversion would show
    // up here.
    EXPECT_EQ(values::text_vars_used(e), 0);
}

TEST_F(var_table_test, declare_converts_values) {
    set_int("N", 5);
    declare("N", values::DOUBLE);  // in place
    EXPECT_EQ(type("N"), values::DOUBLE);
    EXPECT_EQ(values::get_double(e, values::get_var(e, "N")), 5.0);

    set_int("I", 12);
    declare("I", values::TEXT);  // cell given up for a text
    EXPECT_EQ(type("I"), values::TEXT);
    EXPECT_EQ(text_of("I"), "12");
    declare("I", values::NOTE);  // retagged
    EXPECT_EQ(type("I"), values::NOTE);
    EXPECT_EQ(text_of("I"), "12");
    declare("I", values::INTEGER);  // text given up for a cell
    EXPECT_EQ(type("I"), values::INTEGER);
    EXPECT_EQ(int_of("I"), 12);
    EXPECT_EQ(values::text_vars_used(e), 0);

    declare("Z", values::INTEGER);
    declare("Z", values::TEXT);  // a null stays null
    EXPECT_TRUE(values::is_null(e, values::get_var(e, "Z")));
    EXPECT_EQ(type("Z"), values::TEXT);

    // DATE to INTEGER is a refused pair, so both the type and the stored number must survive.
    set_fixed("D", values::DATE, 2191090);
    EXPECT_EQ(declare("D", values::INTEGER), 0);
    EXPECT_EQ(e.errors.error_code, 2178);
    EXPECT_EQ(type("D"), values::DATE);
    EXPECT_EQ(int_of("D"), 2191090);
}

TEST_F(var_table_test, assignment_keeps_the_variable_type) {
    set_int("N", 1);
    EXPECT_EQ(set_text("N", "12"), 1);
    EXPECT_EQ(int_of("N"), 12);
    EXPECT_EQ(set_text("N", "x"), 0);  // unconvertible text
    EXPECT_EQ(e.errors.error_code, 2178);
    EXPECT_EQ(int_of("N"), 12);
    // Cleared so that the 2178 checked further down can come only from the DATE assignment.
    e.errors.error_code = 0;

    set_text("T", "old");
    set_int("T", 34);
    EXPECT_EQ(type("T"), values::TEXT);
    EXPECT_EQ(text_of("T"), "34");
    set_text("T", "a note", values::NOTE);  // TEXT and NOTE share storage
    EXPECT_EQ(type("T"), values::TEXT);
    EXPECT_EQ(text_of("T"), "a note");

    set_double("N", 8.0);  // converted into the INTEGER
    EXPECT_EQ(type("N"), values::INTEGER);
    EXPECT_EQ(int_of("N"), 8);

    EXPECT_EQ(set_fixed("N", values::DATE, 2191090), 0);  // kind 0
    EXPECT_EQ(e.errors.error_code, 2178);
    EXPECT_EQ(int_of("N"), 8);

    // Nulls stay null in the target type.
    declare("X", values::INTEGER);
    set_double("D", 2.5);
    // The instruction takes the variable's name as a TEXT value. The null INTEGER read from X must
    // arrive in the DOUBLE D as that type's null, not as the number its marker bits would give.
    values::assign_instruction(e, values::make_text(e, "D", 1), values::get_var(e, "X"));
    EXPECT_TRUE(values::is_null(e, values::get_var(e, "D")));
    // A null TEXT is not empty: it is four characters long and holds the bytes FF FF FF 7F.
    // Assigned to an INTEGER it becomes the null of that type.
    set_text("N", std::string("\xFF\xFF\xFF\x7F", 4));  // the null TEXT
    EXPECT_TRUE(values::is_null(e, values::get_var(e, "N")));
    EXPECT_EQ(type("N"), values::INTEGER);
}

TEST_F(var_table_test, currency_text_is_not_cut) {
    uint8_t amount[8];
    const char* digits = "12345678901.23";
    ASSERT_GT(formats::text_to_currency(e, reinterpret_cast<const uint8_t*>(digits), amount, int16_t(std::strlen(digits))), 0);
    // T is made a TEXT first, so the CURRENCY assigned next has to be formatted as characters.
    set_text("T", "x");
    values::set_var(e, 0, "T", amount, 8, values::CURRENCY);
    // A search instead of an equality check, so that whatever the format puts around the digits
    // does not matter.
    EXPECT_NE(text_of("T").find("12,345,678,901.23"), std::string::npos) << text_of("T");
}

TEST_F(var_table_test, null_names_are_refused) {
    // The leading 0xFF byte makes the name count as null, although a letter follows it.
    const char name[] = {char(0xFF), 'A', 0};
    EXPECT_EQ(set_int(name, 1), 0);
    EXPECT_EQ(e.errors.error_code, 2177);
}

TEST_F(var_table_test, coalescing_frees_into_one_block) {
    // Ten characters plus 4 bytes make 14, so the blocks start at 0, 14, 28 and 42 and the free
    // rest at 56.
    for (const char* n : {"A", "B", "C", "D"}) set_text(n, "0123456789");  // blocks of 14 bytes
    values::delete_var(e, "A");
    values::delete_var(e, "C");
    // A and C are free but not adjacent. Freeing B must join both sides, 14 + 14 + 14 = 42, in one
    // step.
    values::delete_var(e, "B");  // between two free blocks
    values::heap_block_info b[8];
    ASSERT_EQ(values::heap_layout(e, b, 8), 3);
    EXPECT_EQ(b[0].offset, 0u);
    EXPECT_EQ(b[0].size, 42u);
    EXPECT_EQ(b[0].owner, -1);
    EXPECT_EQ(b[1].offset, 42u);
    EXPECT_EQ(b[1].size, 14u);
    EXPECT_GE(b[1].owner, 0);
    EXPECT_EQ(b[2].offset, 56u);
    EXPECT_EQ(b[2].owner, -1);
    EXPECT_EQ(b[2].offset + b[2].size, 3004u);

    values::delete_var(e, "D");  // everything free again: one block
    ASSERT_EQ(values::heap_layout(e, b, 8), 1);
    EXPECT_EQ(b[0].size, 3004u);

    // Four characters take 8 bytes at offset 0; the remaining 2,996 stay one free block.
    set_text("E", "abcd");  // first fit at the start, split
    ASSERT_EQ(values::heap_layout(e, b, 8), 2);
    EXPECT_EQ(b[0].size, 8u);
    EXPECT_EQ(text_of("E"), "abcd");
}

// Fills the heap with twelve 200-character texts and one of 400 (second
// from the start), then frees every other small one: 1,224 bytes are free,
// but no gap holds 404. Compaction moves BIG down over its old place.
struct fragmented_heap : var_table_test {
    std::string small(int i) { return std::string(200, char('a' + i)); }
    std::string big() { return std::string(400, 'Z'); }
    std::string name(int i) { return "S" + std::to_string(i); }
    void SetUp() override {
        var_table_test::SetUp();
        // The used blocks come to 12 * 204 + 404 = 2,852 bytes, which leaves 152 free at the end
        // of the 3,004.
        for (int i = 0; i < 12; ++i) {
            set_text(name(i).c_str(), small(i));
            if (i == 0) set_text("BIG", big());
        }
        // A used block stands on both sides of every freed one except S0, which lies at the start,
        // so the gaps of 204 bytes cannot join.
        for (int i = 0; i < 12; i += 2) values::delete_var(e, name(i).c_str());
    }
    // Compares contents by name, because the references from before a compaction are stale.
    void expect_intact() {
        for (int i = 1; i < 12; i += 2) EXPECT_EQ(text_of(name(i).c_str()), small(i)) << i;
        EXPECT_EQ(text_of("BIG"), big());
    }
};

TEST_F(fragmented_heap, compaction_makes_room_and_keeps_values) {
    const vref before = values::get_var(e, "BIG");
    // A statement in progress holds the text on the operand stack.
    e.m.stack[e.m.sp++] = before;
    ASSERT_EQ(set_text("NEW", std::string(400, 'n')), 1);
    EXPECT_EQ(values::heap_compactions(e), 1u);
    EXPECT_EQ(text_of("NEW"), std::string(400, 'n'));
    expect_intact();
    const vref after = values::get_var(e, "BIG");
    EXPECT_NE(after, before);
    // Compaction must rewrite references held on the operand stack too, or a statement in progress
    // would read another variable's bytes.
    EXPECT_EQ(e.m.stack[e.m.sp - 1], after);

    // Used blocks packed from 0, the rest one free block.
    values::heap_block_info b[16];
    const int n = values::heap_layout(e, b, 16);
    // Six small texts, BIG, NEW and the free rest make nine blocks.
    ASSERT_EQ(n, 9);
    uint32_t running = 0;
    for (int i = 0; i < n - 1; ++i) {
        EXPECT_EQ(b[i].offset, running);
        EXPECT_GE(b[i].owner, 0);
        running += b[i].size;
    }
    EXPECT_EQ(b[n - 1].owner, -1);
    EXPECT_EQ(b[n - 1].offset + b[n - 1].size, 3004u);
}

TEST_F(fragmented_heap, assigning_a_text_that_moves_during_the_store) {
    // The source is BIG's own storage, which the compaction moves.
    values::assign_instruction(e, values::make_text(e, "COPY", 4), values::get_var(e, "BIG"));
    // COPY needs 404 bytes, which no gap holds, so the store compacts while its source reference
    // still points at BIG's old place.
    EXPECT_EQ(values::heap_compactions(e), 1u);
    EXPECT_EQ(text_of("COPY"), big());
    expect_intact();

    set_text("S1", text_of("S1"));  // a variable assigned its own text
    // Here the source lies in the very block being replaced, whereas the line before passes a copy
    // held outside the heap.
    values::assign_instruction(e, values::make_text(e, "S3", 2), values::get_var(e, "S3"));
    expect_intact();
}

// The text heap's first fit, split, coalescing and compaction, written
// plainly: a text stored again into a variable frees its block and allocates
// anew. The table stores some texts in place; the blocks must come out the
// same after every assignment.
struct heap_model {
    struct block {
        uint32_t offset, size;
        int owner;  // variable number, -1 free
    };
    // The blocks stay sorted by offset and cover the 3,004 bytes without holes, and two free
    // blocks do not stay side by side.
    std::vector<block> list{{0, 3004, -1}};
    uint32_t compactions = 0;

    // Does nothing if `v` owns no block, as on its first store.
    void free_of(int v) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].owner != v) continue;
            list[i].owner = -1;
            // The right neighbour is merged first, so index `i` still names the same block when
            // the left one is looked at. One merge on each side is enough, because free neighbours
            // were joined earlier.
            if (i + 1 < list.size() && list[i + 1].owner < 0) {
                list[i].size += list[i + 1].size;
                list.erase(list.begin() + long(i) + 1);
            }
            if (i > 0 && list[i - 1].owner < 0) {
                list[i - 1].size += list[i].size;
                list.erase(list.begin() + long(i));
            }
            return;
        }
    }
    long first_fit(uint32_t n) const {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].owner < 0 && list[i].size >= n) return long(i);
        return -1;
    }
    void compact() {
        ++compactions;
        std::vector<block> used;
        uint32_t running = 0;
        for (const block& b : list)
            if (b.owner >= 0) {
                used.push_back({running, b.size, b.owner});
                running += b.size;
            }
        // A completely full heap gets no free block; one of size 0 would not match the table's
        // layout.
        if (running < 3004) used.push_back({running, 3004 - running, -1});
        list = used;
    }
    void store(int v, size_t chars) {
        // Characters are rounded up to an even number plus 4 bytes: 5 give 5 + 1 + 4 = 10. An
        // empty text counts as the four-byte null text, hence 8.
        const uint32_t n = chars == 0 ? 8 : uint32_t(chars + chars % 2 + 4);
        // Freed before the search, so the variable's old block, joined with free neighbours, may
        // serve the new text.
        free_of(v);
        long i = first_fit(n);
        if (i < 0) {
            compact();
            i = first_fit(n);
        }
        ASSERT_GE(i, 0);
        block& b = list[size_t(i)];
        if (b.size != n) list.insert(list.begin() + i + 1, {b.offset + n, b.size - n, -1});
        // Indexes the list again because the insert above may have moved its storage, which leaves
        // `b` dangling.
        list[size_t(i)].size = n;
        list[size_t(i)].owner = v;
    }
};

TEST_F(var_table_test, texts_stored_again_leave_the_heap_as_free_and_allocate_would) {
    // Texts that grow, shrink, stay the same, turn empty (stored as the null
    // text), through both assignment roads, sometimes a variable's own text
    // or another's, with the heap full enough to compact now and then.
    heap_model model;
    constexpr int N = 12;
    const char* names[N] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"};
    std::string held[N];
    // Maps the model's variable numbers 0 to 11 to the table's record numbers, needed to compare
    // block owners.
    std::vector<int32_t> record(N, -1);
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        // A fixed seed makes a failing step repeatable. The low bits of such a generator repeat
        // with short periods, so they are shifted out.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int v = 0; v < N; ++v) {
        held[v] = std::string(10 + 3 * size_t(v), char('a' + v));
        ASSERT_EQ(set_text(names[v], held[v]), 1);
        model.store(v, held[v].size());
        record[size_t(v)] = values::plain_record(e, names[v]);
    }
    int moved = 0, kept = 0;
    for (int step = 0; step < 6000; ++step) {
        const int v = int(next(N));
        std::string text;
        // Four of the nine outcomes take the default with 170 characters or more, which keeps the
        // heap full enough to need compaction.
        switch (next(9)) {
            case 0: text = held[v]; break;                          // the same again
            case 1: text = held[v] + std::string(next(40), 'x'); break;  // longer
            case 2: text = held[v].substr(0, next(uint32_t(held[v].size()) + 1)); break;
            case 3: text = held[next(N)]; break;                    // another's text
            case 4: text = std::string(next(30), char('A' + step % 26)); break;
            default: text = std::string(170 + next(60), char('a' + step % 26)); break;
        }
        // At most 228 + 4 = 232 bytes for each of twelve texts is 2,784, so after a compaction a
        // store cannot run out of the 3,004 bytes.
        if (text.size() > 228) text.resize(228);  // all of them always fit
        if (text.empty()) text = std::string("\xFF\xFF\xFF\x7F", 4);
        // Taken before the store: it serves as the source of a self-assignment and later tells
        // whether the reference changed.
        const vref own = values::get_var(e, names[v]);
        if (text == held[v] && next(2)) {
            // The variable's own storage as the source.
            ASSERT_EQ(values::assign_to_record(e, record[size_t(v)], own), 1);
        } else if (next(2)) {
            const vref t = values::make_text(e, text.data(), uint16_t(text.size()));
            ASSERT_EQ(values::assign_to_record(e, record[size_t(v)], t), 1);
            // Drops the temporary made for this step, so that temporaries do not pile up over
            // 6,000 steps.
            values::temp_reset(e);
        } else {
            ASSERT_EQ(set_text(names[v], text), 1);
        }
        held[v] = text;
        model.store(v, text.size());
        values::heap_block_info b[32];
        const int n = values::heap_layout(e, b, 32);
        ASSERT_EQ(size_t(n), model.list.size()) << "step " << step;
        for (int i = 0; i < n; ++i) {
            const heap_model::block& m = model.list[size_t(i)];
            ASSERT_EQ(b[i].offset, m.offset) << "step " << step << " block " << i;
            ASSERT_EQ(b[i].size, m.size) << "step " << step << " block " << i;
            ASSERT_EQ(b[i].owner, m.owner < 0 ? -1 : record[size_t(m.owner)]) << "step " << step << " block " << i;
        }
        ASSERT_EQ(values::heap_compactions(e), model.compactions);
        // Every variable is read again, since storing one text may move the others.
        for (int k = 0; k < N; ++k) ASSERT_EQ(text_of(names[k]), held[k]) << "step " << step;
        ASSERT_EQ(values::text_vars_used(e), N);
        (values::get_var(e, names[v]) == own ? kept : moved) += 1;
    }
    // Both kinds of store, and compactions in between.
    EXPECT_GE(model.compactions, 3u);
    // Guards the test itself: if the random texts stopped reaching one of the two outcomes, the
    // comparisons above would prove little.
    EXPECT_GT(kept, 500);
    EXPECT_GT(moved, 500);
}

TEST_F(var_table_test, exhaustion_is_fatal_error_8) {
    // The 129th text variable, however small.
    EXPECT_EQ(fatal_code([&] {
                  // One-character texts take 6 bytes each, 774 for 129, so it is the count of text
                  // variables that runs out and not the heap.
                  for (int i = 0; i < 129; ++i) {
                      const std::string n = "T" + std::to_string(i);
                      set_text(n.c_str(), "x");
                  }
              }),
              1);
    EXPECT_EQ(values::text_vars_used(e), 128);
    EXPECT_NE(console::screen_text(e).find("30008"), std::string::npos);
}

TEST_F(var_table_test, exhaustion_of_cells_and_heap) {
    EXPECT_EQ(fatal_code([&] {
                  for (int i = 0; i < 129; ++i) set_int(("N" + std::to_string(i)).c_str(), i);
              }),
              1);
    // The fatal end leaves the engine full; a fresh one lets the heap limit be tested alone.
    SetUp();
    // 3,001 characters need 3,001 + 1 + 4 = 3,006 bytes, two more than an empty heap has.
    EXPECT_EQ(fatal_code([&] { set_text("T", std::string(3001, 'x')); }), 1);
    // The failed store must not leave a variable without a value behind.
    EXPECT_EQ(values::get_var(e, "T"), 0u);
    // 3000 characters fit exactly (3000 + 4 bytes).
    SetUp();
    EXPECT_EQ(set_text("T", std::string(3000, 'x')), 1);
}

}  // namespace
