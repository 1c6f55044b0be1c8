// Translated text statements. Two shapes, as in translate.cpp:
//
//   assignment   push_const NAME, an expression, assign, statement_end, and a
//                jump that follows the checkpoint (folded into the statement)
//   loop head    push_block { an expression, a comparison, return_truth },
//                loop_test: the condition runs without its sub-run's level
//
// where an expression is built from variable references, constants of the
// code, small integers, the static INTEGER 0 and null TEXT, + and -, and the
// text functions SLEN, SLOC, SGET, STRIM, ICHAR, ULC, LUC, ICAP1 and ICAP2;
// a loop head's comparison is of two INTEGER values.
//
// Every step calls what the byte code's handler calls for the operands at
// hand (the function family, the concatenation, the INTEGER rules), in the
// byte code's order, so the temporary area receives the same bytes and
// marks. Before a step that could raise, the operands are checked so that
// it cannot: argument types, room in the temporary area for the largest
// result the step can build. When a check fails, the temporary area's
// position goes back to the statement's start and the byte code runs the
// statement from there; it rebuilds the same bytes, so nothing differs. The
// only routine that can still end the run is the assignment (the variable
// table full, fatal error 8), which finds the registers its instruction
// would have saved.
#include "machine/translate_text.h"

#include <cstring>
#include <iterator>

#include "console/console.h"
#include "core/opcodes.h"
#include "functions/function_table.h"
#include "machine/layer.h"
#include "machine/translate.h"
#include "machine/translate_parse.h"
#include "values/numeric_rules.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive::machine {

using values::vref;
using ts = text_statement;

namespace {

constexpr uint8_t OP_PUSH_CONST = opcode_of("push_const"), OP_VAR_REF = opcode_of("var_ref");
constexpr uint8_t OP_PUSH_SMALL_INT = opcode_of("push_small_int"), OP_PUSH_INT_ZERO = opcode_of("push_int_zero");
constexpr uint8_t OP_PUSH_NULL_TEXT = opcode_of("push_null_text"), OP_ADD = opcode_of("add");
constexpr uint8_t OP_SUBTRACT = opcode_of("subtract"), OP_ASSIGN = opcode_of("assign");
constexpr uint8_t OP_RETURN_TRUTH = opcode_of("return_truth");

// The functions a text statement calls, with the argument types their
// families require ('T' a TEXT or NOTE, 'I' an INTEGER) and whether the
// result is a text no longer than the first argument (else an INTEGER).
struct text_function {
    uint8_t code;
    const char* args;
    bool text_result;
};
constexpr text_function TEXT_FUNCTIONS[] = {
    {opcode_of("ichar"), "T", false}, {opcode_of("sget"), "TII", true}, {opcode_of("slen"), "T", false},
    {opcode_of("sloc"), "TT", false}, {opcode_of("strim"), "T", true},  {opcode_of("ulc"), "T", true},
    {opcode_of("luc"), "T", true},    {opcode_of("icap1"), "T", true},  {opcode_of("icap2"), "T", true},
};

int find_function(uint8_t op) {
    for (int i = 0; i < int(std::size(TEXT_FUNCTIONS)); ++i)
        if (TEXT_FUNCTIONS[i].code == op) return i;
    return -1;
}

consteval bool functions_match_table() {
    for (const auto& f : TEXT_FUNCTIONS) {
        int n = 0;
        while (f.args[n]) ++n;
        const opcode_info& row = OPCODES[f.code];
        if (row.lay != layout::none || row.pops != n) return false;
        bool listed = false;
        for (const auto& t : functions::FUNCTION_TABLE) listed |= t.code == f.code && t.args == n;
        if (!listed) return false;
    }
    return true;
}
static_assert(functions_match_table(), "text statement functions out of step with the opcode and function tables");

struct parser : statement_parser<parser, ts, ts::MAX_VARS> {
    bool add(uint8_t kind, uint8_t arg = 0, uint8_t count = 0, uint16_t offset = 0, uint8_t function = 0) {
        if (s.step_count >= ts::MAX_STEPS || s.count >= 0xFF) return false;
        s.steps[s.step_count++] = {kind, arg, count, function, uint8_t(s.count), offset};
        if (kind == ts::FUNCTION) {
            const functions::function_body body = functions::fixed_function_body(arg);
            if (!body.routine) return false;
            ts::step& x = s.steps[s.step_count - 1];
            x.routine = body.routine;
            x.selector = uint8_t(body.selector);
            const text_function& f = TEXT_FUNCTIONS[function];
            for (int k = 0; f.args[k]; ++k)
                if (f.args[k] == 'T') x.text_args = uint8_t(x.text_args | (1 << k));
            x.text_result = f.text_result;
        }
        return true;
    }
    bool push() { return ++depth <= ts::MAX_DEPTH; }

    bool expression(uint32_t& p, bool condition) {
        for (;;) {
            if (!in(p, 1)) return false;
            const uint8_t op = code[p];
            if (op == OP_PUSH_CONST) {
                if (!in(p, 4)) return false;
                const uint16_t c = word(p + 1);
                if (code[p + 3] == OP_VAR_REF) {
                    const int v = variable(c);
                    s.count += 2;
                    if (v < 0 || !add(ts::VAR, uint8_t(v))) return false;
                    p += 4;
                } else {
                    s.count += 1;
                    if (!constant_inside(c) || !add(ts::CONSTANT, 0, 0, c)) return false;
                    p += 3;
                }
                if (!push()) return false;
            } else if (op == OP_PUSH_SMALL_INT) {
                s.count += 1;
                if (!in(p, 2) || !add(ts::SMALL_INT, code[p + 1]) || !push()) return false;
                p += 2;
            } else if (op == OP_PUSH_INT_ZERO || op == OP_PUSH_NULL_TEXT) {
                s.count += 1;
                if (!add(ts::FIXED, 0, 0, op == OP_PUSH_NULL_TEXT) || !push()) return false;
                p += 1;
            } else if (op == OP_ADD || op == OP_SUBTRACT) {
                s.count += 1;
                if (depth < 2 || !add(op == OP_ADD ? ts::ADD : ts::SUBTRACT)) return false;
                --depth;
                p += 1;
            } else if (const int f = find_function(op); f >= 0) {
                const int n = int(std::strlen(TEXT_FUNCTIONS[f].args));
                s.count += 1;
                if (depth < n || !add(ts::FUNCTION, op, uint8_t(n), 0, uint8_t(f))) return false;
                depth -= n;
                if (!push()) return false;
                p += 1;
            } else if (condition && std::strcmp(OPCODES[op].family, "compare") == 0) {
                // Strict or lenient: both compare two INTEGER values alike.
                s.count += 1;
                if (depth != 2 || !add(ts::COMPARE, uint8_t(OPCODES[op].selector & 7))) return false;
                if (!in(p + 1, 1) || code[p + 1] != OP_RETURN_TRUTH) return false;
                s.count += 1;
                p += 2;
                return true;
            } else if (!condition && op == OP_ASSIGN) {
                return depth == 1;
            } else {
                return false;
            }
        }
    }

    // The assign: the instruction before statement_end.
    void assignment_framed() { s.assign_at = uint8_t(s.count - 1); }
    void loop_head_framed() {}
};

// Room for a value of `bytes` data bytes (a margin included) and its mark.
inline bool room(machine_layer& e, uint32_t bytes) {
    return e.temp.cursor + bytes + 8 < e.temp.end && e.temp.mark_count + 1 < values::MAX_TEMP_MARKS;
}

// make_integer where room() has made sure of the room and the mark.
inline vref integer_temp(machine_layer& e, const view& mv, int32_t i) {
    const addr a = e.temp.cursor;
    e.temp.marks[++e.temp.mark_count] = a + 2;
    put16(mv.at(a), values::INTEGER);
    put32(mv.at(a + 2), uint32_t(i));
    e.temp.cursor = a + 6;
    return a + 2;
}

// assign_same_fixed through the view.
inline bool assign_same_fixed(const view& mv, int32_t r, vref value) {
    using namespace values;
    const uint16_t t = mv.type(value);
    const vref v = mv.record_value(r);
    if (t != mv.type(v) || !is_data_type(t) || is_text_type(t)) return false;
    uint64_t data;
    std::memcpy(&data, mv.at(value), 8);
    if (STORAGE_SIZE[t] == 6) data &= 0xFFFFFFFFu;  // a 4-byte datum: the rest of the cell is zero
    std::memcpy(mv.at(v), &data, 8);
    return true;
}

}  // namespace

bool parse_text_statement(const uint8_t* code, uint32_t length, uint16_t off, text_statement& s) {
    s = text_statement{};
    parser p{{code, length, s}};
    bool ok = p.loop_head(off);
    if (!ok) {
        s = text_statement{};
        p.depth = 0;
        ok = p.assignment(off);
    }
    if (!ok) return false;
    s.steps[s.step_count] = ts::step{};
    s.steps[s.step_count].kind = ts::END;
    for (int i = 0; i < s.var_count; ++i) s.has_alias |= s.vars[i].alias;
    return ok;
}

namespace {

// What no text statement changes, found once for a run of them (and again
// after a checkpoint's general road): the text statements only assign to
// existing variables and open no call level, and the text-copy flag is the
// header's.
struct run_facts {
    bool heads_fit;  // a loop head's condition level fits (else fatal error 3)
    uint32_t generation;
    int16_t level;
};

inline run_facts facts_now(machine_layer& e) {
    return {e.m.call_depth + 1 <= MAX_CALL_DEPTH, e.vt.var_generation, e.m.module_level};
}

// The registers a checkpoint saves, written when the run of statements ends
// or before anything that may read them.
struct pending_registers {
    bool due = false;
    uint16_t at = 0;
    uint32_t sp = 0, cd = 0;
};
inline void write_pending(machine_layer& e, pending_registers& p, addr base) {
    if (!p.due) return;
    e.m.ip = code_addr{base, p.at};
    e.m.sp = p.sp;
    e.m.countdown = p.cd;
    p.due = false;
}

}  // namespace

uint32_t run_text_statements(machine_layer& e, image_translations& img, int index, run_registers& r) {
    // A read under the text-copy flag copies the text: the byte code's.
    if (e.vt.text_copy_flag) return 0;
    run_facts f = facts_now(e);
    const view mv{e.mem.bytes, e.mem.mask, e.vt.var_record_base};
    pending_registers pending;
    uint32_t ran = 0;
    while (index >= 0) {
        text_statement& s = img.text_statements[size_t(index)];
        {
            // The statement (a block: its guards jump past its locals).
            using namespace values;
            if (s.loop_head && !f.heads_fit) goto refused;
            // The countdown covers the statement; room on the operand stack for
            // what the byte code pushes (a loop head's block stays there).
            if (r.cd <= s.count || r.sp + 1 + ts::MAX_DEPTH >= OPERAND_STACK_SIZE) goto refused;
            if (!s.records_known || s.generation != f.generation || (s.has_alias && s.level != f.level)) [[unlikely]] {
                s.records_known = false;
                for (int i = 0; i < s.var_count; ++i)
                    if (resolve(e, s.vars[i], r.base) < 0) goto refused;
                s.records_known = true;
                s.generation = e.vt.var_generation;
                s.level = e.m.module_level;
            }
            const temp_position start = temp_now(e);
            vref val[ts::MAX_DEPTH];
            int n = 0;
            bool truth = false;
            // A loop head: the stack depth and the instruction of the last register
            // save inside the condition (the loop test's own at first).
            uint32_t save_sp = r.sp + 1;
            uint32_t save_at = 2;
            {
                // Threaded: each step goes straight to the next one's code.
                static constexpr const void* STEP[] = {&&var, &&constant, &&small_int, &&fixed, &&add,
                                                       &&add, &&function, &&compare, &&end};
                static_assert(std::size(STEP) == ts::END + 1);
                const ts::step* x = s.steps;
                const ts::variable* const vars = s.vars;
        #define REVIVE_NEXT_STEP() goto* STEP[(++x)->kind]
                goto* STEP[x->kind];
            var:
                val[n++] = mv.record_value(vars[x->arg].record);
                REVIVE_NEXT_STEP();
            constant:
                val[n++] = r.base + x->offset;
                REVIVE_NEXT_STEP();
            fixed:
                val[n++] = x->offset ? e.constants.null_of[TEXT] : e.constants.int_zero;
                REVIVE_NEXT_STEP();
            small_int:
                if (!room(e, 4)) goto fall_back;
                val[n++] = integer_temp(e, mv, x->arg);
                REVIVE_NEXT_STEP();
            add: {  // and subtract
                const vref a = val[n - 2], b = val[n - 1];
                const uint16_t ta = mv.type(a), tb = mv.type(b);
                vref out;
                if (ta == INTEGER && tb == INTEGER) {
                    if (!room(e, 4)) goto fall_back;
                    const uint32_t u = mv.r32(a), v = mv.r32(b);
                    temp_release(e, b);
                    temp_release(e, a);
                    int32_t sum;
                    if (u == NULL_MARK || v == NULL_MARK || !integer_sum(u, v, x->kind == ts::SUBTRACT, sum))
                        out = e.constants.null_of[INTEGER];
                    else
                        out = integer_temp(e, mv, sum);
                } else if (x->kind == ts::ADD && is_text_type(ta) && is_text_type(tb)) {
                    if (!room(e, uint32_t(mv.length(a)) + mv.length(b))) goto fall_back;
                    save_sp = r.sp + 1 + uint32_t(n - 2);
                    save_at = x->at;
                    out = op_add(e, a, b);
                } else {
                    goto fall_back;
                }
                --n;
                val[n - 1] = out;
                REVIVE_NEXT_STEP();
            }
            function: {
                const int count = x->count;
                const vref* args = val + n - count;
                for (int k = 0; k < count; ++k) {
                    const uint16_t t = mv.type(args[k]);
                    if ((x->text_args >> k) & 1 ? !is_text_type(t) : t != INTEGER) goto fall_back;
                }
                if (!room(e, x->text_result ? mv.length(args[0]) : 4u)) goto fall_back;
                save_sp = r.sp + 1 + uint32_t(n);
                save_at = x->at;
                // What call_function does for it, decoded once.
                for (int k = count - 1; k >= 0; --k) temp_release(e, args[k]);
                const vref out = x->routine(e, x->selector, args, count);
                n -= count;
                val[n++] = out;
                REVIVE_NEXT_STEP();
            }
            compare: {  // the last step of a loop head
                const vref a = val[0], b = val[1];
                if (mv.type(a) != INTEGER || mv.type(b) != INTEGER) goto fall_back;
                const uint32_t u = mv.r32(a), v = mv.r32(b);
                const bool un = u == NULL_MARK, vn = v == NULL_MARK;
                truth = un || vn ? null_comparison(x->arg, un, vn) : (order_of(int32_t(u), int32_t(v)) & x->arg) != 0;
                REVIVE_NEXT_STEP();
            }
        #undef REVIVE_NEXT_STEP
            end:;
            }
            if (s.loop_head) {
                // The condition's level is gone: the temporary area is back where
                // it was, the block reference pushed before the test stays.
                temp_restore(e, start);
                e.m.stack[r.sp++] = r.base + s.block;
                e.temp.saved = e.m.frames[e.m.call_depth].temp_pos;
                pending = {true, s.checkpoint, save_sp, r.cd - save_at};
                r.cd -= s.count;
                r.off = truth ? s.next : s.other;
                if (e.current.escape_check_on && console::key_waiting(e)) {
                    write_pending(e, pending, r.base);
                    e.m.ip = code_addr{r.base, r.off};
                    e.m.sp = r.sp;
                    e.m.countdown = r.cd;
                    console::interrupt_check(e);
                    r.cd = e.m.countdown;
                    f = facts_now(e);
                }
                goto done;
            }
            {
                const int32_t target = s.vars[s.target].record;
                if (!assign_same_fixed(mv, target, val[0])) {
                    // The registers the assign instruction saves.
                    pending.due = false;
                    e.m.ip = code_addr{r.base, uint16_t(s.checkpoint - 1)};
                    e.m.sp = r.sp;
                    e.m.countdown = r.cd - s.assign_at;
                    assign_to_record(e, target, val[0]);
                }
                expected_type(e) = EXPECT_NONE;
                r.sp = r.rsp;
                temp_reset(e);
                r.cd -= s.count - (s.folded_jump ? 1 : 0);
                // statement_end_quick, with the registers written only for the
                // general road.
                if (e.errors.error_code == 0 && !e.m.break_requested && !e.con.input_may_wait && !e.con.break_pending) {
                    e.errors.last_error = 0;
                    pending = {true, s.checkpoint, r.sp, r.cd};
                } else {
                    pending.due = false;
                    e.m.ip = code_addr{r.base, s.checkpoint};
                    e.m.sp = r.sp;
                    e.m.countdown = r.cd;
                    statement_end(e);
                    r.cd = e.m.countdown;  // a key read there may have paused the run (run/api.cpp)
                    f = facts_now(e);
                }
                if (s.folded_jump) --r.cd;
                r.off = s.next;
                goto done;
            }
        fall_back:
            temp_restore(e, start);
            goto refused;
        }
    refused:
        break;
    done:
        ++ran;
        const int which = r.off == s.next ? 0 : s.loop_head && r.off == s.other ? 1 : -1;
        if (which < 0) {
            index = text_index_at(img, r.off);
        } else {
            if (s.successor[which] == -2) s.successor[which] = int16_t(text_index_at(img, r.off));
            index = s.successor[which];
        }
    }
    write_pending(e, pending, r.base);
    return ran;
}

}  // namespace revive::machine
