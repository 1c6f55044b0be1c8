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

#include <cstring>
#include <iterator>

#include "console/console.h"
#include "machine/double_arith.h"
#include "machine/layer.h"
#include "machine/translate.h"
#include "machine/translate_parse.h"
#include "values/numeric_rules.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive::machine {

using values::vref;
using cs = convert_statement;

namespace {

constexpr uint8_t OP_PUSH_CONST = opcode_of("push_const"), OP_VAR_REF = opcode_of("var_ref");
constexpr uint8_t OP_PUSH_SMALL_INT = opcode_of("push_small_int"), OP_PUSH_INT_ZERO = opcode_of("push_int_zero");
constexpr uint8_t OP_PUSH_NULL_TEXT = opcode_of("push_null_text"), OP_ASSIGN = opcode_of("assign");
// The four operators, taken as one range in the table's order.
constexpr uint8_t OP_ADD = opcode_of("add"), OP_DIVIDE = opcode_of("divide");
static_assert(opcode_of("subtract") == OP_ADD + 1 && opcode_of("multiply") == OP_ADD + 2 && OP_DIVIDE == OP_ADD + 3);
// The INTEGER functions of two arguments: DIM, MOD and SIGN. On two INTEGER
// values they build an INTEGER (or take the null one) and raise nothing.
constexpr uint8_t INTEGER_FUNCTIONS[] = {opcode_of("dim"), opcode_of("mod"), opcode_of("sign")};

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
        if (kind >= cs::SMALL_INT && kind != cs::FIXED) ++s.temps;  // builds a temporary
        return true;
    }
    bool push() { return ++depth <= cs::MAX_DEPTH; }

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

// Room for the temporaries a statement builds, each of up to 8 data bytes
// (a margin included), and their marks: checked once, as if none were
// released before the next is built.
inline bool room(machine_layer& e, const convert_statement& s) {
    return e.temp.cursor + 16u * (s.temps + 1u) < e.temp.end && e.temp.mark_count + s.temps + 1u < values::MAX_TEMP_MARKS;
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

uint32_t run_convert_statements(machine_layer& e, image_translations& img, int index, run_registers& r) {
    using namespace values;
    uint32_t ran = 0;
next_statement:
    convert_statement& s = img.convert_statements[size_t(index)];
    // A read under the text-copy flag copies the text: the byte code's.
    if (e.vt.text_copy_flag) return ran;
    // The countdown covers the statement; room on the operand stack for
    // what the byte code pushes.
    if (r.cd <= s.count || r.sp + 1 + cs::MAX_DEPTH >= OPERAND_STACK_SIZE || !room(e, s)) return ran;
    if (!s.records_known || s.generation != e.vt.var_generation || (s.has_alias && s.level != e.m.module_level))
        [[unlikely]] {
        s.records_known = false;
        for (int i = 0; i < s.var_count; ++i)
            if (resolve(e, s.vars[i], r.base) < 0) return ran;
        s.records_known = true;
        s.generation = e.vt.var_generation;
        s.level = e.m.module_level;
    }
    const temp_position start = temp_now(e);
    vref val[cs::MAX_DEPTH];
    int n = 0;
    {
        // Threaded: each step goes straight to the next one's code.
        static constexpr const void* STEP[] = {&&var, &&constant, &&small_int, &&fixed,    &&add,
                                               &&add, &&multiply, &&multiply,  &&function, &&end};
        static_assert(std::size(STEP) == cs::END + 1);
        const cs::step* x = s.steps;
#define REVIVE_NEXT_STEP() goto* STEP[(++x)->kind]
        goto* STEP[x->kind];
    var:
        val[n++] = record_value(e, s.vars[x->arg].record);
        REVIVE_NEXT_STEP();
    constant:
        val[n++] = r.base + x->offset;
        REVIVE_NEXT_STEP();
    fixed:
        val[n++] = x->offset ? e.constants.null_of[TEXT] : e.constants.int_zero;
        REVIVE_NEXT_STEP();
    small_int:
        val[n++] = make_integer(e, x->arg);
        REVIVE_NEXT_STEP();
    add: {  // and subtract: the dispatch loop's INTEGER and DOUBLE roads, else the operator
        const vref a = val[n - 2], b = val[n - 1];
        const uint16_t ta = type_of(e, a), tb = type_of(e, b);
        const bool subtract = x->kind == cs::SUBTRACT;
        vref out;
        if (ta == INTEGER && tb == INTEGER) {
            const uint32_t u = rd32(e, a), v = rd32(e, b);
            temp_release(e, b);
            temp_release(e, a);
            int32_t sum;
            if (u == NULL_MARK || v == NULL_MARK || !integer_sum(u, v, subtract, sum))
                out = e.constants.null_of[INTEGER];
            else
                out = make_integer(e, sum);
        } else if ((ta == DOUBLE || ta == INTEGER) && (tb == DOUBLE || tb == INTEGER)) {
            out = double_arith(e, subtract ? 1 : 0, a, b, [] {});
        } else {
            const uint16_t t = arith_result_type(subtract ? 1 : 0, ta, tb);
            if (t == 0 || t == TEXT) goto fall_back;
            out = subtract ? op_subtract(e, a, b) : op_add(e, a, b);
        }
        --n;
        val[n - 1] = out;
        REVIVE_NEXT_STEP();
    }
    multiply: {  // and divide, as the dispatch loop's handler
        const vref a = val[n - 2], b = val[n - 1];
        const uint16_t ta = type_of(e, a), tb = type_of(e, b);
        const int selector = x->kind - cs::MULTIPLY;
        const bool integers = ta == INTEGER && tb == INTEGER;
        vref out = 0;
        if (selector == 0 && integers) {
            const uint32_t u = rd32(e, a), v = rd32(e, b);
            int32_t p;
            if (u == NULL_MARK || v == NULL_MARK) {
                temp_release(e, b);
                temp_release(e, a);
                out = e.constants.null_of[INTEGER];
            } else if (integer_product(int32_t(u), int32_t(v), p)) {
                temp_release(e, b);
                temp_release(e, a);
                out = make_integer(e, p);
            }
        }
        if (!out) {
            if ((ta == DOUBLE || ta == INTEGER) && (tb == DOUBLE || tb == INTEGER) && (selector == 1 || !integers)) {
                out = double_arith(e, 2 + selector, a, b, [] {});
            } else {
                if (!arith_result_type(2 + selector, ta, tb)) goto fall_back;
                out = op_arith(e, selector, a, b);
            }
        }
        --n;
        val[n - 1] = out;
        REVIVE_NEXT_STEP();
    }
    function: {
        vref* args = val + n - 2;
        if (type_of(e, args[0]) != INTEGER || type_of(e, args[1]) != INTEGER) goto fall_back;
        // What call_function does for it, decoded once.
        temp_release(e, args[1]);
        temp_release(e, args[0]);
        const vref out = x->routine(e, x->arg, args, 2);
        --n;
        val[n - 1] = out;
        REVIVE_NEXT_STEP();
    }
#undef REVIVE_NEXT_STEP
    end:;
    }
    {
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
        ++ran;
        // The next statement, when it is one of these too.
        if (s.successor == -2) s.successor = int16_t(convert_index_at(img, r.off));
        index = s.successor;
        if (index >= 0) goto next_statement;
        return ran;
    }
fall_back:
    // A check failed: the byte code runs the statement.
    temp_restore(e, start);
    return ran;
}

}  // namespace revive::machine
