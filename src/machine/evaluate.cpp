// Evaluation of a text variable's content as an expression (opcode 0xC2).
//
// The text is compiled into the compilation buffer of the current call level
// (in machine memory, so the code machine can run it) and executed by a
// sub-run whose code base is the block's first instruction. The sub-run
// releases what its code allocated, so its result is copied into the
// temporary area before anything else is allocated.
#include "machine/evaluate.h"

#include <algorithm>
#include <cstring>

#include "expr/expr.h"
#include "formats/formats.h"
#include "machine/code_machine.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "values/var_table.h"
#include "machine/layer.h"

namespace revive::expr {

namespace {

constexpr int LEVELS = machine::MAX_CALL_DEPTH + 1;

using values::vref;

// A "." form names a variable of at most 8 characters.
constexpr int DOT_FORM_LIMIT = 9;



bool buffers_ready(machine_layer& e) { return e.ev.memory == e.mem.bytes && e.ev.buffers[0] != 0; }

// Drops leading and trailing blanks in place; returns the new start.
const char* trim(const char* s, int& n) {
    while (n > 0 && *s == ' ') ++s, --n;
    while (n > 0 && s[n - 1] == ' ') --n;
    return s;
}

// The value's text form, cut and trimmed: a text's own characters (nothing
// that reads them runs the block), or its form written into buf.
const char* text_of(machine_layer& e, vref v, char* buf, int& n) {
    if (values::is_text_type(values::type_of(e, v)) && !values::is_null(e, v)) {
        n = std::min<int>(values::text_length(e, v), EVAL_TEXT_LIMIT);
        return trim(values::text_chars(e, v), n);
    }
    formats::text_view t = formats::value_to_text_limited(e, EVAL_TEXT_LIMIT, buf, v);
    n = t.length;
    return trim(t.chars, n);
}

// ------------------------------------------------------- compiled blocks

uint32_t text_hash(const char* s, int n) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; ++i) h = (h ^ uint8_t(s[i])) * 16777619u;
    return h;
}

bool same_source(const machine_layer& e, const cached_block& b, const char* s, int n) {
    return b.used != 0 && b.text.size() == size_t(n) && std::memcmp(b.text.data(), s, size_t(n)) == 0 &&
           std::memcmp(b.settings, &e.current, sizeof b.settings) == 0;
}

// The kept compilation of the trimmed text s under the current settings.
const cached_block* find_block(machine_layer& e, const char* s, int n) {
    block_cache& c = e.ev.cache;
    cached_block* found = nullptr;
    if (same_source(e, c.entries[c.last], s, n)) {
        found = &c.entries[c.last];
    } else {
        const uint32_t h = text_hash(s, n);
        for (int i = 0; i < BLOCK_CACHE_SIZE && !found; ++i)
            if (c.entries[i].hash == h && same_source(e, c.entries[i], s, n)) {
                found = &c.entries[i];
                c.last = i;
            }
        if (!found) return nullptr;
    }
    found->used = ++c.clock;
    ++c.hits;
    return found;
}

// Compiles the trimmed text s into the buffer at out and keeps the outcome
// in place of the least recently used entry. A text that is not a
// parenthesised expression is quoted, every quote character inside doubled,
// so that it compiles to one literal holding the whole text.
bool compile_and_keep(machine_layer& e, const char* s, int n, uint8_t* out) {
    char* const source = e.ev.source;
    if (s[0] != '(') {
        const char quote = char(e.current.quote_char);
        int k = 0;
        source[k++] = quote;
        for (int i = 0; i < n; ++i) {
            if (s[i] == quote) source[k++] = quote;
            source[k++] = s[i];
        }
        source[k++] = quote;
        source[k] = 0;
    } else {
        std::memcpy(source, s, size_t(n));
        source[n] = 0;
    }
    const bool compiled = compile_expression(e, 0, source, EXPR_BUFFER_SIZE, out);

    block_cache& c = e.ev.cache;
    int victim = 0;
    for (int i = 1; i < BLOCK_CACHE_SIZE; ++i)
        if (c.entries[i].used < c.entries[victim].used) victim = i;
    cached_block& b = c.entries[victim];
    b.used = ++c.clock;
    b.hash = text_hash(s, n);
    b.text.assign(s, size_t(n));
    std::memcpy(b.settings, &e.current, sizeof b.settings);
    b.compiled = compiled;
    if (compiled)
        b.block.assign(out, out + 2 + machine::get16(out));
    else
        b.block.clear();
    c.last = victim;
    ++c.compilations;
    return compiled;
}

// The block's result, copied into the temporary area where the sub-run's
// values were (an INTEGER through the inline builder: the same bytes).
vref copy_result(machine_layer& e, vref r) {
    if (values::type_of(e, r) != values::INTEGER) return values::copy_value(e, r);
    return values::make_integer(e, int32_t(machine::rd32(e, r)));
}

}  // namespace

void expr_init(machine_layer& e) {
    e.ev.memory = e.mem.bytes;
    for (auto& b : e.ev.buffers) b = machine::memory_carve(e, EXPR_BUFFER_SIZE, 2);
    if (e.ev.buffers[LEVELS - 1] == 0)
        for (auto& b : e.ev.buffers) b = 0;  // memory too small: evaluation falls back to the text
}

void forget_compiled_blocks(machine_layer& e) {
    for (cached_block& b : e.ev.cache.entries) b.used = 0;
}

vref evaluate_text_value(machine_layer& e, vref value) {
    int n = 0;
    const char* s = text_of(e, value, e.ev.text, n);

    // ".name": the value of another variable; a text one is evaluated instead.
    if (n >= 1 && n <= DOT_FORM_LIMIT && s[0] == '.') {
        char name[DOT_FORM_LIMIT + 1];
        std::memcpy(name, s + 1, size_t(n - 1));
        name[n - 1] = 0;
        if (vref other = values::get_var(e, name)) {
            if (!values::is_text_type(values::type_of(e, other))) return other;
            s = text_of(e, other, e.ev.dot_text, n);
        }
    }

    if (values::text_is_null(e, s, uint16_t(n))) {
        const uint8_t expected = machine::expected_type(e);
        return values::null_constant(e, values::is_data_type(expected) ? expected : uint16_t(values::TEXT));
    }

    // A text that is not a parenthesised expression is quoted so that it
    // compiles to one literal; it cannot be while there is no quote character.
    if (s[0] != '(' && e.current.quote_char == 0) return values::make_text(e, s, uint16_t(n));

    if (!buffers_ready(e)) expr_init(e);
    const int level = e.m.call_depth;
    const machine::addr buffer = level >= 0 && level < LEVELS ? e.ev.buffers[level] : 0;
    if (buffer == 0) return values::make_text(e, s, uint16_t(n));
    uint8_t* const out = machine::at(e, buffer);
    if (const cached_block* b = find_block(e, s, n)) {
        // The buffer gets the very bytes the compilation would write.
        if (!b->compiled) return values::make_text(e, s, uint16_t(n));
        std::memcpy(out, b->block.data(), b->block.size());
    } else if (!compile_and_keep(e, s, n, out)) {
        return values::make_text(e, s, uint16_t(n));
    }

    uint32_t r;
    {
        machine::code_limit_scope<machine_layer> own_code(e, EXPR_BUFFER_SIZE - 2);
        r = machine::sub_run(e, {buffer + 2, 0});
    }
    switch (r) {
        case machine::RUN_ABORTED: run::abort_run(e);
        case machine::RUN_TRUE: return values::copy_value(e, e.constants.true_value);
        case machine::RUN_FALSE: return values::copy_value(e, e.constants.false_value);
        case machine::RUN_NO_RESULT: return e.constants.null_of[values::TEXT];
        default: return copy_result(e, r);
    }
}

}  // namespace revive::expr

namespace revive::machine {

namespace {

values::vref evaluate_upcall(core_layer& e, values::vref text) {
    return expr::evaluate_text_value(static_cast<machine_layer&>(e), text);
}

}  // namespace

void install_upcalls(machine_layer& e) { e.up.evaluate_text = evaluate_upcall; }

}  // namespace revive::machine
