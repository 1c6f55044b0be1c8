// Translated converting assignments. The shape:
//
//   push_const NAME, an expression, assign, statement_end, and a jump that
//   follows the checkpoint (folded into the statement)
//
// where an expression is built from variable references, constants of the
// code (a list excepted), small integers, the static INTEGER 0 and null
// TEXT, + - * / over the types the operators compute without a
// concatenation, and DIM, MOD and SIGN of two INTEGER values. The value is
// assigned as the assign instruction assigns it, converted to the target's
// type by the same routines under the settings of the moment, so nothing
// about the formats is decided here.
//
// Every step calls what the byte code's handler calls for the operands at
// hand, in its order, so the temporary area receives the same bytes and
// marks. Before a step that could raise, the operands are checked so that
// it cannot: the operator's type table allows the pair, the function's
// arguments are INTEGER values, there is room in the temporary area. When a
// check fails, the temporary area's position goes back to the statement's
// start and the byte code runs the statement from there; it rebuilds the
// same bytes, so nothing differs. The assignment is the only routine that
// can end the run (the variable table full, fatal error 8) or record an
// error (2178, a text that does not read as the target's type), and it
// finds the registers its instruction would have saved.
#include "machine/translate_convert.h"

#include "console/console.h"
#include "machine/layer.h"
#include "machine/translate.h"
#include "machine/translate_parse.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive::machine {

using values::vref;
using cs = convert_statement;

namespace {

constexpr uint8_t OP_PUSH_CONST = 0x65, OP_VAR_REF = 0xE9, OP_PUSH_SMALL_INT = 0xD5, OP_PUSH_INT_ZERO = 0xD3;
constexpr uint8_t OP_PUSH_NULL_TEXT = 0xD6, OP_ADD = 0x47, OP_SUBTRACT = 0x48, OP_MULTIPLY = 0x49,
                  OP_DIVIDE = 0x4A, OP_ASSIGN = 0xA9;
// The INTEGER functions of two arguments: DIM, MOD and SIGN. On two INTEGER
// values they build an INTEGER (or take the null one) and raise nothing.
constexpr uint8_t INTEGER_FUNCTIONS[] = {0x02, 0x0A, 0x0B};

consteval bool functions_take_two() {
    for (uint8_t f : INTEGER_FUNCTIONS) {
        const opcode_info& row = OPCODES[f];
        if (row.lay != layout::none || row.pops != 2) return false;
        bool listed = false;
        for (const auto& t : functions::FUNCTION_TABLE) listed |= t.code == f && t.args == 2;
        if (!listed) return false;
    }
    return true;
}
static_assert(functions_take_two(), "converting assignments' functions out of step with the opcode and function tables");

struct parser : statement_parser<parser, cs, cs::MAX_VARS> {
    bool add(uint8_t kind, uint8_t arg = 0, uint16_t offset = 0) {
        if (s.step_count >= cs::MAX_STEPS || s.count >= 0xFF) return false;
        s.steps[s.step_count++] = {kind, arg, offset, nullptr};
        return true;
    }
    bool push() { return ++depth <= cs::MAX_DEPTH; }

    // A constant of a data type whose bytes lie inside the code, as the
    // push instruction requires.
    bool constant_inside(uint16_t c) const {
        if (c < 2 || !in(c - 2u, 4)) return false;
        const uint16_t t = get16(code + c - 2);
        if (!values::is_data_type(t)) return false;
        const uint32_t n = values::is_text_type(t) ? 2u + word(c) : values::STORAGE_SIZE[t] - 2u;
        return in(c, n);
    }

    bool expression(uint32_t& p, bool condition) {
        if (condition) return false;
        for (;;) {
            if (!in(p, 1)) return false;
            const uint8_t op = code[p];
            if (op == OP_PUSH_CONST) {
                if (!in(p, 4)) return false;
                const uint16_t c = word(p + 1);
                if (code[p + 3] == OP_VAR_REF) {
                    const int v = variable(c);
                    s.count += 2;
                    if (v < 0 || !add(cs::VAR, uint8_t(v))) return false;
                    p += 4;
                } else {
                    s.count += 1;
                    if (!constant_inside(c) || !add(cs::CONSTANT, 0, c)) return false;
                    p += 3;
                }
                if (!push()) return false;
            } else if (op == OP_PUSH_SMALL_INT) {
                s.count += 1;
                if (!in(p, 2) || !add(cs::SMALL_INT, code[p + 1]) || !push()) return false;
                p += 2;
            } else if (op == OP_PUSH_INT_ZERO || op == OP_PUSH_NULL_TEXT) {
                s.count += 1;
                if (!add(cs::FIXED, 0, op == OP_PUSH_NULL_TEXT) || !push()) return false;
                p += 1;
            } else if (op >= OP_ADD && op <= OP_DIVIDE) {
                s.count += 1;
                if (depth < 2 || !add(uint8_t(cs::ADD + (op - OP_ADD)))) return false;
                --depth;
                p += 1;
            } else if (is_integer_function(op)) {
                s.count += 1;
                const functions::function_body body = functions::fixed_function_body(op);
                if (depth < 2 || !body.routine || !add(cs::FUNCTION, uint8_t(body.selector))) return false;
                s.steps[s.step_count - 1].routine = body.routine;
                --depth;
                p += 1;
            } else if (op == OP_ASSIGN) {
                return depth == 1;
            } else {
                return false;
            }
        }
    }
    static bool is_integer_function(uint8_t op) {
        for (uint8_t f : INTEGER_FUNCTIONS)
            if (f == op) return true;
        return false;
    }

    void assignment_framed() { s.assign_at = uint8_t(s.count - 1); }
};

// The variable's record, found again through the name cache when the table
// has changed since, or for an alias at another module level.
inline int32_t resolve(machine_layer& e, cs::variable& v, addr base) {
    if (v.generation != e.vt.var_generation || (v.alias && v.level != e.m.module_level)) {
        const int32_t r = values::cached_record(e, base + v.name);
        if (r < 0) return -1;
        v.record = r;
        v.generation = e.vt.var_generation;
        v.level = e.m.module_level;
    }
    return v.record;
}

// Room for a value of up to 8 data bytes (a margin included) and its mark.
inline bool room(machine_layer& e) {
    return e.temp.cursor + 16 < e.temp.end && e.temp.mark_count + 1 < values::MAX_TEMP_MARKS;
}

inline bool numeric_type(uint16_t t) { return t == values::INTEGER || t == values::DOUBLE || t == values::CURRENCY; }

}  // namespace

bool parse_convert_statement(const uint8_t* code, uint32_t length, uint16_t off, convert_statement& s) {
    s = convert_statement{};
    parser p{{code, length, s}};
    if (!p.assignment(off)) return false;
    s.steps[s.step_count] = {cs::END, 0, 0, nullptr};
    for (int i = 0; i < s.var_count; ++i) s.has_alias |= s.vars[i].alias;
    return true;
}

bool converts_now(machine_layer& e, addr base, convert_statement& s) {
    for (int i = 0; i < s.var_count; ++i) {
        const int32_t r = resolve(e, s.vars[i], base);
        if (r >= 0 && !numeric_type(values::type_of(e, values::record_value(e, r)))) return true;
    }
    return false;
}

bool run_convert_statement(machine_layer& e, convert_statement& s, run_registers& r) {
    using namespace values;
    // A read under the text-copy flag copies the text: the byte code's.
    if (e.vt.text_copy_flag) return false;
    // The countdown covers the statement; room on the operand stack for
    // what the byte code pushes.
    if (r.cd <= s.count || r.sp + 1 + cs::MAX_DEPTH >= OPERAND_STACK_SIZE) return false;
    if (!s.records_known || s.generation != e.vt.var_generation || (s.has_alias && s.level != e.m.module_level)) {
        s.records_known = false;
        for (int i = 0; i < s.var_count; ++i)
            if (resolve(e, s.vars[i], r.base) < 0) return false;
        s.records_known = true;
        s.generation = e.vt.var_generation;
        s.level = e.m.module_level;
    }
    const temp_position start = temp_now(e);
    vref val[cs::MAX_DEPTH];
    int n = 0;
    for (const cs::step* x = s.steps;; ++x) {
        switch (x->kind) {
            case cs::VAR: val[n++] = record_value(e, s.vars[x->arg].record); continue;
            case cs::CONSTANT: val[n++] = r.base + x->offset; continue;
            case cs::FIXED: val[n++] = x->offset ? e.constants.null_of[TEXT] : e.constants.int_zero; continue;
            case cs::SMALL_INT:
                if (!room(e)) break;
                val[n++] = make_integer(e, x->arg);
                continue;
            case cs::ADD:
            case cs::SUBTRACT:
            case cs::MULTIPLY:
            case cs::DIVIDE: {
                const vref a = val[n - 2], b = val[n - 1];
                const int op = x->kind - cs::ADD;
                const uint16_t t = arith_result_type(op, type_of(e, a), type_of(e, b));
                if (t == 0 || t == TEXT || !room(e)) break;
                --n;
                val[n - 1] = op == 0 ? op_add(e, a, b) : op == 1 ? op_subtract(e, a, b) : op_arith(e, op - 2, a, b);
                continue;
            }
            case cs::FUNCTION: {
                vref* args = val + n - 2;
                if (type_of(e, args[0]) != INTEGER || type_of(e, args[1]) != INTEGER || !room(e)) break;
                // What call_function does for it, decoded once.
                temp_release(e, args[1]);
                temp_release(e, args[0]);
                const vref out = x->routine(e, x->arg, args, 2);
                --n;
                val[n - 1] = out;
                continue;
            }
            default: {  // END
                const int32_t target = s.vars[s.target].record;
                if (!assign_same_fixed(e, target, val[0])) {
                    // The registers the assign instruction saves.
                    e.m.ip = code_addr{r.base, uint16_t(s.checkpoint - 1)};
                    e.m.sp = r.sp;
                    e.m.countdown = r.cd - s.assign_at;
                    assign_to_record(e, target, val[0]);
                }
                expected_type(e) = EXPECT_NONE;
                r.sp = r.rsp;
                temp_reset(e);
                r.cd -= s.count - (s.folded_jump ? 1 : 0);
                e.m.ip = code_addr{r.base, s.checkpoint};
                e.m.sp = r.sp;
                e.m.countdown = r.cd;
                statement_end_quick(e);
                r.cd = e.m.countdown;  // a key read there may have paused the run (run/api.cpp)
                if (s.folded_jump) --r.cd;
                r.off = s.next;
                return true;
            }
        }
        // A check failed: the byte code runs the statement.
        temp_restore(e, start);
        return false;
    }
}

}  // namespace revive::machine
