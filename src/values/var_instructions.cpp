// The variable instructions: references that push a variable's value (or a
// stand-in when it is absent), column references that find no open table,
// and the declare and assign statements.
#include <cstring>

#include "core/registers.h"
#include "formats/formats.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "values/var_table.h"
#include "values/layer.h"

namespace revive::values {

namespace {

constexpr uint16_t ERR_NO_VARIABLE = 20;

enum reference_selector { REF_STRICT, REF_STRICT_ZERO, REF_OR_NAME, REF_DOT, REF_DOT_EVAL };

// A name as the table sees it: the value's text form cut to 8 characters.
// A null value stands for the null text's characters, which no variable can
// have: assignments refuse them (2177) and lookups find nothing.
struct table_name {
    char text[NAME_SIGNIFICANT + 1];
    bool long_text;  // a TEXT of more than 8 characters
};

void name_of(values_layer& e, vref v, table_name& out) {
    const uint16_t t = type_of(e, v);
    check_type_code(e, t);
    out.long_text = t == TEXT && text_length(e, v) > NAME_SIGNIFICANT;
    if (is_null(e, v)) {
        const char null_chars[] = {char(0xFF), char(0xFF), char(0xFF), char(0x7F), 0};
        std::memcpy(out.text, null_chars, sizeof null_chars);
        return;
    }
    formats::value_to_text_limited(e, NAME_SIGNIFICANT, out.text, v);
}

[[noreturn]] void no_such_variable(values_layer& e, vref name) {
    char shown[80];
    formats::value_to_text_limited(e, int(sizeof shown) - 1, shown, name);
    run::set_message_arg(e, 0, shown);
    run::set_error_code(e, ERR_NO_VARIABLE);
    run::abort_run(e);
}

// The variable's own storage, or a copy of a text under the text-copy flag.
vref pushed(values_layer& e, vref v) {
    if (e.vt.text_copy_flag && is_text_type(type_of(e, v))) return copy_value(e, v);
    return v;
}

vref null_as_zero(values_layer& e, vref v) {
    const uint16_t t = type_of(e, v);
    if (e.current.null_as_zero && is_numeric_type(t) && is_null(e, v)) return zero_constant(e, t);
    return v;
}

// "." followed by the name's text; the name is released first (prepend_char
// copies correctly when the name lies directly below the new value).
vref dot_name(values_layer& e, vref name) {
    if (is_text_type(type_of(e, name)) && !is_null(e, name)) {
        temp_release(e, name);
        return prepend_char(e, name, '.');
    }
    char buf[formats::FORMAT_BUF_MIN + 1];
    buf[0] = '.';
    const formats::text_view tv = formats::value_to_text_limited(e, formats::FORMAT_BUF_MIN - 1, buf + 1, name);
    temp_release(e, name);
    return make_text(e, buf, uint16_t(tv.length + 1));
}

}  // namespace

int16_t current_module_level(values_layer& e) { return e.m.module_level; }

int32_t fill_name_cache(values_layer& e, vref name) {
    if (type_of(e, name) != TEXT) return -1;
    const uint16_t len = text_length(e, name);
    if (len == 0 || len > NAME_SIGNIFICANT) return -1;
    char text[NAME_SIGNIFICANT + 1];
    std::memcpy(text, machine::at(e, name + 2), len);
    text[len] = '\0';
    if (std::strlen(text) != len) return -1;  // a zero byte inside: the general road
    const int32_t r = plain_record(e, text);
    if (r < 0) return -1;
    name_cache_entry c;
    c.name = name;
    c.generation = e.vt.var_generation;
    std::memcpy(&c.head, machine::at(e, name - 2), 8);
    std::memcpy(&c.tail, machine::at(e, name + 6), 4);
    // "%n" means another variable at every module level.
    c.level = len == 2 && text[0] == '%' ? current_module_level(e) : -1;
    c.record = r;
    e.vt.name_cache[(name >> 1) & 255] = c;
    return r;
}

namespace {

// 0xC2 on a variable's value: a text one is evaluated as an expression.
vref evaluated(values_layer& e, vref v) {
    if (is_text_type(type_of(e, v)) && e.up.evaluate_text) return e.up.evaluate_text(e, v);
    return v;
}

}  // namespace

vref var_reference(values_layer& e, int selector, vref name) {
    if (selector <= REF_STRICT_ZERO || selector == REF_DOT_EVAL) {
        const int32_t r = cached_record(e, name);
        if (r >= 0) {
            const vref v = record_value(e, r);
            temp_release(e, name);
            if (selector == REF_DOT_EVAL) return evaluated(e, v);
            return pushed(e, selector == REF_STRICT_ZERO ? null_as_zero(e, v) : v);
        }
    }
    table_name nm;
    name_of(e, name, nm);
    const bool strict_length = selector <= REF_OR_NAME && nm.long_text;
    const vref v = strict_length ? 0 : get_var(e, nm.text);
    switch (selector) {
        case REF_OR_NAME:
            // The name itself stays allocated: it is the result.
            if (!v) return name;
            temp_release(e, name);
            return pushed(e, null_as_zero(e, v));
        case REF_DOT:
            if (!v) return dot_name(e, name);
            temp_release(e, name);
            return pushed(e, v);
        case REF_DOT_EVAL:
            if (!v) return dot_name(e, name);
            temp_release(e, name);
            return evaluated(e, v);
        case REF_STRICT_ZERO:
            if (!v) no_such_variable(e, name);
            temp_release(e, name);
            return pushed(e, null_as_zero(e, v));
        default:
            if (!v) no_such_variable(e, name);
            temp_release(e, name);
            return pushed(e, v);
    }
}

vref column_reference(values_layer& e, int selector, vref name) {
    // No table is ever open, so no column is found. Two of the forms then
    // take the variable of that name, else the name itself.
    if (selector == 1 || selector == 3) return var_reference(e, REF_OR_NAME, name);
    run::abort_run(e);
}

void declare_instruction(values_layer& e, uint8_t type, vref name) {
    table_name nm;
    name_of(e, name, nm);
    // The type byte is the forced type and also checked as the source type,
    // so a byte outside 1..8 is fatal error 1.
    set_var(e, type, nm.text, nullptr, 0, type);
}

void assign_instruction(values_layer& e, vref name, vref value) {
    const int32_t r = cached_record(e, name);
    if (r >= 0) {
        // The cache resolves only ordinary variables: no name text, no lookup.
        if (!assign_same_fixed(e, r, value)) assign_to_record(e, r, value);
        return;
    }
    table_name nm;
    name_of(e, name, nm);
    const uint16_t t = type_of(e, value);
    check_type_code(e, t);
    if (is_text_type(t)) set_var(e, 0, nm.text, machine::at(e, value + 2), text_length(e, value), t);
    else set_var(e, 0, nm.text, machine::at(e, value), value_data_length(e, value), t);
}

}  // namespace revive::values
