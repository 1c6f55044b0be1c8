// The variable instructions: references that push a variable's value (or a
// stand-in when it is absent), column references that find no open table,
// and the declare and assign statements.
#include <cstring>

#include "expr/evaluate.h"
#include "machine/code_machine.h"
#include "formats/formats.h"
#include "run/errors.h"
#include "run/messages.h"
#include "settings/settings.h"
#include "values/temp_area.h"
#include "values/var_table.h"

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

void name_of(vref v, table_name& out) {
    const uint16_t t = type_of(v);
    check_type_code(t);
    out.long_text = t == TEXT && text_length(v) > NAME_SIGNIFICANT;
    if (is_null(v)) {
        const char null_chars[] = {char(0xFF), char(0xFF), char(0xFF), char(0x7F), 0};
        std::memcpy(out.text, null_chars, sizeof null_chars);
        return;
    }
    formats::value_to_text_limited(NAME_SIGNIFICANT, out.text, v);
}

[[noreturn]] void no_such_variable(vref name) {
    char shown[80];
    formats::value_to_text_limited(int(sizeof shown) - 1, shown, name);
    run::set_message_arg(0, shown);
    run::set_error_code(ERR_NO_VARIABLE);
    run::abort_run();
}

// The variable's own storage, or a copy of a text under the text-copy flag.
vref pushed(vref v) {
    if (text_copy_flag && is_text_type(type_of(v))) return copy_value(v);
    return v;
}

vref null_as_zero(vref v) {
    const uint16_t t = type_of(v);
    if (settings::current.null_as_zero && is_numeric_type(t) && is_null(v)) return zero_constant(t);
    return v;
}

// "." followed by the name's text; the name is released first (prepend_char
// copies correctly when the name lies directly below the new value).
vref dot_name(vref name) {
    if (is_text_type(type_of(name)) && !is_null(name)) {
        temp_release(name);
        return prepend_char(name, '.');
    }
    char buf[formats::FORMAT_BUF_MIN + 1];
    buf[0] = '.';
    const formats::text_view tv = formats::value_to_text_limited(formats::FORMAT_BUF_MIN - 1, buf + 1, name);
    temp_release(name);
    return make_text(buf, uint16_t(tv.length + 1));
}

}  // namespace

int16_t current_module_level() { return machine::m.module_level; }

int32_t fill_name_cache(vref name) {
    if (type_of(name) != TEXT) return -1;
    const uint16_t len = text_length(name);
    if (len == 0 || len > NAME_SIGNIFICANT) return -1;
    char text[NAME_SIGNIFICANT + 1];
    std::memcpy(text, machine::at(name + 2), len);
    text[len] = '\0';
    if (std::strlen(text) != len) return -1;  // a zero byte inside: the general road
    const int32_t r = plain_record(text);
    if (r < 0) return -1;
    name_cache_entry e;
    e.name = name;
    e.generation = var_generation;
    std::memcpy(&e.head, machine::at(name - 2), 8);
    std::memcpy(&e.tail, machine::at(name + 6), 4);
    // "%n" means another variable at every module level.
    e.level = len == 2 && text[0] == '%' ? current_module_level() : -1;
    e.record = r;
    name_cache[(name >> 1) & 255] = e;
    return r;
}

vref var_reference(int selector, vref name) {
    if (selector <= REF_STRICT_ZERO) {
        const int32_t r = cached_record(name);
        if (r >= 0) {
            const vref v = record_value(r);
            temp_release(name);
            return pushed(selector == REF_STRICT_ZERO ? null_as_zero(v) : v);
        }
    }
    table_name nm;
    name_of(name, nm);
    const bool strict_length = selector <= REF_OR_NAME && nm.long_text;
    const vref v = strict_length ? 0 : get_var(nm.text);
    switch (selector) {
        case REF_OR_NAME:
            // The name itself stays allocated: it is the result.
            if (!v) return name;
            temp_release(name);
            return pushed(null_as_zero(v));
        case REF_DOT:
            if (!v) return dot_name(name);
            temp_release(name);
            return pushed(v);
        case REF_DOT_EVAL:
            if (!v) return dot_name(name);
            temp_release(name);
            if (is_text_type(type_of(v))) return expr::evaluate_text_value(v);
            return v;
        case REF_STRICT_ZERO:
            if (!v) no_such_variable(name);
            temp_release(name);
            return pushed(null_as_zero(v));
        default:
            if (!v) no_such_variable(name);
            temp_release(name);
            return pushed(v);
    }
}

vref column_reference(int selector, vref name) {
    // No table is ever open, so no column is found. Two of the forms then
    // take the variable of that name, else the name itself.
    if (selector == 1 || selector == 3) return var_reference(REF_OR_NAME, name);
    run::abort_run();
}

void declare_instruction(uint8_t type, vref name) {
    table_name nm;
    name_of(name, nm);
    // The type byte is the forced type and also checked as the source type,
    // so a byte outside 1..8 is fatal error 1.
    set_var(type, nm.text, nullptr, 0, type);
}

void assign_instruction(vref name, vref value) {
    const int32_t r = cached_record(name);
    if (r >= 0 && assign_same_fixed(r, value)) return;
    table_name nm;
    name_of(name, nm);
    const uint16_t t = type_of(value);
    check_type_code(t);
    if (is_text_type(t)) set_var(0, nm.text, machine::at(value + 2), text_length(value), t);
    else set_var(0, nm.text, machine::at(value), value_data_length(value), t);
}

}  // namespace revive::values
