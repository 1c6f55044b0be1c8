// Kept compilations of evaluated texts: an evaluation that reuses a block
// must leave exactly what compiling the text afresh leaves (result, error,
// instruction count, temporary area, the level's buffer), whatever changed
// between the evaluations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/settings.h"
#include "core/value.h"
#include "machine/code_machine.h"
#include "machine/evaluate.h"
#include "run/engine.h"
#include "values/temp_area.h"
#include "values/var_table.h"

using namespace revive;

namespace {

void set_text(engine& e, const char* name, const std::string& t) {
    values::set_var(e, 0, name, reinterpret_cast<const uint8_t*>(t.data()), uint16_t(t.size()), values::TEXT);
}

void set_int(engine& e, const char* name, int32_t i) {
    uint8_t d[8] = {};
    std::memcpy(d, &i, 4);
    values::set_var(e, 0, name, d, 4, values::INTEGER);
}

// Everything an evaluation leaves that a later instruction could see.
struct outcome {
    uint32_t run = 0;
    uint16_t type = 0;
    std::vector<uint8_t> data;
    int error = 0;
    uint64_t steps = 0;
    uint32_t countdown = 0;
    values::addr cursor = 0;
    uint16_t marks = 0;
    std::vector<uint8_t> buffers;  // the compilation buffers of levels 0 and 1

    bool operator==(const outcome&) const = default;
};

// An engine that evaluates E with 0xC2 inside a sub-run (so at level 1),
// as a block of module code would.
struct evaluator {
    std::unique_ptr<engine> owned = std::make_unique<engine>();
    engine& e = *owned;
    machine::addr code = 0;
    bool fresh;  // forget every kept block before each evaluation

    explicit evaluator(bool always_compile) : fresh(always_compile) {
        run::engine_init_for_tests(e);
        expr::expr_init(e);
        code = machine::memory_carve(e, 64, 2);
        // 0x65 push the name constant "E", 0xC2 dot reference with
        // evaluation, 0xC1 return it.
        const uint8_t block[] = {0x65, 8, 0, 0xC2, 0xC1, 0, 3, 0, 1, 0, 'E', 0};
        std::memcpy(machine::at(e, code), block, sizeof block);
    }

    outcome evaluate(const std::string& text) {
        set_text(e, "E", text);
        if (fresh) expr::forget_compiled_blocks(e);
        e.errors.error_code = 0;
        outcome o;
        o.run = machine::sub_run(e, {code, 0});
        if (o.run > machine::RUN_NO_RESULT) {
            o.type = values::type_of(e, o.run);
            const uint16_t n = values::is_text_type(o.type) ? uint16_t(2 + values::text_length(e, o.run))
                                                            : values::value_data_length(e, o.run);
            const uint8_t* p = machine::at(e, o.run);
            o.data.assign(p, p + n);
        }
        o.error = e.errors.error_code;
        o.steps = e.m.steps;
        o.countdown = e.m.countdown;
        o.cursor = e.temp.cursor;
        o.marks = e.temp.mark_count;
        for (int level = 0; level < 2; ++level) {
            const uint8_t* b = machine::at(e, e.ev.buffers[level]);
            o.buffers.insert(o.buffers.end(), b, b + expr::EXPR_BUFFER_SIZE);
        }
        return o;
    }
};

using change_fn = void (*)(engine&);

// One evaluation, or (text null) a change made between evaluations.
struct step {
    const char* text;
    change_fn change = nullptr;
};

struct cache_case {
    const char* what;
    std::vector<step> steps;
    uint64_t compilations;  // of the engine that keeps blocks
};

void currency_hash(engine& e) { std::strcpy(e.current.currency_symbol, "#"); }
void currency_dollar(engine& e) { std::strcpy(e.current.currency_symbol, "$"); }

const cache_case CASES[] = {
    {"the same text again", {{"(1+2)*3"}, {"(1+2)*3"}, {"(1+2)*3"}}, 1},
    {"a plain text again", {{"12"}, {"hello"}, {"12"}, {"hello"}}, 2},
    {"a text that does not compile", {{"(a=b)"}, {"(1+"}, {"(a=b)"}, {"(1+"}}, 2},
    {"the variable the text names created and deleted",
     {{"(X*2)"},
      {nullptr, [](engine& e) { set_int(e, "X", 4); }},
      {"(X*2)"},
      {nullptr, [](engine& e) { values::delete_var(e, "X"); }},
      {"(X*2)"},
      {nullptr, [](engine& e) { set_text(e, "X", "(1+1)"); }},
      {"(X*2)"}},
     1},
    {"a text that names another variable's text",
     {{nullptr, [](engine& e) { set_text(e, "F", "(2*3)"); }},
      {".F"},
      {nullptr, [](engine& e) { set_text(e, "F", "(2*4)"); }},
      {".F"},
      {nullptr,
       [](engine& e) {
           values::delete_var(e, "F");
           set_int(e, "F", 7);
       }},
      {".F"}},
     2},
    {"the currency symbol changed and changed back",
     {{"($5*2)"}, {nullptr, currency_hash}, {"($5*2)"}, {"(#5*2)"}, {nullptr, currency_dollar}, {"($5*2)"}},
     3},
    {"the decimal point changed",
     {{"(1.5E3 + 1)"}, {nullptr, [](engine& e) { e.current.decimal_point = ','; }}, {"(1.5E3 + 1)"}},
     2},
    {"the null text changed",
     {{"(NIL & 1)"}, {nullptr, [](engine& e) { std::strcpy(e.current.null_text, "NIL"); }}, {"(NIL & 1)"}},
     2},
    {"the separator changed",
     {{"(MAX(1;5;2))"}, {nullptr, [](engine& e) { e.current.delimiter_char = ';'; }}, {"(MAX(1;5;2))"}},
     2},
    {"the blank changed",
     {{"(1_+_2)"}, {nullptr, [](engine& e) { e.current.blank_char = '_'; }}, {"(1_+_2)"}},
     2},
    {"the quote character changed",
     {{"(\"ab\" & #cd#)"},
      {"ab"},
      {nullptr, [](engine& e) { e.current.quote_char = '#'; }},
      {"(\"ab\" & #cd#)"},
      {"ab"},
      {nullptr, [](engine& e) { e.current.quote_char = 0; }},
      {"ab"}},
     4},
    {"the expected type changed",
     {{"(1+2)"},
      {nullptr, [](engine& e) { machine::expected_type(e) = values::DOUBLE; }},
      {"(1+2)"},
      {nullptr, [](engine& e) { machine::expected_type(e) = values::TEXT; }},
      {"(1+2)"}},
     1},
    {"a strict reference that aborts",
     {{"(.NOTHERE + 1)"}, {"(.NOTHERE + 1)"}, {nullptr, [](engine& e) { set_int(e, "NOTHERE", 1); }}, {"(.NOTHERE + 1)"}},
     1},
};

TEST(BlockCache, ReusedBlocksLeaveWhatAFreshCompilationLeaves) {
    for (const cache_case& c : CASES) {
        SCOPED_TRACE(c.what);
        evaluator kept(false), fresh(true);
        int evaluation = 0;
        for (const step& s : c.steps) {
            if (!s.text) {
                s.change(kept.e);
                s.change(fresh.e);
                continue;
            }
            SCOPED_TRACE(testing::Message() << "evaluation " << ++evaluation << " of " << s.text);
            const outcome a = kept.evaluate(s.text), b = fresh.evaluate(s.text);
            EXPECT_EQ(a.run, b.run);
            EXPECT_EQ(a.type, b.type);
            EXPECT_EQ(a.data, b.data);
            EXPECT_EQ(a.error, b.error);
            EXPECT_EQ(a.steps, b.steps);
            EXPECT_EQ(a.countdown, b.countdown);
            EXPECT_EQ(a.cursor, b.cursor);
            EXPECT_EQ(a.marks, b.marks);
            EXPECT_TRUE(a.buffers == b.buffers) << "the compilation buffers differ";
        }
        EXPECT_EQ(kept.e.ev.cache.compilations, c.compilations);
    }
}

// A full cache gives up its least recently used block; a text compiled
// again after that still gives the same.
TEST(BlockCache, EvictionKeepsTheRecentlyUsedBlocks) {
    evaluator kept(false), fresh(true);
    auto text = [](int k) { return "(" + std::to_string(k) + "+1)"; };
    auto both = [&](const std::string& t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(kept.evaluate(t) == fresh.evaluate(t));
    };
    both(text(0));
    for (int k = 1; k <= expr::BLOCK_CACHE_SIZE; ++k) {
        both(text(k));
        both(text(0));  // stays the most recently used
    }
    EXPECT_EQ(kept.e.ev.cache.compilations, uint64_t(expr::BLOCK_CACHE_SIZE + 1));
    both(text(1));  // the least recently used: evicted by the last new text
    EXPECT_EQ(kept.e.ev.cache.compilations, uint64_t(expr::BLOCK_CACHE_SIZE + 2));
    both(text(0));
    both(text(expr::BLOCK_CACHE_SIZE));
    EXPECT_EQ(kept.e.ev.cache.compilations, uint64_t(expr::BLOCK_CACHE_SIZE + 2));
}

// Each engine keeps its own blocks: the same text under other settings in
// another engine compiles for that engine's settings.
TEST(BlockCache, EnginesKeepTheirOwnBlocks) {
    evaluator one(false), two(false), two_fresh(true);
    currency_hash(two.e);
    currency_hash(two_fresh.e);
    const outcome first = one.evaluate("($5*2)");
    EXPECT_TRUE(two.evaluate("($5*2)") == two_fresh.evaluate("($5*2)"));
    EXPECT_EQ(two.e.ev.cache.compilations, 1u);
    EXPECT_NE(first.type, two.evaluate("($5*2)").type) << "the settings tell «$5» from a name";
    const outcome again = one.evaluate("($5*2)");
    EXPECT_EQ(again.type, first.type);
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(one.e.ev.cache.compilations, 1u);
}

}  // namespace
