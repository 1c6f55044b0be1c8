// Evaluation of a text variable's content as an expression (opcode 0xC2).
//
// The text is compiled into the compilation buffer of the current call level
// (in machine memory, so the code machine can run it) and executed by a
// sub-run whose code base is the block's first instruction. The sub-run
// releases what its code allocated, so its result is copied into the
// temporary area before anything else is allocated.
#include "expr/evaluate.h"

#include <cstring>

#include "expr/expr.h"
#include "formats/formats.h"
#include "machine/code_machine.h"
#include "run/errors.h"
#include "settings/settings.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive::expr {

namespace {

using values::vref;

// Longest text taken from the value.
constexpr int EVAL_TEXT_LIMIT = 1600;
// A "." form names a variable of at most 8 characters.
constexpr int DOT_FORM_LIMIT = 9;

constexpr int LEVELS = machine::MAX_CALL_DEPTH + 1;

struct eval_state {
    machine::addr buffers[LEVELS] = {};
    const uint8_t* memory = nullptr;  // the memory the buffers were carved from
    char text[EVAL_TEXT_LIMIT + 1];
    char dot_text[EVAL_TEXT_LIMIT + 1];
    // Room for the text in quotes, every quote doubled.
    char source[2 * EVAL_TEXT_LIMIT + 3];
};
eval_state ev;

bool buffers_ready() { return ev.memory == machine::mem.bytes && ev.buffers[0] != 0; }

// Drops leading and trailing blanks in place; returns the new start.
const char* trim(const char* s, int& n) {
    while (n > 0 && *s == ' ') ++s, --n;
    while (n > 0 && s[n - 1] == ' ') --n;
    return s;
}

// The value's text form, cut and trimmed, copied into buf.
const char* text_of(vref v, char* buf, int& n) {
    formats::text_view t = formats::value_to_text_limited(EVAL_TEXT_LIMIT, buf, v);
    n = t.length;
    return trim(t.chars, n);
}

}  // namespace

void expr_init() {
    ev.memory = machine::mem.bytes;
    for (auto& b : ev.buffers) b = machine::memory_carve(EXPR_BUFFER_SIZE, 2);
    if (ev.buffers[LEVELS - 1] == 0)
        for (auto& b : ev.buffers) b = 0;  // memory too small: evaluation falls back to the text
}

vref evaluate_text_value(vref value) {
    int n = 0;
    const char* s = text_of(value, ev.text, n);

    // ".name": the value of another variable; a text one is evaluated instead.
    if (n >= 1 && n <= DOT_FORM_LIMIT && s[0] == '.') {
        char name[DOT_FORM_LIMIT + 1];
        std::memcpy(name, s + 1, size_t(n - 1));
        name[n - 1] = 0;
        if (vref other = values::get_var(name)) {
            if (!values::is_text_type(values::type_of(other))) return other;
            s = text_of(other, ev.dot_text, n);
        }
    }

    if (values::text_is_null(s, uint16_t(n))) {
        const uint8_t expected = machine::expected_type();
        return values::null_constant(values::is_data_type(expected) ? expected : uint16_t(values::TEXT));
    }

    // A text that is not a parenthesised expression is quoted so that it
    // compiles to one literal; quote characters inside are doubled so that
    // the literal keeps the whole text.
    const char* source = s;
    if (s[0] != '(') {
        const char quote = char(settings::current.quote_char);
        if (quote == 0) return values::make_text(s, uint16_t(n));
        int k = 0;
        ev.source[k++] = quote;
        for (int i = 0; i < n; ++i) {
            if (s[i] == quote) ev.source[k++] = quote;
            ev.source[k++] = s[i];
        }
        ev.source[k++] = quote;
        ev.source[k] = 0;
        source = ev.source;
    } else {
        std::memcpy(ev.source, s, size_t(n));
        ev.source[n] = 0;
        source = ev.source;
    }

    if (!buffers_ready()) expr_init();
    const int level = machine::m.call_depth;
    const machine::addr buffer = level >= 0 && level < LEVELS ? ev.buffers[level] : 0;
    if (buffer == 0 || !compile_expression(0, source, EXPR_BUFFER_SIZE, machine::at(buffer)))
        return values::make_text(s, uint16_t(n));

    const uint32_t r = machine::sub_run({buffer + 2, 0});
    switch (r) {
        case machine::RUN_ABORTED: run::abort_run();
        case machine::RUN_TRUE: return values::copy_value(values::constants.true_value);
        case machine::RUN_FALSE: return values::copy_value(values::constants.false_value);
        case machine::RUN_NO_RESULT: return values::constants.null_of[values::TEXT];
        default: return values::copy_value(r);
    }
}

}  // namespace revive::expr
