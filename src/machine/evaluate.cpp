// Evaluation of a text variable's content as an expression (opcode 0xC2).
//
// The text is compiled into the compilation buffer of the current call level
// (in machine memory, so the code machine can run it) and executed by a
// sub-run whose code base is the block's first instruction. The sub-run
// releases what its code allocated, so its result is copied into the
// temporary area before anything else is allocated.
#include "machine/evaluate.h"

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

// The value's text form, cut and trimmed, copied into buf.
const char* text_of(machine_layer& e, vref v, char* buf, int& n) {
    formats::text_view t = formats::value_to_text_limited(e, EVAL_TEXT_LIMIT, buf, v);
    n = t.length;
    return trim(t.chars, n);
}

}  // namespace

void expr_init(machine_layer& e) {
    e.ev.memory = e.mem.bytes;
    for (auto& b : e.ev.buffers) b = machine::memory_carve(e, EXPR_BUFFER_SIZE, 2);
    if (e.ev.buffers[LEVELS - 1] == 0)
        for (auto& b : e.ev.buffers) b = 0;  // memory too small: evaluation falls back to the text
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
    // compiles to one literal; quote characters inside are doubled so that
    // the literal keeps the whole text.
    const char* source = s;
    if (s[0] != '(') {
        const char quote = char(e.current.quote_char);
        if (quote == 0) return values::make_text(e, s, uint16_t(n));
        int k = 0;
        e.ev.source[k++] = quote;
        for (int i = 0; i < n; ++i) {
            if (s[i] == quote) e.ev.source[k++] = quote;
            e.ev.source[k++] = s[i];
        }
        e.ev.source[k++] = quote;
        e.ev.source[k] = 0;
        source = e.ev.source;
    } else {
        std::memcpy(e.ev.source, s, size_t(n));
        e.ev.source[n] = 0;
        source = e.ev.source;
    }

    if (!buffers_ready(e)) expr_init(e);
    const int level = e.m.call_depth;
    const machine::addr buffer = level >= 0 && level < LEVELS ? e.ev.buffers[level] : 0;
    if (buffer == 0 || !compile_expression(e, 0, source, EXPR_BUFFER_SIZE, machine::at(e, buffer)))
        return values::make_text(e, s, uint16_t(n));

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
        default: return values::copy_value(e, r);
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
