// Translated statements (see translate.h). Two shapes are translated:
//
//   assignment   push_const NAME, an expression, assign, statement_end, and a
//                jump that follows the checkpoint (folded into the statement)
//   loop head    push_block { an expression, a comparison, return_truth },
//                loop_test: the condition runs without its sub-run's level
//
// where an expression is built from variable references (push_const NAME,
// var_ref), INTEGER, DOUBLE and CURRENCY constants of the code, small
// integers and + - * /. Values are computed on the host; every rule of the
// result (null operands, ranges, the DOUBLE guard, CURRENCY groups) is the
// one the operators use (values/numeric_rules.h).
//
// Guards, all checked before anything the application could see: the
// instruction countdown covers the whole statement (no tick period ends
// inside it, so step limits, time limits and the tick hook see the same
// counts), the operand stack and the temporary area have room for what the
// byte code would put there, a loop condition has room for its call level,
// every variable still resolves (through the name cache, again whenever the
// variable table's generation changed) and holds a type the operation
// handles, and the result has the target's own type. When one fails, the
// byte code runs the statement from its start.
//
// The temporaries the byte code would build are written to the temporary
// area as it would write them (the bytes stay there after the statement's
// reset), so nothing differs in machine memory either.
//
// Each translation runs in one of two forms. The general form interprets the
// steps for whatever types the operands hold. After a general run the
// statement gets a plan: the same steps with the types of that run fixed,
// every operand and result assumed not null, and the temporaries the byte
// code then leaves worked out ahead. A plan of two operands and one operation
// runs in a function of its own for that operation and kinds of operand;
// plans of the shapes (a o b) p c, a o (b p c) and (a o b) p (c q d) run
// their steps at fixed places, without the loop over the steps. A
// plan checks its types and nulls before its first effect and leaves
// anything else to the general form; the registers the checkpoints save are
// written once at the end of a chain of statements (or before anything that
// reads them).
#include "machine/translate.h"

#include "machine/layer.h"
#include "machine/translate_parse.h"
#include "machine/translate_text.h"
#include "machine/translate_convert.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <utility>

#include "console/console.h"
#include "machine/modules.h"
#include "core/opcodes.h"
#include "core/settings.h"
#include "values/numeric_rules.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive::machine {

using values::vref;

namespace {

constexpr uint16_t REFUSED = TRANSLATION_REFUSED;
constexpr int MAX_OPS = 24, MAX_VARS = 8, MAX_CONSTS = 8, MAX_DEPTH = 8, MAX_CYCLE = 8, MAX_TURN = 16;
// A statement that falls back to the byte code this many times in a row
// (an assignment that always converts, a variable of a type the operations
// do not handle) is left to the byte code for good.
constexpr uint8_t MISS_LIMIT = 16;
// No direct road known for a call site (no call level is 0xFFFF).
constexpr uint64_t NO_KEY = ~uint64_t(0);

constexpr uint8_t OP_PUSH_CONST = opcode_of("push_const"), OP_VAR_REF = opcode_of("var_ref");
constexpr uint8_t OP_PUSH_SMALL_INT = opcode_of("push_small_int"), OP_PUSH_INT_ZERO = opcode_of("push_int_zero");
constexpr uint8_t OP_ADD = opcode_of("add"), OP_SUBTRACT = opcode_of("subtract");
constexpr uint8_t OP_MULTIPLY = opcode_of("multiply"), OP_DIVIDE = opcode_of("divide");
constexpr uint8_t OP_ASSIGN = opcode_of("assign"), OP_STATEMENT_END = opcode_of("statement_end");
constexpr uint8_t OP_RETURN_TRUTH = opcode_of("return_truth"), OP_CALL_MODULE = opcode_of("call_module");

enum class xop : uint8_t { var, constant, small_int, add, subtract, multiply, divide, compare };

inline bool is_leaf(xop op) { return op == xop::var || op == xop::constant || op == xop::small_int; }

// The steps of a plan, each for its operand types.
enum pkind : uint8_t {
    P_INTEGER, P_DOUBLE, P_CURRENCY,  // a variable of that type, not null
    P_CONSTANT,                       // a datum known ahead (constants, small integers)
    P_ADD_I, P_SUBTRACT_I, P_MULTIPLY_I,
    P_ADD_D, P_SUBTRACT_D, P_MULTIPLY_D, P_DIVIDE_D,  // over INTEGER or DOUBLE operands
    P_ADD_C, P_SUBTRACT_C,
    P_COMPARE_I, P_COMPARE_C, P_COMPARE_D,  // arg: the comparison's mask
    P_KINDS
};

struct xstep {
    xop op;
    uint8_t arg;  // variable slot, constant index, the small integer, the comparison's selector
    uint8_t at;   // instructions of the statement through this one
};

// A value on the host: type and the 8 data bytes as machine memory holds
// them.
struct hval {
    uint16_t type;
    uint64_t data;
};

inline bool null_data(uint64_t d) { return uint32_t(d) == values::NULL_MARK; }

// The registers the last saving instruction left in the machine state,
// written once at the end of a chain of planned statements (or before
// anything that reads them).
struct saved_registers {
    // The planned statement that ran last and has not written its
    // registers yet: they follow from it and the registers after it.
    const translated_statement* last = nullptr;
    bool slow = false;  // the statement took a road that may change anything
    // A call inside a turn was refused or stopped inside its statement:
    // the byte code goes on from the registers.
    bool stop = false;
};

inline uint64_t read64(machine_layer& e, addr a) {
    uint64_t d;
    std::memcpy(&d, at(e, a), 8);
    return d;
}

inline hval null_value(machine_layer& e, uint16_t t) { return {t, read64(e, e.constants.null_of[t])}; }

inline double double_of(uint64_t d) {
    double x;
    std::memcpy(&x, &d, 8);
    return x;
}

// A numeric datum as DOUBLE, as the operators read it.
inline double number_of(machine_layer& e, hval v) {
    switch (v.type) {
        case values::INTEGER: return double(int32_t(uint32_t(v.data)));
        case values::CURRENCY:
            return values::currency_as_double(values::currency_units(reinterpret_cast<const uint8_t*>(&v.data)),
                                              e.current.currency_decimals);
        default: return double_of(v.data);
    }
}


// The arithmetic operators on host values; false where the byte code must
// decide (a type or a result these rules do not cover).
inline bool arith(machine_layer& e, xop op, hval l, hval r, hval& out) {
    using namespace values;
    const bool ln = null_data(l.data), rn = null_data(r.data);
    const bool additive = op == xop::add || op == xop::subtract;
    if (l.type == INTEGER && r.type == INTEGER && op != xop::divide) {
        int32_t v;
        if (ln || rn) {
            out = null_value(e, INTEGER);
            return true;
        }
        if (additive ? integer_sum(uint32_t(l.data), uint32_t(r.data), op == xop::subtract, v)
                     : integer_product(int32_t(uint32_t(l.data)), int32_t(uint32_t(r.data)), v)) {
            out = {INTEGER, uint32_t(v)};
            return true;
        }
        if (additive) {
            out = null_value(e, INTEGER);
            return true;
        }
        return false;  // the product becomes a DOUBLE
    }
    const bool ld = l.type == INTEGER || l.type == DOUBLE, rd = r.type == INTEGER || r.type == DOUBLE;
    if (ld && rd) {
        if (ln || rn) {
            out = null_value(e, DOUBLE);
            return true;
        }
        const double a = number_of(e, l), b = number_of(e, r);
        double x;
        switch (op) {
            case xop::add: x = a + b; break;
            case xop::subtract: x = a - b; break;
            case xop::multiply: x = a * b; break;
            default:
                if (b == 0) {
                    out = null_value(e, DOUBLE);
                    return true;
                }
                x = a / b;
                break;
        }
        if (!guard_double(x)) {
            out = null_value(e, DOUBLE);
            return true;
        }
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        out = {DOUBLE, bits};
        return true;
    }
    if (l.type == CURRENCY && r.type == CURRENCY && additive) {
        uint64_t d;
        if (ln || rn || !currency_sum(l.data, r.data, op == xop::subtract, d)) {
            out = null_value(e, CURRENCY);
            return true;
        }
        out = {CURRENCY, d};
        return true;
    }
    return false;
}

// A comparison (the opcode's selector: mask, +8 lenient); false where the
// byte code must decide.
inline bool compare(machine_layer& e, int selector, hval l, hval r, bool& out) {
    using namespace values;
    const int mask = selector & 7;
    const bool strict = selector < 8;
    const bool ln = null_data(l.data), rn = null_data(r.data);
    if (l.type == INTEGER && r.type == INTEGER) {
        out = ln || rn ? null_comparison(mask, ln, rn)
                       : (order_of(int32_t(uint32_t(l.data)), int32_t(uint32_t(r.data))) & mask) != 0;
        return true;
    }
    if (strict && l.type != r.type) return false;  // a type error
    if (ln || rn) {
        out = null_comparison(mask, ln, rn);
        return true;
    }
    int outcome;
    if (strict && l.type == CURRENCY)
        outcome = currency_order(l.data, r.data);
    else
        outcome = double_order(e.current, number_of(e, l), number_of(e, r));
    out = (outcome & mask) != 0;
    return true;
}

// The temporary area as the byte code leaves it: values built where and as
// it builds them, with their marks, and operands released as it releases
// them (the marks and the bytes stay behind after the statement's reset).
// The cursor and the mark count are the model's own; the statement's end
// resets the real ones.
struct temp_model {
    view mv;
    addr cursor;
    uint16_t count;
    addr* marks;
    temp_model(machine_layer& e, const view& v) : mv(v), cursor(e.temp.cursor), count(e.temp.mark_count), marks(e.temp.marks) {}
    vref make(uint16_t t, uint64_t data) {
        const addr a = cursor;
        mv.w16(a, t);
        if (t == values::INTEGER) {
            mv.w32(a + 2, uint32_t(data));
            cursor = a + 6;
        } else {
            mv.w64(a + 2, data);
            cursor = a + 10;
        }
        marks[++count] = a + 2;
        return a + 2;
    }
    void release(vref v) {
        if (count > 0 && marks[count] == v) {
            cursor = v - 2;
            --count;
        }
    }
};

}  // namespace

struct translated_statement {
    using variable = statement_variable;
    struct constant {
        uint16_t type;
        uint16_t offset;  // in the code; 0: the static INTEGER 0
        uint64_t data;
    };
    bool loop_head = false;
    bool folded_jump = false;
    bool binary = false;  // two operands and one operation
    uint16_t count = 0;  // instructions of the byte code, a folded jump included
    uint16_t temps = 0;  // temporaries the byte code builds at most
    uint32_t temp_bytes = 0;  // room they need, with a margin
    uint16_t depth = 0;  // operand-stack entries the byte code uses at most
    uint16_t checkpoint = 0;  // assignment: after its 0x53; loop head: its 0xFE
    uint16_t next = 0;   // where the byte code goes on (loop head: when true)
    uint16_t other = 0;  // loop head: where it goes when not true
    uint16_t block = 0;  // loop head: the condition block, whose reference stays pushed
    uint8_t target = 0;  // assignment: variable slot of the target
    uint8_t op_count = 0, var_count = 0, const_count = 0;
    uint8_t misses = 0;  // fall-backs to the byte code since the last run
    xstep ops[MAX_OPS];
    variable vars[MAX_VARS];
    constant consts[MAX_CONSTS];

    // The specialised form (a plan): the same steps for the operand types
    // seen when it was made, every operand and result not null. It runs
    // while those types hold and no result is null; otherwise the general
    // form above decides.
    struct plan_op {
        uint8_t kind;   // a pkind
        uint8_t a, b;   // the operands: results of earlier steps
        uint8_t arg;    // variable slot, comparison mask, arithmetic operation
        uint16_t ta, tb;  // the operands' types (DOUBLE arithmetic, comparisons)
        uint64_t data;  // a constant's datum; a variable's value field (see bind_records)
    };
    // A temporary the byte code builds, as it is left in the temporary area
    // (relative to the cursor at the statement's start; later builds at the
    // same place are what remains).
    struct plan_temp {
        uint8_t at;   // its type word's place
        uint8_t step; // whose result it holds
        uint16_t type;
    };
    bool planned = false;
    bool result_only = false;  // the one temporary left is the result, at the first place
    uint8_t runner = 0;        // the body that runs the plan (plan_runner)
    // Loop head: the planned assignments its true branch runs before it
    // comes back (statement numbers), found once they all have plans.
    uint8_t cycle_length = 0, cycle_tries = 0;
    uint16_t cycle_count = 0;  // instructions of a whole turn
    uint16_t cycle[MAX_CYCLE];
    // Loop head: its turn as a graph of planned statements for run_turns
    // (find_turn): step 0 the head, each step's statement number, start and
    // successors (a step, or TURN_LEAVES: out of the loop).
    uint8_t turn_length = 0, turn_tries = 0, turn_tests = 0;
    uint16_t turn_count = 0;  // instructions of the longest turn
    uint16_t turn_statement[MAX_TURN];
    uint16_t turn_off[MAX_TURN];
    uint8_t turn_next[MAX_TURN], turn_other[MAX_TURN];
    uint8_t plan_misses = 0;  // specialised runs refused since the last one
    uint8_t plans_made = 0;
    uint8_t plan_count = 0, temp_count = 0, mark_count = 0;
    uint16_t result_type = 0;
    // Assignment: the target's value field (in the variable records), and
    // whether the plan reads the target itself with the result's type (then
    // its type needs no second test).
    addr target_field = 0;
    bool target_typed = false;
    uint16_t plan_saved_at = 0;  // loop head: the instruction whose countdown is kept
    bool has_alias = false;
    int16_t level = -1;        // module level of the records (aliases)
    uint32_t generation = 0;   // variable table generation of every record
    bool records_known = false;
    plan_op plan[MAX_OPS];
    plan_temp temps_left[MAX_OPS];
    uint8_t marks_left[MAX_OPS];  // mark k+1 above the start's count: a place
    // A module call: its ops are the arguments, pushed after the name
    // constants; the module they name is looked up once.
    bool call = false;
    uint8_t call_operand = 0;                 // call_module's byte
    uint16_t call_member = 0, call_file = 0;  // offsets of the name constants (file: 0 none)
    uint16_t call_count = 0;                  // instructions through call_module
    uint16_t call_record = 0;                 // the directory record found
    uint32_t call_found = 0;                  // its code offset
    // The direct road of a call (run_call): the value fields of its
    // parameters' records for the table generation and module level they
    // were found for, and each argument's type when it is known ahead (0: a
    // variable's).
    uint32_t call_generation = 0;
    int16_t call_level = -1;
    addr call_fields[MAX_PARAMS] = {};
    uint16_t call_types[MAX_PARAMS] = {};
    // The direct road as it held at its last full check (direct_key: the
    // table generation, the caller's module level and call level; NO_KEY
    // none), when every argument is a parameter: each parameter's type then,
    // which its argument has, the mask of its datum's bytes, a variable
    // argument's value field, and the limits of room for the call's
    // operands and temporaries. Cleared whenever the records or parameter
    // fields are found again.
    uint64_t call_key = NO_KEY;
    uint16_t call_want[MAX_PARAMS] = {};
    uint64_t call_mask[MAX_PARAMS] = {};
    addr call_arg_fields[MAX_PARAMS] = {};
    uint32_t call_sp_limit = 0, call_cursor_limit = 0;
    uint16_t call_marks_limit = 0;
    uint16_t text = 0;  // a text statement: 1 + index in image_translations::text_statements
    uint16_t convert = 0;  // a converting assignment: 1 + index in image_translations::convert_statements
};

image_translations::image_translations() = default;
image_translations::~image_translations() = default;

namespace {

// ---- Translation ---------------------------------------------------------

struct parser : statement_parser<parser, translated_statement, MAX_VARS> {
    bool add_op(xop op, uint8_t arg) {
        if (s.op_count >= MAX_OPS) return false;
        s.ops[s.op_count++] = {op, arg, 0};
        return true;
    }
    void mark() { s.ops[s.op_count - 1].at = uint8_t(s.count); }
    bool push(int entries = 1) {
        depth += entries;
        return depth <= MAX_DEPTH;
    }

    bool constant(uint16_t type, uint16_t offset, uint64_t data) {
        if (s.const_count >= MAX_CONSTS) return false;
        s.consts[s.const_count] = {type, offset, data};
        return add_op(xop::constant, s.const_count++);
    }

    // An expression from p: up to the assign (assignment) or through the
    // comparison and its return_truth (condition).
    bool expression(uint32_t& p, bool condition) {
        for (;;) {
            if (!in(p, 1)) return false;
            const uint8_t op = code[p];
            if (op == OP_PUSH_CONST) {
                if (!in(p, 4)) return false;
                const uint16_t c = word(p + 1);
                if (code[p + 3] == OP_VAR_REF) {
                    const int v = variable(c);
                    if (v < 0 || !add_op(xop::var, uint8_t(v))) return false;
                    p += 4;
                    s.count += 2;
                    mark();
                } else {
                    if (c < 2 || !in(c - 2u, 10)) return false;
                    const uint16_t t = get16(code + c - 2);
                    if (t != values::INTEGER && t != values::DOUBLE && t != values::CURRENCY) return false;
                    uint64_t d = 0;
                    std::memcpy(&d, code + c, t == values::INTEGER ? 4 : 8);
                    if (!constant(t, c, d)) return false;
                    p += 3;
                    s.count += 1;
                    mark();
                }
                if (!push()) return false;
            } else if (op == OP_PUSH_SMALL_INT) {
                if (!in(p, 2) || !add_op(xop::small_int, code[p + 1]) || !push()) return false;
                p += 2;
                s.count += 1;
                s.temps += 1;
                mark();
            } else if (op == OP_PUSH_INT_ZERO) {
                // The static INTEGER 0.
                if (!constant(values::INTEGER, 0, 0) || !push()) return false;
                p += 1;
                s.count += 1;
                mark();
            } else if (op == OP_ADD || op == OP_SUBTRACT || op == OP_MULTIPLY || op == OP_DIVIDE) {
                if (depth < 2) return false;
                const xop x = op == OP_ADD ? xop::add : op == OP_SUBTRACT ? xop::subtract
                                                      : op == OP_MULTIPLY ? xop::multiply : xop::divide;
                if (!add_op(x, 0)) return false;
                --depth;
                p += 1;
                s.count += 1;
                s.temps += 1;
                mark();
            } else if (condition && std::strcmp(OPCODES[op].family, "compare") == 0) {
                if (depth != 2 || !add_op(xop::compare, OPCODES[op].selector)) return false;
                if (!in(p + 1, 1) || code[p + 1] != OP_RETURN_TRUTH) return false;
                p += 2;
                s.count += 1;
                mark();
                s.count += 1;
                return true;
            } else if (!condition && op == OP_ASSIGN) {
                return depth == 1;
            } else {
                return false;
            }
        }
    }

    // The operand stack an assignment or a loop head may need.
    void assignment_framed() { s.depth = uint16_t(1 + MAX_DEPTH); }
    void loop_head_framed() { s.depth = uint16_t(1 + MAX_DEPTH); }

    // A constant the dispatch loop would push whole: inside the code, and
    // not a list (a list's elements become parameters of their own).
    bool pushable_constant(uint16_t c) const {
        if (c < 2 || !in(c - 2u, 4)) return false;
        switch (get16(code + c - 2)) {
            case values::TEXT:
            case values::NOTE: return in(c, 2u + word(c));
            case values::VALUE_LIST: return false;
            case values::CURRENCY:
            case values::DOUBLE: return in(c, 8);
            default: return in(c, 4);
        }
    }

    // A module call: its name constants (TEXT constants, not null; two when
    // bit 7 of the operand is set), its arguments (variables, constants and
    // small integers), call_module, the checkpoint and a jump after it.
    bool call(uint16_t off) {
        uint32_t p = off;
        struct item {
            uint8_t op;  // of the push (OP_VAR_REF: a variable)
            uint16_t c;  // name or constant; the small integer
        } items[MAX_OPS];
        int count = 0;
        s.count = 0;
        while (in(p, 2) && code[p] != OP_CALL_MODULE) {
            if (count == MAX_OPS) return false;
            const uint8_t op = code[p];
            if (op == OP_PUSH_CONST && in(p, 4) && code[p + 3] == OP_VAR_REF) {
                items[count++] = {OP_VAR_REF, word(p + 1)};
                p += 4;
                s.count += 2;
            } else if (op == OP_PUSH_CONST && in(p, 3)) {
                items[count++] = {op, word(p + 1)};
                p += 3;
                s.count += 1;
            } else if (op == OP_PUSH_SMALL_INT || op == OP_PUSH_INT_ZERO) {
                items[count++] = {op, code[p + 1]};
                p += op == OP_PUSH_SMALL_INT ? 2 : 1;
                s.count += 1;
            } else {
                return false;
            }
        }
        if (!in(p, 3) || code[p] != OP_CALL_MODULE || code[p + 2] != OP_STATEMENT_END) return false;
        const uint8_t b = code[p + 1];
        const int names = b & 0x80 ? 2 : 1, n = b & 0x7F;
        if (count != names + n) return false;
        for (int i = 0; i < names; ++i) {
            const uint16_t c = items[i].c;
            if (items[i].op != OP_PUSH_CONST || !pushable_constant(c) || get16(code + c - 2) != values::TEXT ||
                !in(c + 2u, 4) || get32(code + c + 2) == values::NULL_MARK)
                return false;
        }
        s.call = true;
        s.call_operand = b;
        s.call_member = items[0].c;
        s.call_file = names == 2 ? items[1].c : 0;
        for (int i = names; i < count; ++i) {
            const item& x = items[i];
            if (x.op == OP_VAR_REF) {
                const int v = variable(x.c);
                if (v < 0 || !add_op(xop::var, uint8_t(v))) return false;
            } else if (x.op == OP_PUSH_CONST) {
                if (!pushable_constant(x.c) || !constant(get16(code + x.c - 2), x.c, 0)) return false;
            } else if (x.op == OP_PUSH_SMALL_INT) {
                if (!add_op(xop::small_int, uint8_t(x.c))) return false;
                s.temps += 1;
            } else if (!constant(values::INTEGER, 0, 0)) {  // the static INTEGER 0
                return false;
            }
            if (i - names < MAX_PARAMS) {
                // A constant's type word; one that is no type (0) is never a
                // variable's.
                const uint16_t t = x.op == OP_PUSH_CONST ? get16(code + x.c - 2) : uint16_t(values::INTEGER);
                s.call_types[i - names] = x.op == OP_VAR_REF ? 0 : t ? t : 0xFFFF;
            }
        }
        // An alias among the arguments is another variable at every level.
        for (int v = 0; v < s.var_count; ++v) s.has_alias |= s.vars[v].alias;
        s.count += 1;
        s.call_count = s.count;
        s.count += 1;
        p += 3;
        s.checkpoint = uint16_t(p);
        s.next = uint16_t(p);
        s.depth = uint16_t(count);
        fold_jump(p);
        return true;
    }

};

// The module a call statement names, looked up once: the directory and
// the name constants of the image never change.
bool call_target(machine_layer& e, addr base, translated_statement& s) {
    const int64_t found = find_called_module(e, s.call_operand, s.call_file ? base + s.call_file : 0,
                                             base + s.call_member, s.call_record);
    s.call_found = uint32_t(found);
    return found >= 0;
}

// The assignment at off as a converting assignment, run by
// run_convert_statement (only when it converts as the variables stand now,
// unless `any`); s becomes its statement.
bool as_converting(machine_layer& e, image_translations& img, addr base, uint16_t off, bool any,
                   translated_statement& s) {
    convert_statement c;
    if (img.convert_statements.size() >= REFUSED - 1 ||
        !parse_convert_statement(e.mem.bytes + base, img.length, off, c) || (!any && !converts_now(e, base, c)))
        return false;
    s = translated_statement{};
    s.count = c.count;
    s.depth = uint16_t(1 + MAX_DEPTH);
    img.convert_statements.push_back(c);
    s.convert = uint16_t(img.convert_statements.size());
    return true;
}

// A statement whose form falls back to the byte code every time: tried once
// more as a converting assignment (a number stored into a variable that has
// become a TEXT one, a DATE sum the text form does not compute), else left
// to the byte code for good.
uint16_t second_chance(machine_layer& e, image_translations& img, addr base, uint16_t off) {
    translated_statement s{};
    if (img.statements.size() >= REFUSED - 1 || img.statements[img.slot[off] - 1].convert ||
        !as_converting(e, img, base, off, true, s))
        return img.slot[off] = REFUSED;
    s.temp_bytes = 10;
    s.temps = 1;
    img.statements.push_back(s);
    ++img.changes;
    return img.slot[off] = uint16_t(img.statements.size());
}

uint16_t translate_at(machine_layer& e, image_translations& img, addr base, uint16_t off) {
    assert(e.modules.deferred < 0);
    translated_statement s{};
    parser p{{e.mem.bytes + base, img.length, s}};
    bool ok = p.loop_head(off) || (s = translated_statement{}, p.depth = 0, p.assignment(off)) ||
              (s = translated_statement{}, p.depth = 0, p.call(off) && call_target(e, base, s));
    if (!ok && img.text_statements.size() < REFUSED - 1) {
        // A text statement: its own form, run by run_text_statement.
        text_statement t;
        if (parse_text_statement(e.mem.bytes + base, img.length, off, t)) {
            s = translated_statement{};
            s.loop_head = t.loop_head;
            s.count = t.count;
            s.depth = uint16_t(1 + MAX_DEPTH);
            img.text_statements.push_back(t);
            s.text = uint16_t(img.text_statements.size());
            ok = true;
        }
    }
    // An assignment the numeric form would never compute as the variables
    // stand, or one no other form takes: a converting assignment.
    if ((!ok || (!s.text && !s.loop_head && !s.call)) && as_converting(e, img, base, off, !ok, s)) ok = true;
    if (!ok || img.statements.size() >= REFUSED - 1) return img.slot[off] = REFUSED;
    s.temp_bytes = 10u * (s.temps + 1u);
    s.binary = s.op_count == 3 && is_leaf(s.ops[0].op) && is_leaf(s.ops[1].op);
    s.temps += 1;
    img.statements.push_back(s);
    ++img.changes;
    return img.slot[off] = uint16_t(img.statements.size());
}

image_translations* image_at(machine_layer& e, addr base) {
    translation_state& t = e.translation;
    assert(e.modules.deferred < 0);
    if (base == t.last_base) return t.last_image;
    t.last_base = base;
    t.last_image = nullptr;
    for (const auto& p : t.placed)
        if (p.base == base) t.last_image = p.image;
    return t.last_image;
}

// ---- Running -------------------------------------------------------------

// Room for everything the byte code would put on the operand stack and in
// the temporary area.
inline bool room_for(machine_layer& e, const translated_statement& s, const run_registers& r) {
    const values::temp_state& t = e.temp;
    return r.cd > s.count && r.sp + s.depth < OPERAND_STACK_SIZE && t.cursor + s.temp_bytes < t.end &&
           t.mark_count + s.temps < values::MAX_TEMP_MARKS;
}

// The same for any statement: what the largest translation needs. Checked
// with limits worked out once per run of statements; a statement that finds
// less room takes room_for's own measure.
constexpr uint32_t MOST_TEMP_BYTES = 10u * (MAX_OPS + 2u), MOST_TEMPS = MAX_OPS + 2u;
struct room_limits {
    addr cursor;
    uint16_t marks;
    uint32_t sp;
    explicit room_limits(const machine_layer& e)
        : cursor(e.temp.end > MOST_TEMP_BYTES ? e.temp.end - MOST_TEMP_BYTES : 0),
          marks(uint16_t(values::MAX_TEMP_MARKS - MOST_TEMPS)),
          sp(OPERAND_STACK_SIZE - (1 + MAX_DEPTH)) {}
    bool hold(const machine_layer& e, const translated_statement& s, const run_registers& r) const {
        return r.cd > s.count && r.sp < sp && e.temp.cursor < cursor && e.temp.mark_count < marks;
    }
};

// The expression's value (an assignment) or truth (a condition); false when
// the byte code must run the statement. The operands live in three arrays
// (type, data, temporary) rather than an array of structures: each is read
// back as it was stored.
// One operand that is not an operation: a variable, a constant or a small
// integer (built as a temporary), with the reference the byte code would
// push for it; false when a variable does not hold a type the operations
// handle.
inline bool leaf(machine_layer& e, translated_statement& s, const xstep& x, addr base, temp_model& temps, uint16_t& type,
                 uint64_t& data, vref& ref) {
    switch (x.op) {
        case xop::var: {
            const int32_t r = resolve(e, s.vars[x.arg], base);
            if (r < 0) return false;
            ref = temps.mv.record_value(r);
            type = temps.mv.r16(ref - 2);
            if (type == values::INTEGER)
                data = temps.mv.r32(ref);
            else if (type == values::DOUBLE || type == values::CURRENCY)
                data = temps.mv.r64(ref);
            else
                return false;
            return true;
        }
        case xop::constant: {
            const translated_statement::constant& c = s.consts[x.arg];
            type = c.type;
            data = c.data;
            ref = c.offset ? base + c.offset : e.constants.int_zero;
            return true;
        }
        default:
            type = values::INTEGER;
            data = x.arg;
            ref = temps.make(values::INTEGER, x.arg);
            return true;
    }
}

// The expression's value (an assignment) or truth (a condition); false when
// the byte code must run the statement. The operands live in three arrays
// (type, data, reference) rather than an array of structures: each is read
// back as it was stored.
//
// saved_at: the last instruction of the statement at which the byte code
// writes its registers to the machine state (the general operators), 0 when
// none does: the instruction count a fatal error later reports depends on it.
bool evaluate_general(machine_layer& e, const view& mv, translated_statement& s, addr base, hval& value, bool& truth,
                      uint16_t& saved_at) {
    uint16_t type[MAX_DEPTH];
    uint64_t data[MAX_DEPTH];
    vref ref[MAX_DEPTH];
    int n = 0;
    temp_model temps(e, mv);
    for (int i = 0; i < s.op_count; ++i) {
        const xstep& x = s.ops[i];
        if (is_leaf(x.op)) {
            if (!leaf(e, s, x, base, temps, type[n], data[n], ref[n])) return false;
            ++n;
            continue;
        }
        if (x.op == xop::compare) {
            if (type[0] != values::INTEGER || type[1] != values::INTEGER) saved_at = x.at;
            return compare(e, x.arg, {type[0], data[0]}, {type[1], data[1]}, truth);
        }
        hval out;
        if (!arith(e, x.op, {type[n - 2], data[n - 2]}, {type[n - 1], data[n - 1]}, out)) return false;
        if (type[n - 1] == values::CURRENCY) saved_at = x.at;
        temps.release(ref[n - 1]);
        temps.release(ref[n - 2]);
        --n;
        type[n - 1] = out.type;
        data[n - 1] = out.data;
        // A null result is the type's constant; no computed result reads as
        // null (ranges, the guard and the groups exclude it).
        ref[n - 1] = null_data(out.data) ? e.constants.null_of[out.type] : temps.make(out.type, out.data);
    }
    value = {type[0], data[0]};
    return true;
}

// The commonest shape, two operands and one operation, without the general
// loop (the same steps in the same order).
inline bool evaluate(machine_layer& e, const view& mv, translated_statement& s, addr base, hval& value, bool& truth,
                     uint16_t& saved_at) {
    if (!s.binary) return evaluate_general(e, mv, s, base, value, truth, saved_at);
    temp_model temps(e, mv);
    uint16_t lt, rt;
    uint64_t ld, rd;
    vref lr, rr;
    if (!leaf(e, s, s.ops[0], base, temps, lt, ld, lr) || !leaf(e, s, s.ops[1], base, temps, rt, rd, rr)) return false;
    const xstep& x = s.ops[2];
    if (x.op == xop::compare) {
        if (lt != values::INTEGER || rt != values::INTEGER) saved_at = x.at;
        return compare(e, x.arg, {lt, ld}, {rt, rd}, truth);
    }
    if (!arith(e, x.op, {lt, ld}, {rt, rd}, value)) return false;
    if (rt == values::CURRENCY) saved_at = x.at;
    temps.release(rr);
    temps.release(lr);
    if (!null_data(value.data)) temps.make(value.type, value.data);
    return true;
}

// ---- Plans ----------------------------------------------------------------

// The address of a record's value field, which holds the reference to the
// variable's value: fixed while the table's generation is.
inline addr value_field(const machine_layer& e, int32_t record) {
    return e.vt.var_record_base + uint32_t(record) * values::VAR_RECORD_SIZE + values::VAR_RECORD_VALUE;
}

// The plan's variables at their present records: each variable step and the
// target hold the value field, masked as machine memory masks it (the records
// lie inside it, so the plan reads the field without masking it again).
inline void bind_records(const machine_layer& e, translated_statement& s) {
    for (int i = 0; i < s.plan_count; ++i)
        if (s.plan[i].kind < P_CONSTANT) s.plan[i].data = value_field(e, s.vars[s.plan[i].arg].record) & e.mem.mask;
    if (!s.loop_head) s.target_field = value_field(e, s.vars[s.target].record) & e.mem.mask;
}

// Every variable's record known for the present table and module level,
// without resolving any.
inline bool records_fresh(const machine_layer& e, const translated_statement& s) {
    return s.records_known && s.generation == e.vt.var_generation && (!s.has_alias || s.level == e.m.module_level);
}

// The same, the records found again when they are not (which reads their
// names in the code at base).
inline bool records_current(machine_layer& e, translated_statement& s, addr base) {
    if (records_fresh(e, s)) return true;
    s.records_known = false;
    s.call_key = NO_KEY;
    for (int i = 0; i < s.var_count; ++i)
        if (resolve(e, s.vars[i], base) < 0) return false;
    s.generation = e.vt.var_generation;
    s.level = e.m.module_level;
    s.records_known = true;
    bind_records(e, s);
    return true;
}

inline bool numeric_type(uint16_t t) { return t == values::INTEGER || t == values::DOUBLE || t == values::CURRENCY; }

// Makes the plan for the variables' present types (the records current):
// the general form's steps with every type decided, and the temporaries
// the byte code leaves when no operand or result is null. False when a
// step has no specialised form.
bool make_plan(const view& mv, translated_statement& s) {
    using namespace values;
    using P = translated_statement::plan_op;
    uint16_t type[MAX_OPS];
    int place[MAX_OPS];  // the temporary holding a step's result (its datum), -1 none
    int stack[MAX_DEPTH];
    int n = 0;
    // The temporary area from the cursor on, as the byte code leaves it.
    struct built {
        int at, step, size;
        uint16_t type;
    } made[MAX_OPS];
    int made_count = 0, cursor = 0, count = 0, top_mark = 0;
    int mark[MAX_OPS + 1];
    auto make = [&](int step, uint16_t t) {
        const int size = t == INTEGER ? 6 : 10;
        made[made_count++] = {cursor, step, size, t};
        mark[++count] = cursor + 2;
        if (count > top_mark) top_mark = count;
        place[step] = cursor + 2;
        cursor += size;
    };
    auto release = [&](int step) {
        if (place[step] >= 0 && count > 0 && mark[count] == place[step]) {
            cursor = place[step] - 2;
            --count;
        }
    };
    uint16_t saved_at = s.loop_head ? 2 : 0;
    for (int i = 0; i < s.op_count; ++i) {
        const xstep& x = s.ops[i];
        P& p = s.plan[i];
        p = P{};
        place[i] = -1;
        if (is_leaf(x.op)) {
            if (n >= MAX_DEPTH) return false;
            if (x.op == xop::var) {
                const vref v = mv.record_value(s.vars[x.arg].record);
                type[i] = mv.r16(v - 2);
                if (!numeric_type(type[i])) return false;
                p.kind = type[i] == INTEGER ? P_INTEGER : type[i] == DOUBLE ? P_DOUBLE : P_CURRENCY;
                p.arg = x.arg;
                p.ta = type[i];
            } else if (x.op == xop::constant) {
                const translated_statement::constant& c = s.consts[x.arg];
                if (null_data(c.data)) return false;
                type[i] = c.type;
                p.kind = P_CONSTANT;
                p.data = c.data;
            } else {
                type[i] = INTEGER;
                p.kind = P_CONSTANT;
                p.data = x.arg;
                make(i, INTEGER);
            }
            stack[n++] = i;
            continue;
        }
        if (n < 2) return false;
        const int a = stack[n - 2], b = stack[n - 1];
        const uint16_t ta = type[a], tb = type[b];
        p.a = uint8_t(a);
        p.b = uint8_t(b);
        p.ta = ta;
        p.tb = tb;
        if (x.op == xop::compare) {
            const bool strict = x.arg < 8;
            p.arg = x.arg & 7;
            if (ta == INTEGER && tb == INTEGER) {
                p.kind = P_COMPARE_I;
            } else {
                saved_at = x.at;
                if (strict && ta != tb) return false;
                p.kind = strict && ta == CURRENCY ? P_COMPARE_C : P_COMPARE_D;
            }
            type[i] = INTEGER;
            if (i != s.op_count - 1) return false;
            break;
        }
        const bool additive = x.op == xop::add || x.op == xop::subtract;
        uint16_t t;
        if (ta == INTEGER && tb == INTEGER && x.op != xop::divide) {
            p.kind = x.op == xop::add ? P_ADD_I : x.op == xop::subtract ? P_SUBTRACT_I : P_MULTIPLY_I;
            t = INTEGER;
        } else if ((ta == INTEGER || ta == DOUBLE) && (tb == INTEGER || tb == DOUBLE)) {
            p.kind = uint8_t(P_ADD_D + (x.op == xop::add ? 0 : x.op == xop::subtract ? 1 : x.op == xop::multiply ? 2 : 3));
            t = DOUBLE;
        } else if (ta == CURRENCY && tb == CURRENCY && additive) {
            p.kind = x.op == xop::add ? P_ADD_C : P_SUBTRACT_C;
            t = CURRENCY;
        } else {
            return false;
        }
        if (tb == CURRENCY) saved_at = x.at;
        release(b);
        release(a);
        make(i, t);
        type[i] = t;
        stack[n - 2] = i;
        --n;
    }
    // What remains of the temporaries: a build that a later one covers
    // wholly is gone.
    s.temp_count = 0;
    for (int i = 0; i < made_count; ++i) {
        bool covered = false;
        for (int j = i + 1; j < made_count && !covered; ++j)
            covered = made[j].at <= made[i].at && made[j].at + made[j].size >= made[i].at + made[i].size;
        if (!covered) s.temps_left[s.temp_count++] = {uint8_t(made[i].at), uint8_t(made[i].step), made[i].type};
    }
    s.mark_count = uint8_t(top_mark);
    for (int k = 1; k <= top_mark; ++k) s.marks_left[k - 1] = uint8_t(mark[k]);
    s.plan_count = s.op_count;
    s.result_type = type[s.op_count - 1];
    s.target_typed = false;
    for (int i = 0; i < s.plan_count; ++i)
        if (s.plan[i].kind < P_CONSTANT && s.plan[i].arg == s.target && s.plan[i].ta == s.result_type)
            s.target_typed = true;
    s.result_only = !s.loop_head && s.temp_count == 1 && s.temps_left[0].at == 0 &&
                    s.temps_left[0].step == s.op_count - 1 && s.mark_count == 1 && s.marks_left[0] == 2;
    s.plan_saved_at = saved_at;
    return true;
}

// An operand of a DOUBLE operation or comparison as DOUBLE.
[[gnu::always_inline]] inline double plan_number(const machine_layer& e, uint16_t t, uint64_t d) {
    if (t == values::DOUBLE) return double_of(d);
    if (t == values::INTEGER) return double(int32_t(uint32_t(d)));
    return values::currency_as_double(values::currency_units(reinterpret_cast<const uint8_t*>(&d)),
                                      e.current.currency_decimals);
}

using plan_op = translated_statement::plan_op;

// A leaf of a plan: a variable of the plan's type and not null, or a datum.
template <bool VARIABLE>
[[gnu::always_inline]] inline bool binary_leaf(const view& mv, const plan_op& p, uint64_t& d) {
    if constexpr (!VARIABLE) {
        d = p.data;
        return true;
    } else {
        // Eight bytes whatever the type: an INTEGER's operations read the
        // first four.
        const vref v = get32(mv.bytes + p.data);
        d = mv.r64(v);
        return mv.r16(v - 2) == p.ta && !null_data(d);
    }
}

// A DOUBLE result of a plan: false when the guard fails or the datum would
// read as null.
[[gnu::always_inline]] inline bool double_result(double z, uint64_t& out) {
    if (!values::guard_double(z)) return false;
    std::memcpy(&out, &z, 8);
    return !null_data(out);
}

// One operation of a plan on the operands' data (a, b): its result or
// truth; false when the result would be null.
[[gnu::always_inline]] inline bool plan_operation(machine_layer& e, int kind, const plan_op& p, uint64_t a, uint64_t b,
                                                  uint64_t& out, bool& truth) {
    using namespace values;
    switch (kind) {
        case P_ADD_I:
        case P_SUBTRACT_I: {
            int32_t v;
            if (!integer_sum(uint32_t(a), uint32_t(b), kind == P_SUBTRACT_I, v)) return false;
            out = uint32_t(v);
            return true;
        }
        case P_MULTIPLY_I: {
            int32_t v;
            if (!integer_product(int32_t(uint32_t(a)), int32_t(uint32_t(b)), v)) return false;
            out = uint32_t(v);
            return true;
        }
        case P_ADD_D: return double_result(plan_number(e, p.ta, a) + plan_number(e, p.tb, b), out);
        case P_SUBTRACT_D: return double_result(plan_number(e, p.ta, a) - plan_number(e, p.tb, b), out);
        case P_MULTIPLY_D: return double_result(plan_number(e, p.ta, a) * plan_number(e, p.tb, b), out);
        case P_DIVIDE_D: {
            const double y = plan_number(e, p.tb, b);
            return y != 0 && double_result(plan_number(e, p.ta, a) / y, out);
        }
        case P_ADD_C:
        case P_SUBTRACT_C:
            return values::currency_sum(a, b, kind == P_SUBTRACT_C, out) && !null_data(out);
        case P_COMPARE_I:
            truth = (order_of(int32_t(uint32_t(a)), int32_t(uint32_t(b))) & p.arg) != 0;
            return true;
        case P_COMPARE_C:
            truth = (currency_order(a, b) & p.arg) != 0;
            return true;
        default:
            truth = (double_order(e.current, plan_number(e, p.ta, a), plan_number(e, p.tb, b)) & p.arg) != 0;
            return true;
    }
}

// Runs the plan's steps; false (nothing changed) when a variable's type
// differs from the plan's, an operand is null or a result would be.
[[gnu::always_inline]] inline bool run_plan(machine_layer& e, const view& mv, const translated_statement& s,
                                            uint64_t* reg, bool& truth) {
    const int n = s.plan_count;
    for (int i = 0; i < n; ++i) {
        const plan_op& p = s.plan[i];
        if (p.kind == P_CONSTANT) {
            reg[i] = p.data;
        } else if (p.kind < P_CONSTANT) {
            if (!binary_leaf<true>(mv, p, reg[i])) return false;
        } else if (!plan_operation(e, p.kind, p, reg[p.a], reg[p.b], reg[i], truth)) {
            return false;
        }
    }
    return true;
}

// The shapes of plans that run without the loop over their steps, by the
// order of their leaves (a b c d) and operations (op) in the byte code.
enum plan_shape : uint8_t {
    SHAPE_LEFT,   // a b op c op:       (a op b) op c
    SHAPE_RIGHT,  // a b c op op:       a op (b op c)
    SHAPE_PAIR,   // a b op c d op op:  (a op b) op (c op d)
    SHAPE_STEPS,  // any other: the loop over the steps
    SHAPES
};

plan_shape shape_of(const translated_statement& s) {
    char form[MAX_OPS + 1];
    for (int i = 0; i < s.plan_count; ++i) form[i] = s.plan[i].kind <= P_CONSTANT ? 'v' : 'o';
    form[s.plan_count] = 0;
    if (std::strcmp(form, "vvovo") == 0) return SHAPE_LEFT;
    if (std::strcmp(form, "vvvoo") == 0) return SHAPE_RIGHT;
    if (std::strcmp(form, "vvovvoo") == 0) return SHAPE_PAIR;
    return SHAPE_STEPS;
}

// A leaf of a plan of any kind.
[[gnu::always_inline]] inline bool plan_leaf(const view& mv, const plan_op& p, uint64_t& d) {
    if (p.kind == P_CONSTANT) {
        d = p.data;
        return true;
    }
    return binary_leaf<true>(mv, p, d);
}

// Runs a plan of the shape: the steps at their fixed places, each result
// kept where leave_temps finds it.
template <int SHAPE>
[[gnu::always_inline]] inline bool run_shape(machine_layer& e, const view& mv, const translated_statement& s,
                                             uint64_t* reg, bool& truth) {
    const plan_op* p = s.plan;
    if constexpr (SHAPE == SHAPE_LEFT)
        return plan_leaf(mv, p[0], reg[0]) && plan_leaf(mv, p[1], reg[1]) &&
               plan_operation(e, p[2].kind, p[2], reg[0], reg[1], reg[2], truth) && plan_leaf(mv, p[3], reg[3]) &&
               plan_operation(e, p[4].kind, p[4], reg[2], reg[3], reg[4], truth);
    else if constexpr (SHAPE == SHAPE_RIGHT)
        return plan_leaf(mv, p[0], reg[0]) && plan_leaf(mv, p[1], reg[1]) && plan_leaf(mv, p[2], reg[2]) &&
               plan_operation(e, p[3].kind, p[3], reg[1], reg[2], reg[3], truth) &&
               plan_operation(e, p[4].kind, p[4], reg[0], reg[3], reg[4], truth);
    else if constexpr (SHAPE == SHAPE_PAIR)
        return plan_leaf(mv, p[0], reg[0]) && plan_leaf(mv, p[1], reg[1]) &&
               plan_operation(e, p[2].kind, p[2], reg[0], reg[1], reg[2], truth) && plan_leaf(mv, p[3], reg[3]) &&
               plan_leaf(mv, p[4], reg[4]) && plan_operation(e, p[5].kind, p[5], reg[3], reg[4], reg[5], truth) &&
               plan_operation(e, p[6].kind, p[6], reg[2], reg[5], reg[6], truth);
    else
        return run_plan(e, mv, s, reg, truth);
}

// A plan of shape (a o b) p c or a o (b p c) whose two operations are the
// INTEGER ones K1 (the first computed) and K2 (the last), without the
// dispatch on their kinds. The step results are locals: an array that the
// temporaries index would live in memory.
template <int SHAPE, int K1, int K2>
[[gnu::always_inline]] inline bool run_integer_shape(machine_layer& e, const view& mv, const translated_statement& s,
                                                     uint64_t& r0, uint64_t& r1, uint64_t& r2, uint64_t& r3,
                                                     uint64_t& r4) {
    const plan_op* p = s.plan;
    bool unused;
    if constexpr (SHAPE == SHAPE_LEFT)
        return plan_leaf(mv, p[0], r0) && plan_leaf(mv, p[1], r1) && plan_operation(e, K1, p[2], r0, r1, r2, unused) &&
               plan_leaf(mv, p[3], r3) && plan_operation(e, K2, p[4], r2, r3, r4, unused);
    else
        return plan_leaf(mv, p[0], r0) && plan_leaf(mv, p[1], r1) && plan_leaf(mv, p[2], r2) &&
               plan_operation(e, K1, p[3], r1, r2, r3, unused) && plan_operation(e, K2, p[4], r0, r3, r4, unused);
}

// The temporaries and marks the byte code leaves, from the step results.
[[gnu::always_inline]] inline void leave_temps(machine_layer& e, const view& mv, const translated_statement& s, const uint64_t* reg) {
    const addr c = e.temp.cursor;
    for (int i = 0; i < s.temp_count; ++i) {
        const translated_statement::plan_temp& t = s.temps_left[i];
        mv.w16(c + t.at, t.type);
        if (t.type == values::INTEGER)
            mv.w32(c + t.at + 2, uint32_t(reg[t.step]));
        else
            mv.w64(c + t.at + 2, reg[t.step]);
    }
    addr* marks = e.temp.marks + e.temp.mark_count + 1;
    for (int k = 0; k < s.mark_count; ++k) marks[k] = c + s.marks_left[k];
}

inline void write_saved(machine_layer& e, saved_registers& w, const run_registers& r) {
    if (!w.last) return;
    const translated_statement& s = *w.last;
    e.m.ip = code_addr{r.base, s.checkpoint};
    e.m.sp = r.sp;
    // An assignment saves at its checkpoint, before a folded jump; a loop
    // head where its plan says.
    e.m.countdown = s.loop_head ? r.cd + s.count - s.plan_saved_at : r.cd + (s.folded_jump ? 1 : 0);
    w.last = nullptr;
}

// The temporaries when the plan's only one is the result, built where the
// statement's first temporary goes (a binary operation's result always
// is: its operands are released first). The room checked before any plan
// runs puts it below the area's end, inside machine memory: the cursor
// needs no masking.
[[gnu::always_inline]] inline void leave_result(machine_layer& e, const view& mv, uint16_t type, uint64_t v) {
    const addr c = e.temp.cursor;
    assert(c + 10 < e.temp.end && e.temp.end <= e.mem.size);
    uint8_t* const p = mv.bytes + c;
    put16(p, type);
    if (type == values::INTEGER)
        put32(p + 2, uint32_t(v));
    else
        std::memcpy(p + 2, &v, 8);
    e.temp.marks[e.temp.mark_count + 1] = c + 2;
}

// The result type of an operation of a plan.
constexpr uint16_t result_of(int kind) {
    return kind <= P_MULTIPLY_I ? values::INTEGER : kind <= P_DIVIDE_D ? values::DOUBLE : values::CURRENCY;
}

// A planned checkpoint's general road (an error, a break or a key that
// may be waiting), with the registers it reads.
inline void checkpoint_general(machine_layer& e, const translated_statement& s, run_registers& r,
                               saved_registers& w) {
    // Whatever statement_end does may read the arena (a host paused at a
    // key read, an error's end).
    place_deferred(e);
    write_saved(e, w, r);
    w.slow = true;
    statement_end(e);
    // A key read there may have paused the run (run/api.cpp).
    r.cd = e.m.countdown - (s.folded_jump ? 1 : 0);
}

// A planned loop test's key check when a key may be waiting.
inline void loop_test_keys(machine_layer& e, run_registers& r, saved_registers& w) {
    ++e.m.general_runs;
    place_deferred(e);
    write_saved(e, w, r);
    w.slow = true;
    if (console::key_waiting(e)) {
        e.m.ip = code_addr{r.base, r.off};
        e.m.countdown = r.cd;
        console::interrupt_check(e);
        r.cd = e.m.countdown;
    }
}

// No error to report, no break and no key that may wait: all a checkpoint
// does is clear the last error.
inline bool checkpoint_quick(const machine_layer& e) {
    return e.errors.error_code == 0 && !e.m.break_requested && !e.con.input_may_wait && !e.con.break_pending;
}

// A planned assignment's value stored, with the temporaries the byte code
// leaves; false (nothing changed) when the assignment would convert. TYPE:
// the result's type when the body knows it, else 0.
template <uint16_t TYPE = 0>
[[gnu::always_inline]] inline bool store_value(machine_layer& e, const view& mv, const translated_statement& s,
                                               const uint64_t* reg, uint64_t v) {
    const uint16_t type = TYPE ? TYPE : s.result_type;
    const vref dst = get32(mv.bytes + s.target_field);
    if (!s.target_typed && mv.r16(dst - 2) != type) return false;  // the assignment converts: byte code
    // The first side effect.
    if (s.result_only)
        leave_result(e, mv, type, v);
    else
        leave_temps(e, mv, s, reg);
    mv.w64(dst, type == values::INTEGER ? (v & 0xFFFFFFFFu) : v);
    return true;
}

// A planned assignment from its value on: the store and, but for a FRESH
// body (whose caller ends the statement: run_callee), the rest of the
// statement as the assign and checkpoint instructions do it.
template <uint16_t TYPE = 0, bool FRESH = false>
[[gnu::always_inline]] inline bool store_planned(machine_layer& e, const view& mv, translated_statement& s,
                                                 run_registers& r, saved_registers& w, const uint64_t* reg,
                                                 uint64_t v) {
    if (!store_value<TYPE>(e, mv, s, reg, v)) return false;
    if constexpr (!FRESH) {
        expected_type(e) = values::EXPECT_NONE;
        r.sp = r.rsp;
        values::temp_reset(e);
        r.cd -= s.count;
        w.last = &s;
        r.off = s.next;
        if (checkpoint_quick(e))
            e.errors.last_error = 0;
        else
            checkpoint_general(e, s, r, w);
    }
    return true;
}

// A planned loop head from its condition's truth on.
[[gnu::always_inline]] inline bool test_planned(machine_layer& e, const view& mv, translated_statement& s,
                                                run_registers& r, saved_registers& w, const uint64_t* reg, bool truth) {
    if (s.temp_count || s.mark_count) leave_temps(e, mv, s, reg);
    e.m.stack[r.sp++] = r.base + s.block;
    e.temp.saved = e.m.frames[e.m.call_depth].temp_pos;
    r.cd -= s.count;
    w.last = &s;
    r.off = truth ? s.next : s.other;
    if (e.current.escape_check_on && (e.con.input_may_wait || e.con.break_pending)) loop_test_keys(e, r, w);
    return true;
}

// Plans of longer shapes.
template <int SHAPE, bool FRESH>
[[gnu::always_inline]] inline bool planned_assignment(machine_layer& e, const view& mv, translated_statement& s,
                                                      run_registers& r, saved_registers& w) {
    uint64_t reg[MAX_OPS];
    bool unused;
    // Every step's result is written before it is read, but in the bodies
    // apart GCC cannot see it (and warns): the fixed places start at zero.
    if constexpr (FRESH) std::fill_n(reg, 7, 0);
    if (!run_shape<SHAPE>(e, mv, s, reg, unused)) return false;
    return store_planned<0, FRESH>(e, mv, s, r, w, reg, reg[s.plan_count - 1]);
}

template <int SHAPE>
[[gnu::always_inline]] inline bool planned_loop_head(machine_layer& e, const view& mv, translated_statement& s,
                                                     run_registers& r, saved_registers& w) {
    if (e.m.call_depth + 1 > MAX_CALL_DEPTH) return false;
    uint64_t reg[MAX_OPS];
    bool truth = false;
    if (!run_shape<SHAPE>(e, mv, s, reg, truth)) return false;
    return test_planned(e, mv, s, r, w, reg, truth);
}

// Plans of two leaves and one operation: one body per operation and kind of
// leaf (a variable or a datum), inlined into the loop that runs the
// statements.
template <int K, bool LV, bool RV, bool FRESH>
[[gnu::always_inline]] inline bool binary_assignment(machine_layer& e, const view& mv, translated_statement& s,
                                                     run_registers& r, saved_registers& w) {
    uint64_t a, b, v;
    bool unused;
    if (!binary_leaf<LV>(mv, s.plan[0], a) || !binary_leaf<RV>(mv, s.plan[1], b) ||
        !plan_operation(e, K, s.plan[2], a, b, v, unused))
        return false;
    // The step results in an array only where the temporaries need them.
    if (s.result_only) return store_planned<result_of(K), FRESH>(e, mv, s, r, w, nullptr, v);
    const uint64_t reg[3] = {a, b, v};
    return store_planned<result_of(K), FRESH>(e, mv, s, r, w, reg, v);
}

template <int SHAPE, int K1, int K2, bool FRESH>
[[gnu::always_inline]] inline bool integer_assignment(machine_layer& e, const view& mv, translated_statement& s,
                                                      run_registers& r, saved_registers& w) {
    uint64_t r0, r1, r2, r3, r4;
    if (!run_integer_shape<SHAPE, K1, K2>(e, mv, s, r0, r1, r2, r3, r4)) return false;
    if (s.result_only) return store_planned<values::INTEGER, FRESH>(e, mv, s, r, w, nullptr, r4);
    const uint64_t reg[5] = {r0, r1, r2, r3, r4};
    return store_planned<values::INTEGER, FRESH>(e, mv, s, r, w, reg, r4);
}

template <int K, bool LV, bool RV>
[[gnu::always_inline]] inline bool binary_loop_head(machine_layer& e, const view& mv, translated_statement& s,
                                                    run_registers& r, saved_registers& w) {
    if (e.m.call_depth + 1 > MAX_CALL_DEPTH) return false;
    uint64_t reg[3];
    bool truth = false;
    if (!binary_leaf<LV>(mv, s.plan[0], reg[0]) || !binary_leaf<RV>(mv, s.plan[1], reg[1]) ||
        !plan_operation(e, K, s.plan[2], reg[0], reg[1], reg[2], truth))
        return false;
    return test_planned(e, mv, s, r, w, reg, truth);
}

// The bodies by number: (operation - first of its group) * 4 + left * 2 +
// right (1: a variable), assignments first, then loop heads; then the
// plans of longer shapes, shape * 2 + (1: a loop head); then assignments of
// the shapes (a o b) p c and a o (b p c) with two INTEGER operations,
// shape * 9 + (first computed - P_ADD_I) * 3 + (last - P_ADD_I). FRESH (a
// called module's body, store_planned) runs no loop head.
constexpr int BINARY_ASSIGNMENTS = 4 * (P_SUBTRACT_C + 1 - P_ADD_I);
constexpr int BINARY_RUNNERS = BINARY_ASSIGNMENTS + 4 * (P_KINDS - P_COMPARE_I);
constexpr int SHAPE_RUNNERS = BINARY_RUNNERS + 2 * SHAPES;
constexpr int INTEGER_OPERATIONS = P_MULTIPLY_I + 1 - P_ADD_I;
constexpr int RUNNERS = SHAPE_RUNNERS + 2 * INTEGER_OPERATIONS * INTEGER_OPERATIONS;

template <int I, bool FRESH>
[[gnu::always_inline]] inline bool run_body(machine_layer& e, const view& mv, translated_statement& s,
                                            run_registers& r, saved_registers& w) {
    constexpr bool left = (I & 2) != 0, right = (I & 1) != 0;
    if constexpr (I < BINARY_ASSIGNMENTS)
        return binary_assignment<P_ADD_I + I / 4, left, right, FRESH>(e, mv, s, r, w);
    else if constexpr (I < BINARY_RUNNERS && FRESH)
        return false;
    else if constexpr (I < BINARY_RUNNERS)
        return binary_loop_head<P_COMPARE_I + (I - BINARY_ASSIGNMENTS) / 4, left, right>(e, mv, s, r, w);
    else if constexpr (I >= SHAPE_RUNNERS)
        return integer_assignment<(I - SHAPE_RUNNERS) / 9 == 0 ? SHAPE_LEFT : SHAPE_RIGHT,
                                  P_ADD_I + (I - SHAPE_RUNNERS) % 9 / 3, P_ADD_I + (I - SHAPE_RUNNERS) % 3, FRESH>(
            e, mv, s, r, w);
    else if constexpr ((I - BINARY_RUNNERS) % 2 == 0)
        return planned_assignment<(I - BINARY_RUNNERS) / 2, FRESH>(e, mv, s, r, w);
    else if constexpr (FRESH)
        return false;
    else
        return planned_loop_head<(I - BINARY_RUNNERS) / 2>(e, mv, s, r, w);
}

// The body that runs the plan.
uint8_t plan_runner(const translated_statement& s) {
    const bool binary = s.plan_count == 3 && s.plan[0].kind <= P_CONSTANT && s.plan[1].kind <= P_CONSTANT;
    const plan_shape shape = binary ? SHAPE_STEPS : shape_of(s);
    if (!s.loop_head && (shape == SHAPE_LEFT || shape == SHAPE_RIGHT)) {
        const int first = s.plan[shape == SHAPE_LEFT ? 2 : 3].kind, last = s.plan[4].kind;
        auto integer = [](int k) { return k >= P_ADD_I && k <= P_MULTIPLY_I; };
        if (integer(first) && integer(last))
            return uint8_t(SHAPE_RUNNERS + (shape == SHAPE_LEFT ? 0 : 9) + (first - P_ADD_I) * 3 + (last - P_ADD_I));
    }
    if (!binary) return uint8_t(BINARY_RUNNERS + 2 * shape + (s.loop_head ? 1 : 0));
    const int leaves = (s.plan[0].kind != P_CONSTANT ? 2 : 0) + (s.plan[1].kind != P_CONSTANT ? 1 : 0);
    const int kind = s.plan[2].kind;
    return uint8_t(s.loop_head ? BINARY_ASSIGNMENTS + (kind - P_COMPARE_I) * 4 + leaves : (kind - P_ADD_I) * 4 + leaves);
}

// Runs the statement's plan; false (nothing changed) when it does not hold.
[[gnu::always_inline]] inline bool run_planned(machine_layer& e, const view& mv, translated_statement& s, run_registers& r,
                                               saved_registers& w) {
#define REVIVE_PLAN_CASE(I) \
    case I: return run_body<I, false>(e, mv, s, r, w);
#define REVIVE_PLAN_CASES(I) REVIVE_PLAN_CASE(I) REVIVE_PLAN_CASE(I + 1) REVIVE_PLAN_CASE(I + 2) REVIVE_PLAN_CASE(I + 3)
    static_assert(RUNNERS == 74, "one line of cases per four bodies");
    switch (s.runner) {
        REVIVE_PLAN_CASES(0)
        REVIVE_PLAN_CASES(4)
        REVIVE_PLAN_CASES(8)
        REVIVE_PLAN_CASES(12)
        REVIVE_PLAN_CASES(16)
        REVIVE_PLAN_CASES(20)
        REVIVE_PLAN_CASES(24)
        REVIVE_PLAN_CASES(28)
        REVIVE_PLAN_CASES(32)
        REVIVE_PLAN_CASES(36)
        REVIVE_PLAN_CASES(40)
        REVIVE_PLAN_CASES(44)
        REVIVE_PLAN_CASES(48)
        REVIVE_PLAN_CASES(52)
        REVIVE_PLAN_CASES(56)
        REVIVE_PLAN_CASES(60)
        REVIVE_PLAN_CASES(64)
        REVIVE_PLAN_CASES(68)
        REVIVE_PLAN_CASE(72)
        REVIVE_PLAN_CASE(73)
        default: return false;
    }
#undef REVIVE_PLAN_CASES
#undef REVIVE_PLAN_CASE
}

// The same out of line, for the frames that recurse with the call levels:
// they stay small in the builds that keep every inlined body apart.
[[gnu::noinline]] bool run_planned_apart(machine_layer& e, const view mv, translated_statement& s, run_registers& r,
                                         saved_registers& w) {
    return run_planned(e, mv, s, r, w);
}

// The assignment bodies up to their store (store_planned's FRESH), each a
// small function of its own, by runner: a called module's body runs one of
// them per statement and ends the statement itself (run_callee), which
// keeps the caller's frame free of all the others.
using plan_body = bool (*)(machine_layer&, translated_statement&);
template <int I>
[[gnu::noinline]] bool fresh_body(machine_layer& e, translated_statement& s) {
    const view mv{e.mem.bytes, e.mem.mask, e.vt.var_record_base};
    run_registers unused_r{};
    saved_registers unused_w;
    return run_body<I, true>(e, mv, s, unused_r, unused_w);
}
template <int... I>
constexpr std::array<plan_body, sizeof...(I)> fresh_bodies(std::integer_sequence<int, I...>) {
    return {&fresh_body<I>...};
}
constexpr std::array<plan_body, RUNNERS> FRESH_BODIES = fresh_bodies(std::make_integer_sequence<int, RUNNERS>{});

// A statement's plan where the frame recurses with the call levels (the
// statement loop, a callee's first statement): inline in an optimised build;
// apart in an unoptimised or address-sanitized one, which keeps every inlined
// body's locals apart, so that each level's frame would grow by some 200 KB
// and 24 levels come near the run's 8 MB stack.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REVIVE_PLANS_APART 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
#define REVIVE_PLANS_APART 1
#endif
[[gnu::always_inline]] inline bool run_recursing_plan(machine_layer& e, const view& mv, translated_statement& s,
                                                        run_registers& r, saved_registers& w) {
#ifdef REVIVE_PLANS_APART
    return run_planned_apart(e, mv, s, r, w);
#else
    return run_planned(e, mv, s, r, w);
#endif
}

bool run_assignment(machine_layer& e, const view& mv, translated_statement& s, run_registers& r) {
    hval v;
    bool unused;
    uint16_t saved_at = 0;  // the checkpoint saves last
    if (!evaluate(e, mv, s, r.base, v, unused, saved_at)) return false;
    const int32_t rec = resolve(e, s.vars[s.target], r.base);
    if (rec < 0) return false;
    const vref dst = mv.record_value(rec);
    if (mv.r16(dst - 2) != v.type) return false;  // the assignment converts: byte code
    // The first side effect: the store, then the rest of the statement as
    // the assign and checkpoint instructions do it.
    const uint64_t data = v.type == values::INTEGER ? (v.data & 0xFFFFFFFFu) : v.data;
    mv.w64(dst, data);
    expected_type(e) = values::EXPECT_NONE;
    r.sp = r.rsp;
    values::temp_reset(e);
    r.cd -= s.count - (s.folded_jump ? 1 : 0);
    e.m.ip = code_addr{r.base, s.checkpoint};
    e.m.sp = r.sp;
    e.m.countdown = r.cd;
    statement_end(e);
    r.cd = e.m.countdown;  // a key read there may have paused the run (run/api.cpp)
    if (s.folded_jump) --r.cd;
    r.off = s.next;
    return true;
}

bool run_loop_head(machine_layer& e, const view& mv, translated_statement& s, run_registers& r) {
    if (e.m.call_depth + 1 > MAX_CALL_DEPTH) return false;  // fatal error 3 is the byte code's
    hval unused;
    bool truth = false;
    uint16_t saved_at = 2;  // the loop test saves before its condition runs
    if (!evaluate(e, mv, s, r.base, unused, truth, saved_at)) return false;
    // The block reference pushed before the test stays on the stack; the
    // level the condition ran at is gone.
    e.m.stack[r.sp++] = r.base + s.block;
    e.temp.saved = e.m.frames[e.m.call_depth].temp_pos;
    e.m.ip = code_addr{r.base, s.checkpoint};
    e.m.sp = r.sp;
    e.m.countdown = r.cd - saved_at;
    r.cd -= s.count;
    r.off = truth ? s.next : s.other;
    if (e.current.escape_check_on && console::key_waiting(e)) {
        e.m.ip = code_addr{r.base, r.off};
        e.m.countdown = r.cd;
        console::interrupt_check(e);
        r.cd = e.m.countdown;
    }
    return true;
}

enum class call_outcome { refused, done, stopped };

// Finds what the called module's body is (image_translations::body): the
// planned assignments from its start, each going on at the next, up to a
// return. Read from the code file's image, which the module's copy holds.
[[gnu::noinline]] void find_callee_body(const machine_layer& e, image_translations& img) {
    image_translations::callee_body b;
    b.found_at = img.changes;
    img.body = b;
    const std::vector<uint8_t>& file = e.directory.code;
    if (uint64_t(img.code_offset) + img.length > file.size()) return;
    const uint8_t* const code = file.data() + img.code_offset;
    uint32_t off = 0, count = 1, depth = 0, temps = 0;  // the return's instruction
    for (int n = 0; n <= image_translations::BODY_MOST && off < img.length && off < img.slot.size(); ++n) {
        if (code[off] == opcode_of("return_none")) {
            if (n == 0 || depth >= uint32_t(OPERAND_STACK_SIZE) || temps >= uint32_t(values::MAX_TEMP_MARKS)) return;
            b.ret = uint16_t(off);
            b.length = uint8_t(n);
            b.count = count;
            b.sp_below = OPERAND_STACK_SIZE - depth;
            b.marks_below = values::MAX_TEMP_MARKS - temps;
            img.body = b;
            return;
        }
        const uint16_t k = img.slot[off];
        if (n == image_translations::BODY_MOST || k == 0 || k == REFUSED) return;
        const translated_statement& s = img.statements[k - 1];
        if (!s.planned || s.loop_head || s.call || s.text || s.convert || s.runner >= RUNNERS || s.next <= off) return;
        b.statement[n] = uint16_t(k - 1);
        count += s.count;
        depth = std::max<uint32_t>(depth, s.depth);
        temps = std::max<uint32_t>(temps, s.temps);
        b.temp_bytes = std::max(b.temp_bytes, s.temp_bytes);
        off = s.next;
    }
}

// The rest of a called module's run once `ran` statements of its body ran,
// the last of them `last`, up to r: the byte code's road from there (a plan
// did not hold), as run_module goes on.
[[gnu::noinline]] void callee_rest(machine_layer& e, const translated_statement* last, run_registers r, uint32_t ran) {
    saved_registers w;
    w.last = last;
    e.translation.statements_run += ran;
    write_saved(e, w, r);
    place_deferred(e);
    run_module_rest(e, 0, r);
}

// The same after the last statement's checkpoint found an error, a break or
// a key that may wait: its general road first, where the operands belong to
// the callee's run as in its byte code.
[[gnu::noinline]] void callee_checkpoint_rest(machine_layer& e, const translated_statement& last, run_registers r,
                                              uint32_t ran) {
    saved_registers w;
    w.last = &last;
    const uint32_t saved_run_base_sp = e.m.run_base_sp;
    e.m.run_base_sp = r.rsp;
    checkpoint_general(e, last, r, w);
    e.m.run_base_sp = saved_run_base_sp;
    e.translation.statements_run += ran;
    run_module_rest(e, 0, r);
}

// The called module's run from its start, as run_module runs it: the
// planned assignments it starts with (a procedure's usual body) in a loop
// of their own, its return when it follows them, and anything else the
// way run_module goes on. A body that is nothing but planned assignments and
// the return runs as one. img: the translations of the image at base;
// code: its bytes in the code file.
//
// The callee's load may still be deferred (defer_callee_code): the arena
// then holds the caller. Its planned statements read no module code in
// machine memory and no placement, and every road out of them that could
// (a name resolved again, the byte code, a checkpoint's or loop test's
// general road) places the callee first.
[[gnu::always_inline]] inline void run_callee(machine_layer& e, const view mv, addr base, uint32_t sp,
                                              image_translations* const img, const uint8_t* const code) {
    if (img) {
        // A body of planned assignments up to the return: the room for all
        // of them and the return checked at once (each statement starts
        // where the one before left the stack, the temporaries and the
        // expected type), then each one's records and plan.
        if (img->body.found_at != img->changes) find_callee_body(e, *img);
        const image_translations::callee_body& b = img->body;
        uint32_t cd = e.m.countdown;
        if (cd > b.count && b.ret < e.m.code_limit && sp < b.sp_below && e.temp.cursor + b.temp_bytes < e.temp.end &&
            e.temp.mark_count < b.marks_below) {
            const translated_statement* last = nullptr;
            for (uint32_t ran = 0;;) {
                translated_statement& s = img->statements[b.statement[ran]];
                if (!(records_fresh(e, s) || (place_deferred(e), records_current(e, s, base))) ||
                    !FRESH_BODIES[s.runner](e, s)) {
                    if (ran == 0) break;  // nothing ran, nothing changed
                    callee_rest(e, last, run_registers{base, last->next, sp, sp, cd}, ran);
                    return;
                }
                // The rest of the statement: the stack, the temporaries
                // and the expected type stay as the level opened with them.
                assert(expected_type(e) == values::EXPECT_NONE && e.temp.cursor == e.temp.saved.cursor &&
                       e.temp.mark_count == e.temp.saved.mark_count);
                cd -= s.count;
                s.plan_misses = 0;
                s.misses = 0;
                ++ran;
                if (!checkpoint_quick(e)) {
                    callee_checkpoint_rest(e, s, run_registers{base, s.next, sp, sp, cd}, ran);
                    return;
                }
                e.errors.last_error = 0;
                if (ran == b.length) {
                    // The return ends the run as the dispatch loop would
                    // end it (the registers the statements saved are all
                    // written anew).
                    e.translation.statements_run += ran;
                    e.m.ip = code_addr{base, uint16_t(b.ret + 1)};
                    e.m.countdown = cd - 1;
                    e.m.sp = sp;
                    return;
                }
                last = &s;
            }
            place_deferred(e);
            run_module(e, code_addr{base, 0});
            return;
        }
    }
    // The first statement: a planned assignment with room and its records.
    run_registers r{base, 0, sp, sp, e.m.countdown};
    translated_statement* first = nullptr;
    if (img && !img->slot.empty() && img->slot[0] != 0 && img->slot[0] != REFUSED)
        first = &img->statements[img->slot[0] - 1];
    if (!first || !first->planned || first->loop_head || !room_for(e, *first, r) ||
        !(records_fresh(e, *first) || (place_deferred(e), records_current(e, *first, base)))) {
        place_deferred(e);
        run_module(e, code_addr{base, 0});
        return;
    }
    saved_registers w;
    const uint32_t saved_run_base_sp = e.m.run_base_sp;
    e.m.run_base_sp = sp;
    if (!run_recursing_plan(e, mv, *first, r, w)) {
        // Nothing ran, nothing changed.
        e.m.run_base_sp = saved_run_base_sp;
        place_deferred(e);
        run_module(e, code_addr{base, 0});
        return;
    }
    first->plan_misses = 0;
    first->misses = 0;
    uint32_t ran = 1;
    // The planned assignments after it, up to the return.
    while (r.off < img->length && code[r.off] != opcode_of("return_none")) {
        const uint16_t k = img->slot[r.off];
        if (k == 0 || k == REFUSED) break;
        translated_statement& s = img->statements[k - 1];
        if (!s.planned || s.loop_head || !room_for(e, s, r) ||
            !(records_fresh(e, s) || (place_deferred(e), records_current(e, s, r.base))) ||
            !run_planned_apart(e, mv, s, r, w))
            break;
        s.plan_misses = 0;
        s.misses = 0;
        ++ran;
    }
    e.m.run_base_sp = saved_run_base_sp;
    e.translation.statements_run += ran;
    if (r.cd > 1 && r.off < e.m.code_limit && code[r.off] == opcode_of("return_none")) {
        // The return ends the run as the dispatch loop would end it (the
        // registers the statements saved are all written anew).
        e.m.ip = code_addr{r.base, uint16_t(r.off + 1)};
        e.m.countdown = r.cd - 1;
        e.m.sp = r.rsp;
        return;
    }
    write_saved(e, w, r);
    place_deferred(e);
    run_module_rest(e, 0, r);
}

// Fixed types, whose values a variable holds in a cell, and those of them
// with a 4-byte datum (the rest of the cell is zero).
inline bool fixed_type(uint16_t t) { return t < 8 && ((0xF6u >> t) & 1); }
inline bool four_byte_type(uint16_t t) { return t < 8 && ((0x36u >> t) & 1); }

// The value fields of the parameters' records at module level `level`,
// when the slots of all n know them for the present table.
[[gnu::noinline]] bool find_parameters(machine_layer& e, translated_statement& s, int level, uint32_t n) {
    if (level < 0 || level > MAX_CALL_DEPTH + 1) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const parameter_slot& slot = e.modules.parameter_slots[level][i + 1];
        if (slot.generation != e.vt.var_generation || slot.record < 0) return false;
        s.call_fields[i] = value_field(e, slot.record);
    }
    s.call_generation = e.vt.var_generation;
    s.call_level = int16_t(level);
    return true;
}

// What the direct road's records are found for: the variable table, the
// caller's module level and its call level. A key is set only with a call
// level to spare above it, so a site whose key holds has room for the
// callee's level.
inline uint64_t direct_key(const machine_layer& e) {
    // The two levels lie side by side: one load.
    static_assert(offsetof(machine_state, module_level) == offsetof(machine_state, call_depth) + 2);
    uint32_t levels;
    std::memcpy(&levels, reinterpret_cast<const unsigned char*>(&e.m) + offsetof(machine_state, call_depth), 4);
    return uint64_t(e.vt.var_generation) << 32 | levels;
}

// The statement after its call returned: the checkpoint and a folded jump,
// from the registers the return left (see run_call).
call_outcome end_call(machine_layer& e, run_registers& r, addr base, uint16_t checkpoint, uint16_t next,
                      bool folded_jump) {
    // In locals, each register of r written once: the checkpoint's stores
    // could alias r.
    const addr now = e.m.ip.base;
    const uint32_t sp = r.rsp;
    uint32_t cd = e.m.countdown;
    r.base = now;
    r.sp = sp;
    if (now != base || cd <= 1) {
        r.cd = cd;
        r.off = uint16_t(checkpoint - 1);
        return call_outcome::stopped;
    }
    e.m.ip = code_addr{now, checkpoint};
    e.m.sp = sp;
    e.m.countdown = cd - 1;
    statement_end_quick(e);
    cd = e.m.countdown;  // a key read there may have paused the run (run/api.cpp)
    if (folded_jump && cd > 1) {
        r.cd = cd - 1;
        r.off = next;
        return call_outcome::done;
    }
    r.cd = cd;
    r.off = checkpoint;
    return folded_jump ? call_outcome::stopped : call_outcome::done;
}

// The direct road's entry at a site whose key holds, for N arguments (all
// of them parameters; N < 0: s.op_count of them): each parameter and each
// variable argument still of the type the key was set for. Then the
// operands pushed as the byte code pushes them (a small integer's INTEGER
// temporary built where push_small_int builds it), the caller's module
// level left and the parameters copied in place as bind_parameter copies
// them, one after the other (an argument may be a parameter written just
// before). Returns the stack pointer after the pushes, or 0 with nothing
// changed when a type differs.
template <int N>
[[gnu::always_inline]] inline uint32_t enter_direct(machine_layer& e, const view mv, const translated_statement& s,
                                                    const run_registers& r) {
    const int n = N >= 0 ? N : s.op_count;
    vref args[N > 0 ? N : MAX_PARAMS], params[N > 0 ? N : MAX_PARAMS];
    for (int i = 0; i < n; ++i) {
        const xstep& x = s.ops[i];
        params[i] = mv.r32(s.call_fields[i]);
        if (mv.r16(params[i] - 2) != s.call_want[i]) return 0;
        if (x.op == xop::var) {
            args[i] = mv.r32(s.call_arg_fields[i]);
            if (mv.r16(args[i] - 2) != s.call_want[i]) return 0;
        } else if (x.op == xop::constant) {
            const uint16_t c = s.consts[x.arg].offset;
            args[i] = c ? r.base + c : e.constants.int_zero;
        } else {
            args[i] = 0;  // a small integer's, built below
        }
    }
    uint32_t* const stack = e.m.stack;
    uint32_t sp = r.sp;
    stack[sp++] = r.base + s.call_member;
    if (s.call_file) stack[sp++] = r.base + s.call_file;
    values::temp_state& t = e.temp;
    for (int i = 0; i < n; ++i) {
        if (s.ops[i].op == xop::small_int) {
            // Loop turns count on these lying one after the other from the
            // cursor, each with the next mark.
            const addr a = t.cursor;
            mv.w16(a, values::INTEGER);
            mv.w32(a + 2, s.ops[i].arg);
            t.marks[++t.mark_count] = a + 2;
            t.cursor = a + 6;
            args[i] = a + 2;
        }
        stack[sp++] = args[i];
    }
    ++e.m.module_level;
    for (int i = 0; i < n; ++i) {
        const uint64_t data = s.ops[i].op == xop::small_int ? s.ops[i].arg : mv.r64(args[i]);
        mv.w64(params[i], data & s.call_mask[i]);
    }
    return sp;
}

// A call's direct road once entered (enter_direct left sp): the level
// entered over the caller's registers as call_module leaves them, the
// callee's statements run (run_callee), the return, the checkpoint. s is
// read only before the callee runs.
[[gnu::always_inline]] inline call_outcome run_direct(machine_layer& e, const view mv, const translated_statement& s,
                                                     run_registers& r, uint32_t sp) {
    const uint16_t checkpoint = s.checkpoint, next = s.next;
    const bool folded_jump = s.folded_jump;
    const addr base = r.base;
    e.modules.found_record = s.call_record;
    const module_entry& rec = e.directory.records[s.call_record];
    e.m.ip = code_addr{base, uint16_t(checkpoint - 1)};
    e.m.sp = sp;
    e.m.countdown = r.cd - s.call_count;
    call_frame& f = enter_level(e, FRAME_RESIDENT, values::EXPECT_NONE);
    f.code_offset = rec.code_offset;
    f.code_length = rec.code_length;
    image_translations* image = nullptr;
    const addr callee = defer_callee_code(e, f, base, rec.code_offset, rec.code_length, image) * 16;
    char* const name = e.m.level_module[e.m.call_depth];
    std::memcpy(name, rec.name, sizeof rec.name);
    name[sizeof rec.name] = '\0';
    {
        code_limit_scope<machine_layer> own_code(e, rec.code_length);
        run_callee(e, mv, callee, sp, image ? image : image_at(e, callee), e.directory.code.data() + rec.code_offset);
    }
    assert(placed_code_intact(e));
    return_from_callee(e);
    values::temp_reset(e);
    return end_call(e, r, base, checkpoint, next, folded_jump);
}

// The call whose direct road does not hold as it did (run_call): its guards
// checked in full. When the direct road holds with every argument a
// parameter, `direct`, the road's key and what enter_direct reads set, and
// nothing changed; otherwise the call is made here through
// call_found_module.
[[gnu::noinline]] call_outcome check_call(machine_layer& e, const view mv, image_translations& img,
                                          translated_statement& s, run_registers& r, bool& direct) {
    s.call_key = NO_KEY;
    const values::temp_state& t = e.temp;
    const bool room = r.cd > s.call_count && r.sp + s.depth < OPERAND_STACK_SIZE && t.cursor + s.temp_bytes < t.end &&
                      t.mark_count + s.temps < values::MAX_TEMP_MARKS;
    if (!room || e.trace.calls || !records_current(e, s, r.base)) {
        if (++s.misses >= MISS_LIMIT) img.slot[r.off] = REFUSED;
        return call_outcome::refused;
    }
    // Each variable as the fused reference reads it: its own value, unless
    // reading it copies a text or it holds a list.
    vref refs[MAX_VARS];
    uint16_t types[MAX_VARS];
    const bool copy_texts = e.vt.text_copy_flag;
    for (int v = 0; v < s.var_count; ++v) {
        refs[v] = mv.record_value(s.vars[v].record);
        types[v] = mv.r16(refs[v] - 2);
        if (types[v] == values::VALUE_LIST || (copy_texts && values::is_text_type(types[v]))) {
            if (++s.misses >= MISS_LIMIT) img.slot[r.off] = REFUSED;
            return call_outcome::refused;
        }
    }
    s.misses = 0;
    vref args[MAX_OPS];
    for (int i = 0; i < s.op_count; ++i) {
        const xstep& x = s.ops[i];
        if (x.op == xop::var) {
            args[i] = refs[x.arg];
        } else if (x.op == xop::constant) {
            const uint16_t c = s.consts[x.arg].offset;
            args[i] = c ? r.base + c : e.constants.int_zero;
        }
    }
    // The direct road: the parameters' records and types, checked before
    // anything changes.
    const uint32_t n = std::min<uint32_t>(s.call_operand & 0x7F, MAX_PARAMS);
    const int level = e.m.module_level + 1;
    direct = n == s.op_count && e.m.call_depth + 1 <= MAX_CALL_DEPTH && e.directory.has_code_file &&
             !e.trace.instructions &&
             ((s.call_generation == e.vt.var_generation && s.call_level == level) || find_parameters(e, s, level, n));
    for (uint32_t i = 0; i < n && direct; ++i) {
        const uint16_t type = mv.r16(mv.r32(s.call_fields[i]) - 2);
        direct = type == (s.call_types[i] ? s.call_types[i] : types[s.ops[i].arg]) && fixed_type(type);
        s.call_want[i] = type;
        s.call_mask[i] = four_byte_type(type) ? 0xFFFFFFFFu : ~uint64_t(0);
        if (s.ops[i].op == xop::var) s.call_arg_fields[i] = value_field(e, s.vars[s.ops[i].arg].record);
    }
    if (direct) {
        // The room test above with its limits worked out: the area's end
        // is fixed for the engine's life.
        s.call_sp_limit = OPERAND_STACK_SIZE - s.depth;
        s.call_cursor_limit = t.end > s.temp_bytes ? t.end - s.temp_bytes : 0;
        s.call_marks_limit = uint16_t(values::MAX_TEMP_MARKS > s.temps ? values::MAX_TEMP_MARKS - s.temps : 0);
        s.call_key = direct_key(e);
        return call_outcome::done;
    }
    uint32_t sp = r.sp;
    e.m.stack[sp++] = r.base + s.call_member;
    if (s.call_file) e.m.stack[sp++] = r.base + s.call_file;
    for (int i = 0; i < s.op_count; ++i) {
        // The room is there; built as enter_direct builds them.
        if (s.ops[i].op == xop::small_int) args[i] = values::make_integer(e, s.ops[i].arg);
        e.m.stack[sp++] = args[i];
    }
    // What the statement does after the call.
    const uint16_t checkpoint = s.checkpoint, next = s.next;
    const bool folded_jump = s.folded_jump;
    e.m.ip = code_addr{r.base, uint16_t(checkpoint - 1)};
    e.m.sp = sp;
    e.m.countdown = r.cd - s.call_count;
    const addr base = r.base;
    call_found_module(e, s.call_operand, s.call_found, s.call_record);
    return end_call(e, r, base, checkpoint, next, folded_jump);
}

// A module call: the operands pushed as the byte code pushes them, the call
// through the record found ahead, then the checkpoint and a folded jump.
// Refused (nothing changed) when a guard fails; stopped when the byte code
// goes on from r.off inside the statement (a tick period ends at its
// checkpoint or jump, or the call moved the caller's code). s may move while
// the call runs (a call of the same module translates into the same image).
//
// Parameters that are bound in place (each one's slot knows its record at
// the present table, and the variable holds the argument's own fixed type)
// and are all its arguments let the call take the direct road
// (run_direct), which then holds again at the same table and levels while
// the types do (call_key). Tracing is off whenever a key holds
// (set_tracing drops them all), and the code file is there for the
// engine's life once a program runs.
[[gnu::noinline]] call_outcome run_call(machine_layer& e, const view mv, image_translations& img,
                                        translated_statement& s, run_registers& r) {
    const values::temp_state& t = e.temp;
    uint32_t sp = 0;
    if (s.call_key == direct_key(e) && r.cd > s.call_count && r.sp < s.call_sp_limit &&
        t.cursor < s.call_cursor_limit && t.mark_count < s.call_marks_limit) {
        assert(e.directory.has_code_file && !e.trace.calls && !e.trace.instructions);
        switch (s.op_count) {
            case 0: sp = enter_direct<0>(e, mv, s, r); break;
            case 1: sp = enter_direct<1>(e, mv, s, r); break;
            case 2: sp = enter_direct<2>(e, mv, s, r); break;
            case 3: sp = enter_direct<3>(e, mv, s, r); break;
            case 4: sp = enter_direct<4>(e, mv, s, r); break;
            default: sp = enter_direct<-1>(e, mv, s, r); break;
        }
        if (sp) s.misses = 0;
    }
    if (!sp) {
        bool direct = false;
        const call_outcome o = check_call(e, mv, img, s, r, direct);
        if (!direct) return o;
        sp = enter_direct<-1>(e, mv, s, r);  // its guards hold: nothing changed since
        assert(sp);
    }
    return run_direct(e, mv, s, r, sp);
}

}  // namespace

void drop_direct_roads(machine_layer& e) {
    for (auto& [where, img] : e.translation.images)
        for (translated_statement& s : img->statements) s.call_key = NO_KEY;
}

void forget_translations(machine_layer& e) {
    e.translation.images.clear();
    e.translation.placed.clear();
    e.translation.lone_base = translation_state::LONE_NONE;
    e.translation.last_base = 0;
    e.translation.last_image = nullptr;
    e.translation.recent[0] = e.translation.recent[1] = nullptr;
    e.translation.statements_run = 0;
    e.translation.turn_calls = 0;
}

namespace {

void update_placements(machine_layer& e, addr base, uint32_t code_offset, uint32_t length, bool copied) {
    translation_state& t = e.translation;
    if (length == 0) {
        t.last_base = 0;
        t.last_image = nullptr;
        return;
    }
    // One image over another at the same place (two modules that take turns
    // in an arena of one), when no other placement is known.
    if (t.placed.size() == 1 && t.placed[0].base == base) {
        translation_state::placement& p = t.placed[0];
        if (p.length == length && p.image->code_offset == code_offset) return;
        for (image_translations* r : t.recent)
            if (r && r->code_offset == code_offset && r->length == length) {
                p = {base, length, r};
                t.last_base = base;
                t.last_image = r;
                return;
            }
    }
    // Placements that the new one ends: the one at the same base, and with
    // copied bytes every one they overlap. The first is replaced in place.
    size_t first = t.placed.size(), ended = 0;
    for (size_t i = 0; i < t.placed.size(); ++i) {
        const auto& p = t.placed[i];
        if (p.base == base || (copied && p.base < base + length && base < p.base + p.length)) {
            if (!ended++) first = i;
        }
    }
    // A module called again where it already lies (every call of a module
    // the arena keeps): nothing changes.
    if (ended == 1) {
        const auto& p = t.placed[first];
        if (p.base == base && p.length == length && p.image->code_offset == code_offset) return;
    }
    // A caller and its callee placed in turn (an arena of one module) are
    // found without the map.
    image_translations* img = nullptr;
    for (image_translations* r : t.recent)
        if (r && r->code_offset == code_offset && r->length == length) img = r;
    if (!img) {
        auto& owned = t.images[uint64_t(code_offset) << 32 | length];
        if (!owned) {
            owned = std::make_unique<image_translations>();
            owned->code_offset = code_offset;
            owned->length = length;
        }
        img = owned.get();
        t.recent[1] = t.recent[0];
        t.recent[0] = img;
    }
    // The lookup by base would find the new placement.
    t.last_base = base;
    t.last_image = img;
    const translation_state::placement now{base, length, img};
    if (ended == 0) {
        t.placed.push_back(now);
        return;
    }
    t.placed[first] = now;
    if (ended == 1) return;
    size_t kept = first + 1;
    for (size_t i = first + 1; i < t.placed.size(); ++i) {
        const auto& p = t.placed[i];
        const bool overlaps = p.base < base + length && base < p.base + p.length;
        if (p.base != base && !(copied && overlaps)) t.placed[kept++] = p;
    }
    t.placed.resize(kept);
}

}  // namespace

void note_image_placed(machine_layer& e, addr base, uint32_t code_offset, uint32_t length, bool copied) {
    update_placements(e, base, code_offset, length, copied);
    translation_state& t = e.translation;
    t.lone_base = t.placed.size() == 1 ? t.placed[0].base : translation_state::LONE_NONE;
}

// The turn of a loop: the loop head at `at`, then planned assignments in
// order until one goes back to it. False while there is none (yet).
bool find_cycle(image_translations& img, translated_statement& head, uint16_t at) {
    head.cycle_length = 0;
    uint32_t count = head.count;
    uint16_t off = head.next;
    for (int n = 0; n < MAX_CYCLE; ++n) {
        if (off >= img.length) return false;
        const uint16_t k = img.slot[off];
        if (k == 0 || k == REFUSED) return false;
        const translated_statement& s = img.statements[k - 1];
        if (s.loop_head || !s.planned) return false;
        head.cycle[n] = k;
        count += s.count;
        if (s.next == at) {
            if (count >= 0xFFFF) return false;
            head.cycle_length = uint8_t(n + 1);
            head.cycle_count = uint16_t(count);
            return true;
        }
        if (s.folded_jump) return false;
        off = s.next;
    }
    return false;
}

constexpr uint8_t TURN_LEAVES = 0xFF;

// The turn of a loop as a graph: the loop head at `at` and the planned
// statements and module calls its true branch reaches before it comes back
// to the head or leaves the loop (a loop test may lead to its end), without
// a loop among them that does not pass the head. False while there is none
// (yet).
bool find_turn(image_translations& img, translated_statement& head, uint16_t at) {
    head.turn_length = 0;
    uint16_t* off = head.turn_off;
    uint16_t* number = head.turn_statement;
    int n = 1;
    off[0] = at;
    number[0] = img.slot[at];
    // The step that starts at o, added when new; -1 when o is not a planned
    // statement.
    auto step_at = [&](uint16_t o) -> int {
        if (o == at) return 0;
        if (o == head.other) return TURN_LEAVES;
        for (int i = 1; i < n; ++i)
            if (off[i] == o) return i;
        if (n >= MAX_TURN || o >= img.length) return -1;
        const uint16_t k = img.slot[o];
        if (k == 0 || k == REFUSED || !(img.statements[k - 1].planned || img.statements[k - 1].call)) return -1;
        off[n] = o;
        number[n] = k;
        return n++;
    };
    int tests = 0;
    for (int i = 0; i < n; ++i) {
        const translated_statement& s = img.statements[number[i] - 1];
        const int a = step_at(s.next);
        const int b = s.loop_head && i > 0 ? step_at(s.other) : TURN_LEAVES;
        if (a < 0 || b < 0) return false;
        head.turn_next[i] = uint8_t(a);
        head.turn_other[i] = uint8_t(b);
        tests += s.loop_head;
    }
    // The longest way from the head back to it, and no other loop.
    uint8_t state[MAX_TURN] = {};  // 1 on the way, 2 done
    uint32_t longest[MAX_TURN] = {};
    auto visit = [&](auto& self, int i) -> bool {
        if (state[i] == 2) return true;
        if (state[i] == 1) return false;
        state[i] = 1;
        uint32_t most = 0;
        for (const int next : {head.turn_next[i], head.turn_other[i]}) {
            if (next == TURN_LEAVES || next == 0) continue;
            if (!self(self, next)) return false;
            most = std::max(most, longest[next]);
        }
        longest[i] = img.statements[number[i] - 1].count + most;
        state[i] = 2;
        return true;
    };
    if (!visit(visit, 0) || longest[0] >= 0xFFFF) return false;
    // A loop: some way comes back to the head.
    bool back = false;
    for (int i = 0; i < n; ++i) back |= head.turn_next[i] == 0 || (i > 0 && head.turn_other[i] == 0);
    if (!back) return false;
    head.turn_count = uint16_t(longest[0]);
    head.turn_tests = uint8_t(tests);
    head.turn_length = uint8_t(n);
    return true;
}

// Whether a whole turn of the loop can run without the checks of each
// statement: every assignment still planned with its records current, and
// room for every statement at every place the turn can leave the
// temporary area and the operand stack in (the loop head moves the level's
// saved position to the frame's, each assignment resets to it).
bool cycle_holds(machine_layer& e, image_translations& img, translated_statement& head, const room_limits& room,
                 const run_registers& r) {
    if (r.cd <= head.cycle_count) return false;
    const values::temp_position f = e.m.frames[e.m.call_depth].temp_pos;
    if (!(f.cursor < room.cursor && f.mark_count < room.marks && e.temp.cursor < room.cursor &&
          e.temp.mark_count < room.marks && r.sp + 1 < room.sp && r.rsp + 1 < room.sp))
        return false;
    for (int i = 0; i < head.cycle_length; ++i) {
        translated_statement& s = img.statements[head.cycle[i] - 1];
        if (!s.planned || !records_current(e, s, r.base)) return false;
    }
    return true;
}

namespace {

// ---- Turns in registers ----------------------------------------------------
//
// From the second turn of a loop on, everything a turn moves is back where
// it was at the turn's start: the temporary area's cursor and marks at the
// level's saved position (which the loop test set to the frame's), the
// operand stack at the statement's base, the block reference the loop test
// pushes in the same slot. A turn whose statements are all planned then
// changes nothing but the variables' data, the temporaries' bytes and marks
// and the registers a checkpoint saves, and no variable changes its record
// or its type inside it: plans create and delete nothing, every planned
// store keeps the target's type (it refuses to convert) and writes no null
// (a null result leaves the plan). So the types and nulls of every operand
// and target are checked once when the turns start, the operands are read
// where their data lies, and what is the same at every turn (the expected
// type and the last error) is written once when they end. The keyboard and
// error flags that only the engine itself can set are tested once at the
// start; the break flag, which a signal raises, is tested where the byte
// code tests it.
//
// A turn may hold module calls, which run_call makes as the statement loop
// would, after everything the turn defers is written out. The callee can
// change anything, so the turns go on after it only while what the turn's
// program was made for still holds (turn_goes_on).

// A statement of a turn in registers.
struct turn_step {
    translated_statement* s;
    uint8_t* dst;         // an assignment's target datum
    uint16_t off;         // where the statement starts
    uint8_t next, other;  // the steps that follow (a loop test: when true, when not)
};

inline uint64_t load64(const uint8_t* p) {
    uint64_t d;
    std::memcpy(&d, p, 8);
    return d;
}

// The plan's variables hold the types it was made for and are not null,
// and an assignment's target has the result's type.
inline bool plan_types_hold(const view& mv, const translated_statement& s) {
    for (int i = 0; i < s.plan_count; ++i) {
        const plan_op& p = s.plan[i];
        if (p.kind >= P_CONSTANT) continue;
        const vref v = mv.record_value(s.vars[p.arg].record);
        if (mv.r16(v - 2) != p.ta || null_data(mv.r64(v))) return false;
    }
    return s.loop_head || mv.r16(mv.record_value(s.vars[s.target].record) - 2) == s.result_type;
}

// The step of a planned statement; false when its types do not hold.
inline bool prepare_step(const view& mv, translated_statement& s, turn_step& t) {
    if (!plan_types_hold(mv, s)) return false;
    t.s = &s;
    if (!s.loop_head) t.dst = mv.at(mv.record_value(s.vars[s.target].record));
    return true;
}

// Loop turns that may wait at once for calls they made (each keeps its
// program on the host stack while it waits).
constexpr int MAX_TURNS_IN_CALLS = 4;

// What run_turns checks once: the flags only the engine sets, the call
// level, the countdown for one turn, the temporary area and the operand
// stack back at the level's places (room for every statement there and for
// every block reference the loop tests push), and each planned statement's
// records, plan and types (a call checks its own when it runs); and the
// steps of the turn. False when the turns cannot start here.
bool start_turns(machine_layer& e, const view& mv, image_translations& img, translated_statement& head,
                 const run_registers& r, const room_limits& room, turn_step* steps) {
    if (e.con.input_may_wait || e.con.break_pending || e.errors.error_code != 0 || e.m.break_requested ||
        e.m.call_depth + 1 > MAX_CALL_DEPTH || r.cd <= head.turn_count)
        return false;
    const values::temp_position f = e.m.frames[e.m.call_depth].temp_pos;
    if (r.sp < r.rsp || e.temp.saved.cursor != f.cursor ||
        e.temp.saved.mark_count != f.mark_count || e.temp.cursor != f.cursor || e.temp.mark_count != f.mark_count ||
        !(f.cursor < room.cursor) || !(f.mark_count < room.marks) || r.sp + head.turn_tests >= room.sp)
        return false;
    for (int i = 0; i < head.turn_length; ++i) {
        translated_statement& s = img.statements[head.turn_statement[i] - 1];
        if (s.call) {
            // A call checks its own guards each time it runs; the turns'
            // programs that wait for their calls stay few.
            if (img.slot[head.turn_off[i]] == REFUSED || e.translation.turns_in_calls >= MAX_TURNS_IN_CALLS) return false;
            steps[i].s = &s;
        } else if (!s.planned || !records_current(e, s, r.base) || !prepare_step(mv, s, steps[i])) {
            return false;
        }
        steps[i].off = head.turn_off[i];
        steps[i].next = head.turn_next[i];
        steps[i].other = head.turn_other[i];
    }
    return true;
}

// ---- Turns as programs -------------------------------------------------------
//
// run_turns runs a turn as a program made when the turns start: one
// operation per arithmetic step of its statements, each reading its
// operands where their data lies (a variable's datum in machine memory, a
// constant in its plan, an earlier step's result in the program's
// registers) with the kinds of its operands fixed by its code. An
// assignment's last operation stores its result; a loop head's comparison
// makes its test; both end their statement and go on at the first
// operation of the statement that follows. Nothing is tested in an
// operation but what its result makes of it (a null, the DOUBLE guard).
// Each operation holds the place of its code in run_turns.
//
// The temporaries and marks a statement leaves are the same at every run
// but for the data, which are its results: each statement's end notes when
// it ran last, and when the turns end the temporaries of the statements
// that ran are written in that order, from the results of their last runs
// (a result a later statement of the same run needs is kept apart, since a
// run that leaves the plan half-way writes the earlier ones again).

// The arithmetic operations of a turn's program: label, plan kind and the
// operand types (index in TURN_TYPES) of DOUBLE operations.
#define REVIVE_TURN_ARITHMETIC(X)                                                                                   \
    X(add_i, P_ADD_I, 0, 0) X(subtract_i, P_SUBTRACT_I, 0, 0) X(multiply_i, P_MULTIPLY_I, 0, 0)                     \
    X(add_d_ii, P_ADD_D, 0, 0) X(add_d_id, P_ADD_D, 0, 1) X(add_d_di, P_ADD_D, 1, 0) X(add_d_dd, P_ADD_D, 1, 1)     \
    X(subtract_d_ii, P_SUBTRACT_D, 0, 0) X(subtract_d_id, P_SUBTRACT_D, 0, 1) X(subtract_d_di, P_SUBTRACT_D, 1, 0) \
    X(subtract_d_dd, P_SUBTRACT_D, 1, 1) X(multiply_d_ii, P_MULTIPLY_D, 0, 0) X(multiply_d_id, P_MULTIPLY_D, 0, 1) \
    X(multiply_d_di, P_MULTIPLY_D, 1, 0) X(multiply_d_dd, P_MULTIPLY_D, 1, 1) X(divide_d_ii, P_DIVIDE_D, 0, 0)     \
    X(divide_d_id, P_DIVIDE_D, 0, 1) X(divide_d_di, P_DIVIDE_D, 1, 0) X(divide_d_dd, P_DIVIDE_D, 1, 1)             \
    X(add_c, P_ADD_C, 0, 0) X(subtract_c, P_SUBTRACT_C, 0, 0)
// The comparisons: label, plan kind, operand types.
#define REVIVE_TURN_COMPARISONS(X)                                                                                   \
    X(compare_i, P_COMPARE_I, 0, 0) X(compare_c, P_COMPARE_C, 0, 0) X(compare_d_ii, P_COMPARE_D, 0, 0)               \
    X(compare_d_id, P_COMPARE_D, 0, 1) X(compare_d_ic, P_COMPARE_D, 0, 2) X(compare_d_di, P_COMPARE_D, 1, 0)         \
    X(compare_d_dd, P_COMPARE_D, 1, 1) X(compare_d_dc, P_COMPARE_D, 1, 2) X(compare_d_ci, P_COMPARE_D, 2, 0)         \
    X(compare_d_cd, P_COMPARE_D, 2, 1) X(compare_d_cc, P_COMPARE_D, 2, 2)

// The operations of a turn's program, in the order of run_turns' labels.
enum turn_code : uint8_t {
    T_TURN,  // a new turn: room for a whole turn in the countdown and on the operand stack
    T_ARITHMETIC,  // the arithmetic operations: the result in the registers
    T_ARITHMETIC_STORE = T_ARITHMETIC + 21,  // the same, the result stored: an assignment's end
    T_KEEP = T_ARITHMETIC_STORE + 21,  // a result kept apart for the temporaries
    T_STORE_4,  // an assignment's end: the store of its result (INTEGER, eight bytes)
    T_STORE_8,
    T_COMPARISON,  // the comparisons: a loop test's end
    T_LEAVE = T_COMPARISON + 11,  // out of the loop after the statement that ran last
    T_CALL,  // a module-call statement, run by run_call
    T_CODES
};

struct straight_way;

struct turn_op {
    const void* label;  // its code in run_turns
    const uint8_t* a;   // the operands' data; a store's or a kept result's: the result
    const uint8_t* b;
    uint8_t* out;       // the result, in the registers
    uint8_t* dst;       // an assignment's target datum
    uint16_t off;       // where its statement starts
    uint8_t code;       // a turn_code
    uint8_t mask;       // a comparison's mask; a call: its step
    const straight_way* way;  // a call: the straight way to it
    // The end of a statement (an assignment's last operation or store, a
    // comparison): its instructions, a loop test's block reference, where
    // the program goes on (a loop test: when true, when not), and the
    // number of statements that had run here when it ran last (0 not yet).
    uint32_t count;
    vref block;
    const translated_statement* s;
    const turn_op* next;
    const turn_op* other;
    uint64_t ran;
};

// A temporary a statement of a turn leaves, and a mark.
struct turn_temp {
    uint8_t* type_at;
    uint8_t* data_at;
    const uint8_t* data;  // where its datum lies
    uint16_t type;
};
struct turn_mark {
    addr* mark;
    addr at;
};

// A variable the planned statements of a turn read or store, as the turns
// found it: where its record keeps the reference to its value, the value
// (and where it lies), its type, and whether it is read (then it must not
// be null).
struct turn_watch {
    const uint8_t* field;
    const uint8_t* data;
    vref value;
    uint16_t type;
    bool read;
};

// The straight way to a call (turn_program::way).
struct straight_way {
    uint8_t length;  // 0: none
    bool assigns;
    const uint64_t* first_ran;
    const turn_temp *temps, *temps_end, *now_temps, *now_temps_end;
    const turn_mark *marks, *marks_end, *now_marks, *now_marks_end;
    const translated_statement* last;
};

// What the program of a turn holds at most (else the turns do not run).
constexpr int MAX_TURN_OPS = 160, MAX_TURN_TEMPS = 96, MAX_TURN_WATCH = 32;

// The program of a turn, and where each statement's end, temporaries and
// marks are.
struct turn_program {
    turn_op ops[MAX_TURN_OPS];
    uint64_t regs[MAX_TURN_OPS];
    turn_temp temps[MAX_TURN_TEMPS];
    turn_mark marks[MAX_TURN_TEMPS];
    turn_op* end[MAX_TURN];
    uint8_t temps_from[MAX_TURN + 1], marks_from[MAX_TURN + 1];
    // A turn that holds a call: the variables its planned statements use,
    // checked again after every call, and whether none of them is a
    // parameter (whose copy in place a call's direct road may make null).
    bool calls, quick;
    uint8_t watch_count;
    turn_watch watch[MAX_TURN_WATCH];
    // Per call: the statements that lead to it from the call before it, each
    // of which can only go on to the next inside the turn (a loop test's
    // other way leaves the loop): when the first of them ran first after
    // the last call and as many ran as there are, they are what ran, in
    // their order. Then the temporaries and marks they leave (in that
    // order, in the lists below) are written out without sorting: before
    // the call only those that neither a later one of the way nor the
    // call's own INTEGER temporaries overwrite (`now`), all of them when
    // the call is refused before it builds its operands. Also the last of
    // them, and whether one is an assignment.
    straight_way way[MAX_TURN];
    turn_temp way_temps[MAX_TURN_TEMPS], now_temps[MAX_TURN_TEMPS];
    turn_mark way_marks[MAX_TURN_TEMPS], now_marks[MAX_TURN_TEMPS];
};

// The bytes of a temporary's datum as the turns write it.
constexpr uint32_t temp_data_bytes(uint16_t type) { return type == values::INTEGER ? 4 : 8; }

inline void write_temps(const turn_temp* t, const turn_temp* end) {
    for (; t < end; ++t) {
        put16(t->type_at, t->type);
        std::memcpy(t->data_at, t->data, temp_data_bytes(t->type));
    }
}
inline void write_marks(const turn_mark* m, const turn_mark* end) {
    for (; m < end; ++m) *m->mark = m->at;
}

// The operand types of a DOUBLE operation or comparison, by their place in
// its code.
constexpr uint16_t TURN_TYPES[3] = {values::INTEGER, values::DOUBLE, values::CURRENCY};

constexpr int turn_type_index(uint16_t t) { return t == values::INTEGER ? 0 : t == values::DOUBLE ? 1 : 2; }

// The code of a plan's operation (T_ARITHMETIC + its place, or
// T_COMPARISON + its place).
uint8_t turn_code_of(const plan_op& p) {
    switch (p.kind) {
        case P_ADD_I:
        case P_SUBTRACT_I:
        case P_MULTIPLY_I: return uint8_t(T_ARITHMETIC + (p.kind - P_ADD_I));
        case P_ADD_D:
        case P_SUBTRACT_D:
        case P_MULTIPLY_D:
        case P_DIVIDE_D:
            return uint8_t(T_ARITHMETIC + 3 + (p.kind - P_ADD_D) * 4 + (p.ta == values::DOUBLE) * 2 +
                           (p.tb == values::DOUBLE));
        case P_ADD_C: return T_ARITHMETIC + 19;
        case P_SUBTRACT_C: return T_ARITHMETIC + 20;
        case P_COMPARE_I: return T_COMPARISON;
        case P_COMPARE_C: return T_COMPARISON + 1;
        default: return uint8_t(T_COMPARISON + 2 + turn_type_index(p.ta) * 3 + turn_type_index(p.tb));
    }
}

// The program of the turn whose steps start_turns prepared, its
// operations' codes at their labels; false when it would not fit.
bool compile_turn(machine_layer& e, const view& mv, const run_registers& r, const translated_statement& head,
                  const turn_step* steps, turn_program& g, const void* const* labels) {
    const int n = head.turn_length;
    int count = 0, used = 0, temps = 0, marks = 0;
    bool fits = true;
    auto emit = [&](uint8_t code, int step) -> turn_op& {
        if (count >= MAX_TURN_OPS - 1) {
            fits = false;
            count = 1;  // the rest goes over what is made, which never runs
        }
        turn_op& o = g.ops[count++];
        o = turn_op{};
        o.code = code;
        o.off = steps[step].off;
        return o;
    };
    auto reg = [&]() {
        if (used >= MAX_TURN_OPS) {
            fits = false;
            used = 0;
        }
        return reinterpret_cast<uint8_t*>(&g.regs[used++]);
    };
    g.calls = false;
    g.quick = true;
    g.watch_count = 0;
    for (int i = 0; i < n; ++i) g.calls |= steps[i].s->call;
    // With a call in the turn, each variable once, with what a call must
    // leave as it is.
    auto watch = [&](int32_t record, uint16_t type, bool read) {
        if (!g.calls) return;
        const uint8_t* const field = mv.at(value_field(e, record));
        for (int k = 0; k < g.watch_count; ++k)
            if (g.watch[k].field == field) {
                fits &= g.watch[k].type == type;
                g.watch[k].read |= read;
                return;
            }
        if (g.watch_count >= MAX_TURN_WATCH) {
            fits = false;
            return;
        }
        const vref value = get32(field);
        g.watch[g.watch_count++] = {field, mv.at(value), value, type, read};
        // Parameters' records are named "%p-L".
        g.quick &= *mv.at(e.vt.var_record_base + uint32_t(record) * values::VAR_RECORD_SIZE) != '%';
    };
    emit(T_TURN, 0);
    // Every statement of a turn starts with the temporary area at the
    // cursor and the marks where the turns started.
    const addr c = e.temp.cursor;
    addr* const mark = e.temp.marks + e.temp.mark_count + 1;
    uint16_t first[MAX_TURN];
    for (int i = 0; i < n; ++i) {
        const translated_statement& s = *steps[i].s;
        first[i] = uint16_t(count);
        g.temps_from[i] = uint8_t(temps);
        g.marks_from[i] = uint8_t(marks);
        if (s.call) {
            // The call statement builds its own temporaries as it runs.
            turn_op& end = emit(T_CALL, i);
            end.mask = uint8_t(i);
            end.way = &g.way[i];
            end.count = s.count;
            end.s = &s;
            g.end[i] = &end;
            continue;
        }
        if (temps + s.temp_count > MAX_TURN_TEMPS || marks + s.mark_count > MAX_TURN_TEMPS) return false;
        if (!s.loop_head) watch(s.vars[s.target].record, s.result_type, false);
        const int last = s.plan_count - 1;
        const uint8_t* data[MAX_OPS];  // where each step's datum lies
        turn_op* made[MAX_OPS] = {};
        // An assignment of one operand (a variable or a constant) has no
        // operation.
        const bool copy = s.plan[last].kind <= P_CONSTANT;
        for (int k = 0; k <= last; ++k) {
            const plan_op& p = s.plan[k];
            if (p.kind == P_CONSTANT) {
                data[k] = reinterpret_cast<const uint8_t*>(&p.data);
            } else if (p.kind < P_CONSTANT) {
                data[k] = mv.at(mv.record_value(s.vars[p.arg].record));
                watch(s.vars[p.arg].record, p.ta, true);
            } else if (k < last) {
                turn_op& o = emit(turn_code_of(p), i);
                o.a = data[p.a];
                o.b = data[p.b];
                o.out = reg();
                data[k] = o.out;
                made[k] = &o;
            }
        }
        const plan_op& p = s.plan[last];
        // An assignment that leaves more than its result: the result in the
        // registers first.
        turn_op* result = nullptr;
        if (!s.loop_head && !s.result_only && !copy) {
            result = &emit(turn_code_of(p), i);
            result->a = data[p.a];
            result->b = data[p.b];
            result->out = reg();
        }
        // The temporaries: a result of the statement's earlier operations
        // is kept apart once they all succeeded.
        for (int k = 0; k < s.temp_count; ++k) {
            const translated_statement::plan_temp& t = s.temps_left[k];
            const uint8_t* from = t.step == last && !copy ? nullptr : data[t.step];
            if (t.step != last && made[t.step]) {
                turn_op& keep = emit(T_KEEP, i);
                keep.a = made[t.step]->out;
                keep.out = reg();
                from = keep.out;
            }
            g.temps[temps++] = {mv.at(c + t.at), mv.at(c + t.at + 2), from, t.type};
        }
        for (int k = 0; k < s.mark_count; ++k) g.marks[marks++] = {mark + k, c + s.marks_left[k]};
        turn_op* end;
        if (s.loop_head) {
            end = &emit(turn_code_of(p), i);
            end->mask = p.arg;
            end->block = r.base + s.block;
        } else if (copy) {
            end = &emit(s.result_type == values::INTEGER ? T_STORE_4 : T_STORE_8, i);
            end->a = data[last];
            end->dst = steps[i].dst;
        } else if (s.result_only) {
            end = &emit(uint8_t(turn_code_of(p) - T_ARITHMETIC + T_ARITHMETIC_STORE), i);
            end->out = reg();
            end->dst = steps[i].dst;
        } else {
            end = &emit(s.result_type == values::INTEGER ? T_STORE_4 : T_STORE_8, i);
            end->a = result->out;
            end->dst = steps[i].dst;
        }
        if (end->code != T_STORE_4 && end->code != T_STORE_8) {
            end->a = data[p.a];
            end->b = data[p.b];
        }
        for (int k = g.temps_from[i]; k < temps; ++k)
            if (!g.temps[k].data) g.temps[k].data = result ? result->out : end->out;
        end->count = s.count;
        end->s = &s;
        g.end[i] = end;
    }
    g.temps_from[n] = uint8_t(temps);
    g.marks_from[n] = uint8_t(marks);
    const turn_op* leaves = &emit(T_LEAVE, 0);
    if (!fits) return false;
    for (int i = 0; i < count; ++i)
        if (g.ops[i].code >= T_CODES) return false;
    // Where each statement goes on: step 0 at the turn's start.
    auto go = [&](uint8_t step) -> const turn_op* {
        return step == TURN_LEAVES ? leaves : step == 0 ? g.ops : g.ops + first[step];
    };
    for (int i = 0; i < n; ++i) {
        g.end[i]->next = go(steps[i].next);
        g.end[i]->other = go(steps[i].other);
        // A call goes on only with a whole turn in the countdown and the
        // stack at its base (run_turns): the head's own check is made.
        if (steps[i].s->call && g.end[i]->next == g.ops) g.end[i]->next = g.ops + 1;
    }
    // The straight way to each call, from each call (itself included).
    for (int i = 0; i < n; ++i) g.way[i].length = 0;
    int way_temps = 0, way_marks = 0, now_temps = 0, now_marks = 0;
    for (int from = 0; from < n; ++from) {
        if (!steps[from].s->call) continue;
        uint8_t way[MAX_TURN];
        int length = 0;
        uint8_t j = steps[from].next;
        bool forced = true;
        while (j != TURN_LEAVES && !steps[j].s->call && length < MAX_TURN) {
            way[length++] = j;
            forced &= !steps[j].s->loop_head || steps[j].other == TURN_LEAVES;
            j = steps[j].next;
        }
        if (!forced || j == TURN_LEAVES || !steps[j].s->call || length == 0 || g.way[j].length) continue;
        straight_way& w = g.way[j];
        w.assigns = false;
        w.first_ran = &g.end[way[0]]->ran;
        w.temps = g.way_temps + way_temps;
        w.marks = g.way_marks + way_marks;
        for (int k = 0; k < length; ++k) {
            const int i = way[k];
            if (way_temps + (g.temps_from[i + 1] - g.temps_from[i]) > MAX_TURN_TEMPS ||
                way_marks + (g.marks_from[i + 1] - g.marks_from[i]) > MAX_TURN_TEMPS)
                return false;
            for (int t = g.temps_from[i]; t < g.temps_from[i + 1]; ++t) g.way_temps[way_temps++] = g.temps[t];
            for (int m = g.marks_from[i]; m < g.marks_from[i + 1]; ++m) g.way_marks[way_marks++] = g.marks[m];
            w.assigns |= !steps[i].s->loop_head;
        }
        w.temps_end = g.way_temps + way_temps;
        w.marks_end = g.way_marks + way_marks;
        w.last = steps[way[length - 1]].s;
        w.length = uint8_t(length);
        // What is left to write before the call: run_call builds the call's
        // small INTEGER operands (as push_small_int does) one after the
        // other from the temporary area's cursor, each with the next mark,
        // over whatever the way left there.
        int own = 0;
        const translated_statement& call = *steps[j].s;
        for (int k = 0; k < call.op_count; ++k) own += call.ops[k].op != xop::var && call.ops[k].op != xop::constant;
        const uint8_t* const own_from = mv.at(c);
        const uint8_t* const own_end = own_from + 6 * own;
        w.now_temps = g.now_temps + now_temps;
        for (const turn_temp* t = w.temps; t < w.temps_end; ++t) {
            const uint32_t bytes = temp_data_bytes(t->type);
            bool covered = t->type_at >= own_from && t->data_at + bytes <= own_end;
            for (const turn_temp* later = t + 1; later < w.temps_end && !covered; ++later)
                covered = later->type_at == t->type_at && later->data_at == t->data_at &&
                          temp_data_bytes(later->type) >= bytes;
            if (!covered) g.now_temps[now_temps++] = *t;
        }
        w.now_temps_end = g.now_temps + now_temps;
        w.now_marks = g.now_marks + now_marks;
        for (const turn_mark* m = w.marks; m < w.marks_end; ++m) {
            bool covered = m->mark >= mark && m->mark < mark + own;
            for (const turn_mark* later = m + 1; later < w.marks_end && !covered; ++later)
                covered = later->mark == m->mark;
            if (!covered) g.now_marks[now_marks++] = *m;
        }
        w.now_marks_end = g.now_marks + now_marks;
    }
    for (int i = 0; i < count; ++i) g.ops[i].label = labels[g.ops[i].code];
    return true;
}

// An arithmetic operation or comparison of a turn's program on the data of
// its operands; false when the result would be null.
template <int K, int TA, int TB>
[[gnu::always_inline]] inline bool turn_operation(machine_layer& e, const turn_op& o, uint64_t& v, bool& truth) {
    plan_op p{};
    p.ta = TURN_TYPES[TA];
    p.tb = TURN_TYPES[TB];
    p.arg = o.mask;
    return plan_operation(e, K, p, load64(o.a), load64(o.b), v, truth);
}

// The step whose statement ran last here, -1 none.
int last_step(const turn_program& g, int n) {
    int last = -1;
    for (int i = 0; i < n; ++i)
        if (g.end[i]->ran && (last < 0 || g.end[i]->ran > g.end[last]->ran)) last = i;
    return last;
}

// Whether an assignment ran here after the statement numbered `after` (a
// call leaves what it leaves itself).
bool assignment_ran(const turn_program& g, int n, uint64_t after) {
    for (int i = 0; i < n; ++i)
        if (g.end[i]->ran > after && !g.end[i]->s->loop_head && !g.end[i]->s->call) return true;
    return false;
}

// All the temporaries and marks of the straight way to the call numbered
// `i`, when it is what ran since the last call.
// Then the registers its last statement saves are written when the byte
// code reads them.
[[gnu::cold, gnu::noinline]] void write_way(const straight_way& way, uint64_t count, uint64_t flushed,
                                            saved_registers& w) {
    if (way.length && count - flushed == way.length && *way.first_ran == flushed + 1) {
        write_temps(way.temps, way.temps_end);
        write_marks(way.marks, way.marks_end);
        w.last = way.last;
    }
}

// The temporaries and marks of a statement of the turn.
inline void write_temps(const turn_program& g, int i) {
    write_temps(g.temps + g.temps_from[i], g.temps + g.temps_from[i + 1]);
    write_marks(g.marks + g.marks_from[i], g.marks + g.marks_from[i + 1]);
}

// When the turns end (or a call starts): the temporaries and marks of the
// statements that ran after the one numbered `after`, in the order they
// last ran; the planned statement that ran last, whose registers are not
// written yet (nullptr: none, or a call ran last, which wrote its own).
const translated_statement* turn_temps(const turn_program& g, int n, uint64_t after) {
    int order[MAX_TURN];
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (g.end[i]->ran <= after) continue;
        int j = k++;
        for (; j > 0 && g.end[order[j - 1]]->ran > g.end[i]->ran; --j) order[j] = order[j - 1];
        order[j] = i;
    }
    for (int j = 0; j < k; ++j) write_temps(g, order[j]);
    return k && !g.end[order[k - 1]]->s->call ? g.end[order[k - 1]]->s : nullptr;
}

// What a call inside a turn may change and the turn's program relies on,
// as the turns started.
struct turn_frame {
    uint64_t general_runs;
    uint32_t generation, changes;
    int16_t depth, level;
    values::temp_position temp;  // the area's cursor and marks, the level's own and saved position
    uint16_t escape_check;
    const translated_statement* statements;
};

turn_frame frame_of(const machine_layer& e, const image_translations& img) {
    return {e.m.general_runs, e.vt.var_generation, img.changes, e.m.call_depth, e.m.module_level, e.temp.saved,
            e.current.escape_check_on, img.statements.data()};
}

// After a call made inside a turn: whether the turns can go on from where
// it returned (r): nothing the turn's program was made for has changed,
// the flags that make a checkpoint or loop test take its general road are
// clear, and a whole turn fits in the countdown.
bool turn_goes_on(const machine_layer& e, const image_translations& img, const turn_program& g,
                  const turn_frame& f, const run_registers& r, uint32_t whole) {
    if (e.vt.var_generation != f.generation || img.changes != f.changes ||
        e.m.call_depth != f.depth || e.m.module_level != f.level || e.current.escape_check_on != f.escape_check ||
        e.con.input_may_wait || e.con.break_pending || e.errors.error_code != 0 || e.m.break_requested ||
        r.sp != r.rsp || r.cd <= whole || e.temp.cursor != f.temp.cursor ||
        e.temp.mark_count != f.temp.mark_count || e.temp.saved.cursor != f.temp.cursor ||
        e.temp.saved.mark_count != f.temp.mark_count)
        return false;
    // (The level's own position is its frame's, which only opening the
    // level writes.)
    for (const turn_watch *w = g.watch, *end = g.watch + g.watch_count; w < end; ++w)
        if (get32(w->field) != w->value || get16(w->data - 2) != w->type || (w->read && null_data(load64(w->data))))
            return false;
    return true;
}

// Counts the programs of turns that hold calls while they run (see
// MAX_TURNS_IN_CALLS), also when a call ends the run by an exception.
struct waiting_turn {
    int& waiting;
    explicit waiting_turn(int& n) : waiting(n) { ++waiting; }
    ~waiting_turn() { --waiting; }
    waiting_turn(const waiting_turn&) = delete;
    waiting_turn& operator=(const waiting_turn&) = delete;
};

// Runs turns of the loop whose head is `head` (at r.off, its statement's
// room checked) for as long as they stay on the planned road; leaves r and
// w as the statements run one by one would, at the statement where the
// turns ended. False, with nothing changed, when no statement ran.
[[gnu::noinline]] bool run_turns(machine_layer& e, image_translations& img, translated_statement& head, run_registers& r,
                                 saved_registers& w, uint64_t& ran, const room_limits& room) {
#define REVIVE_TURN_LABEL(NAME, ...) &&NAME,
#define REVIVE_TURN_STORE_LABEL(NAME, ...) &&NAME##_store,
    static const void* const labels[T_CODES] = {
        &&turn,
        REVIVE_TURN_ARITHMETIC(REVIVE_TURN_LABEL)
        REVIVE_TURN_ARITHMETIC(REVIVE_TURN_STORE_LABEL)
        &&keep, &&store_4, &&store_8,
        REVIVE_TURN_COMPARISONS(REVIVE_TURN_LABEL)
        &&leave_loop, &&call,
    };
#undef REVIVE_TURN_STORE_LABEL
#undef REVIVE_TURN_LABEL
    const view mv{e.mem.bytes, e.mem.mask, e.vt.var_record_base};
    turn_step steps[MAX_TURN];
    turn_program g;
    if (!start_turns(e, mv, img, head, r, room, steps) || !compile_turn(e, mv, r, head, steps, g, labels)) return false;
    const int n = head.turn_length;
    const turn_frame frame = frame_of(e, img);
    // What the machine's general roads had started when the turn's program
    // was last known to hold (none: its variables include a parameter).
    uint64_t held_at = g.quick ? frame.general_runs : ~uint64_t(0);
    // The break flag, which a signal raises, as the checkpoints and the loop
    // tests see it.
    const volatile int none = 0;
    const volatile int& break_flag = e.con.break_pending;
    const volatile int& test_break = e.current.escape_check_on ? e.con.break_pending : none;
    const uint32_t rsp = r.rsp, most_sp = room.sp - head.turn_tests;
    const uint16_t whole = head.turn_count;
    uint32_t* const stack = e.m.stack;
    uint32_t cd = r.cd, sp = r.sp;
    uint64_t count = 0;  // statements that ran here
    uint64_t flushed = 0;  // the last call's number: what ran before it is written out
    // The registers at `off` after the statements that ran here, the
    // temporary area, the expected type and the last error as they leave
    // them.
    auto leave = [&](uint16_t off) {
        r.cd = cd;
        r.sp = sp;
        r.off = off;
        if (const translated_statement* last = turn_temps(g, n, flushed)) w.last = last;
        if (assignment_ran(g, n, flushed)) {
            expected_type(e) = values::EXPECT_NONE;
            e.errors.last_error = 0;
        }
    };
    // Counted while it runs rather than around each call: turns start
    // inside it only through its calls.
    int no_calls = 0;
    const waiting_turn waiting(g.calls ? e.translation.turns_in_calls : no_calls);
    turn_op* o = g.ops;
    bool truth = false;
    uint64_t v;
#define REVIVE_TURN_NEXT() goto* o->label
    REVIVE_TURN_NEXT();
turn:
    if (cd <= whole || sp >= most_sp) {  // the next turn would not fit
        leave(o->off);
        goto out;
    }
    ++o;
    REVIVE_TURN_NEXT();
#define REVIVE_TURN_ARITH(NAME, ...)                                      \
    NAME:                                                                 \
    if (!turn_operation<__VA_ARGS__>(e, *o, v, truth)) goto refused;      \
    std::memcpy(o->out, &v, 8);                                           \
    ++o;                                                                  \
    REVIVE_TURN_NEXT();                                                   \
    NAME##_store:                                                         \
    if (!turn_operation<__VA_ARGS__>(e, *o, v, truth)) goto refused;      \
    std::memcpy(o->out, &v, 8);                                           \
    std::memcpy(o->dst, &v, 8);                                           \
    goto stored;
    REVIVE_TURN_ARITHMETIC(REVIVE_TURN_ARITH)
#undef REVIVE_TURN_ARITH
keep:
    std::memcpy(o->out, o->a, 8);
    ++o;
    REVIVE_TURN_NEXT();
store_4 : {
    const uint64_t x = uint32_t(load64(o->a));
    std::memcpy(o->dst, &x, 8);
    goto stored;
}
store_8:
    std::memcpy(o->dst, o->a, 8);
stored:
    // An assignment's checkpoint.
    cd -= o->count;
    sp = rsp;
    if (break_flag) [[unlikely]] {
        // The checkpoint's general road, from the registers after the
        // statement; the last error is its to decide.
        const uint16_t last_error = e.errors.last_error;
        const bool before = assignment_ran(g, n, flushed);
        const translated_statement& s = *o->s;
        o->ran = ++count;
        leave(s.next);
        if (!before) e.errors.last_error = last_error;
        checkpoint_general(e, s, r, w);
        goto out;
    }
    o->ran = ++count;
    o = const_cast<turn_op*>(o->next);
    REVIVE_TURN_NEXT();
#define REVIVE_TURN_COMPARE(NAME, ...)            \
    NAME:                                         \
    turn_operation<__VA_ARGS__>(e, *o, v, truth); \
    goto tested;
    REVIVE_TURN_COMPARISONS(REVIVE_TURN_COMPARE)
#undef REVIVE_TURN_COMPARE
tested:
    // A loop test.
    stack[sp++] = o->block;
    o->ran = ++count;
    cd -= o->count;
    if (test_break) [[unlikely]] {
        const translated_statement& s = *o->s;
        leave(truth ? s.next : s.other);
        loop_test_keys(e, r, w);
        goto out;
    }
    o = const_cast<turn_op*>(truth ? o->next : o->other);
    REVIVE_TURN_NEXT();
leave_loop : {
    // Out of the loop from the statement that ran last.
    const translated_statement& s = *g.end[last_step(g, n)]->s;
    leave(!s.loop_head ? s.next : truth ? s.next : s.other);
    goto out;
}
call : {
    // A module call. What the turn defers is written out first, as when the
    // turns end, so the callee finds the machine as the byte code leaves it;
    // the statements that ran leave nothing more behind (the call may build
    // over their temporaries).
    translated_statement& s = *const_cast<translated_statement*>(o->s);
    {
        // The statements since the last call, when they are the straight
        // way to this one.
        const straight_way& way = *o->way;
        if (way.length && count - flushed == way.length && *way.first_ran == flushed + 1) {
            if (way.now_temps != way.now_temps_end) write_temps(way.now_temps, way.now_temps_end);
            write_marks(way.now_marks, way.now_marks_end);
            r.cd = cd;
            r.sp = sp;
            r.off = o->off;
            if (way.assigns) {
                expected_type(e) = values::EXPECT_NONE;
                e.errors.last_error = 0;
            }
        } else {
            leave(o->off);
        }
    }
    // The saved registers stay unwritten (after the way, w.last is not set
    // yet): run_call writes the instruction pointer, the stack pointer and
    // the countdown itself before anything reads them, unless it refuses.
    const call_outcome done = run_call(e, mv, img, s, r);  // s may move meanwhile; refused, r stays
    if (done == call_outcome::refused) {
        // The byte code goes on at the call with what the way left (a
        // refused call changed nothing the choice above read).
        write_way(*o->way, count, flushed, w);
        w.stop = true;
        goto out;
    }
    w.last = nullptr;
    o->ran = flushed = ++count;
    ++e.translation.turn_calls;
    if (done == call_outcome::stopped) {
        w.stop = true;
        goto out;
    }
    // The turns go on only while nothing they rely on has changed. A call
    // that took no general road (machine_state::general_runs) changed only
    // data its planned statements keep typed and not null, and returned to
    // this level with the temporary area at its position, through a
    // checkpoint that found no error, break or key: the countdown is all
    // there is to check.
    assert(r.sp == r.rsp);
    if (e.m.general_runs != held_at || r.cd <= whole) {
        if (!turn_goes_on(e, img, g, frame, r, whole)) goto out;
        if (g.quick) held_at = e.m.general_runs;
    }
    cd = r.cd;
    sp = r.sp;
    o = const_cast<turn_op*>(o->next);
    REVIVE_TURN_NEXT();
}
refused:
    // A result that leaves the plan: the statement runs on its own road.
    leave(o->off);
#undef REVIVE_TURN_NEXT
out:
    // Nothing ran: nothing changed (the head's plan failed, or the first
    // turn would not fit).
    if (count == 0) return false;
    ran += count;
    if (img.statements.data() == frame.statements)  // else a call moved them
        for (int i = 0; i < n; ++i) {
            steps[i].s->misses = 0;
            steps[i].s->plan_misses = 0;
        }
    return true;
}

}  // namespace

namespace {

// run_turns with copies of the registers (whose address would otherwise be
// taken, which keeps them in memory all through the statement loop); true
// when turns ran, r and w then where they ended.
inline bool turns_ran(machine_layer& e, image_translations& img, translated_statement& head, run_registers& r,
                      saved_registers& w, uint64_t& ran, const room_limits& room) {
    run_registers rt = r;
    saved_registers wt = w;
    uint64_t count = 0;
    if (!run_turns(e, img, head, rt, wt, count, room)) return false;
    r = rt;
    w = wt;
    w.slow = false;
    ran += count;
    return true;
}

}  // namespace

bool run_translated(machine_layer& e, run_registers& registers) {
    ++e.m.general_runs;
    image_translations* img = image_at(e, registers.base);
    if (!img) return false;
    if (img->slot.empty()) img->slot.assign(img->length, 0);
    uint64_t ran = 0;
    // The registers in locals: only copies reach the out-of-line routines.
    run_registers r = registers;
    saved_registers w;
    const view mv{e.mem.bytes, e.mem.mask, e.vt.var_record_base};
    const room_limits room(e);
    // In a loop's turn (see cycle_holds): its head, and the place in the turn
    // (0 the head, i the i-th assignment).
    translated_statement* head = nullptr;
    int turn = 0;
    for (;;) {
        translated_statement* sp;
        bool plan = true;  // the statement's plan may run
        if (head) {
            if (turn == 0 && r.cd <= head->cycle_count) {
                head = nullptr;
                continue;
            }
            if (turn == 0 && head->turn_length) [[unlikely]] {
                if (turns_ran(e, *img, *head, r, w, ran, room)) {
                    head = nullptr;
                    if (w.stop) break;
                    continue;
                }
            }
            sp = turn == 0 ? head : &img->statements[head->cycle[turn - 1] - 1];
        } else {
            if (r.off >= img->length) break;
            uint16_t k = img->slot[r.off];
            if (k == 0) {
                // A new translation may move the statements: the registers
                // of the last one are written first.
                write_saved(e, w, r);
                k = translate_at(e, *img, r.base, r.off);
            }
            if (k == REFUSED) break;
            sp = &img->statements[k - 1];
            translated_statement& s = *sp;
            if (!room.hold(e, s, r) && !room_for(e, s, r)) {
                if (++s.misses >= MISS_LIMIT) img->slot[r.off] = REFUSED;
                break;
            }
            plan = s.planned && records_current(e, s, r.base);
            if (plan && s.loop_head) {
                if (s.turn_length == 0 && s.turn_tries < MISS_LIMIT) {
                    ++s.turn_tries;
                    find_turn(*img, s, r.off);
                }
                if (s.turn_length && turns_ran(e, *img, s, r, w, ran, room)) {
                    if (w.stop) break;
                    continue;
                }
                if (s.cycle_length == 0 && s.cycle_tries < MISS_LIMIT) {
                    ++s.cycle_tries;
                    find_cycle(*img, s, r.off);
                }
                if (s.cycle_length && cycle_holds(e, *img, s, room, r)) {
                    head = &s;
                    turn = 0;
                }
            }
        }
        translated_statement& s = *sp;
        if (plan && run_recursing_plan(e, mv, s, r, w)) {
            s.plan_misses = 0;
            s.misses = 0;
            ++ran;
            if (head) {
                // Out of the turn when the loop ends or a statement took the
                // general road of its checkpoint or loop test.
                if (w.slow || (turn == 0 && r.off != s.next))
                    head = nullptr;
                else if (++turn > head->cycle_length)
                    turn = 0;
                w.slow = false;
            }
            continue;
        }
        // Out of the turn: the statement's general form runs it (the turn
        // made sure of its room and records).
        head = nullptr;
        if (s.planned && ++s.plan_misses >= MISS_LIMIT) {
            s.planned = false;  // types changed for good
            ++img->changes;
        }
        write_saved(e, w, r);
        if (s.call) {
            // A call has no plan.
            run_registers copy = r;
            const call_outcome o = run_call(e, mv, *img, s, copy);
            if (o == call_outcome::refused) break;
            r = copy;
            ++ran;
            if (o == call_outcome::stopped) break;
            continue;
        }
        if (s.convert) {
            // Converting assignments, as many in a row as hold.
            run_registers copy = r;
            const uint32_t n = run_convert_statements(e, *img, s.convert - 1, copy);
            if (n == 0) {
                if (++s.misses >= MISS_LIMIT) img->slot[r.off] = REFUSED;
                break;
            }
            r = copy;
            s.misses = 0;
            ran += n;
            continue;
        }
        if (s.text) {
            // Text statements, as many in a row as hold.
            run_registers copy = r;
            const uint32_t n = run_text_statements(e, *img, s.text - 1, copy);
            if (n == 0) {
                if (++s.misses >= MISS_LIMIT) second_chance(e, *img, r.base, r.off);
                break;
            }
            r = copy;
            s.misses = 0;
            ran += n;
            continue;
        }
        run_registers copy = r;
        if (!(s.loop_head ? run_loop_head(e, mv, s, copy) : run_assignment(e, mv, s, copy))) {
            if (++s.misses >= MISS_LIMIT) second_chance(e, *img, r.base, r.off);
            break;
        }
        r = copy;
        s.misses = 0;
        ++ran;
        // A new plan after a general run, a few times at most.
        if (!s.planned && s.plans_made < 4 && records_current(e, s, r.base)) {
            s.has_alias = false;
            for (int i = 0; i < s.var_count; ++i) s.has_alias |= s.vars[i].alias;
            ++s.plans_made;
            ++img->changes;
            s.planned = make_plan(mv, s);
            bind_records(e, s);
            if (s.planned) s.runner = plan_runner(s);
            s.plan_misses = 0;
        }
    }
    write_saved(e, w, r);
    registers = r;
    e.translation.statements_run += ran;
    return ran != 0;
}

int text_index_at(const image_translations& img, uint16_t off) {
    if (off >= img.slot.size()) return -1;
    const uint16_t k = img.slot[off];
    if (k == 0) return -2;
    if (k == REFUSED) return -1;
    return int(img.statements[k - 1].text) - 1;
}

int convert_index_at(const image_translations& img, uint16_t off) {
    if (off >= img.slot.size()) return -1;
    const uint16_t k = img.slot[off];
    if (k == 0) return -2;
    if (k == REFUSED) return -1;
    return int(img.statements[k - 1].convert) - 1;
}

void forget_statement_records(machine_layer& e) {
    for (auto& [key, img] : e.translation.images)
        for (translated_statement& s : img->statements) {
            s.records_known = false;
            s.call_key = 0;
        }
}

bool placed_code_intact(machine_layer& e) {
    for (const auto& p : e.translation.placed) {
        const image_translations& img = *p.image;
        if (uint64_t(img.code_offset) + img.length > e.directory.code.size()) return false;
        if (std::memcmp(at(e, p.base), e.directory.code.data() + img.code_offset, img.length) != 0) return false;
    }
    return true;
}

}  // namespace revive::machine
