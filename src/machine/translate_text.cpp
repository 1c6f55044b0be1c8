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
// marks. No step may raise: the types each variable must hold and the room
// all the steps can need are worked out when the statement is translated;
// the types are checked the first time the statement runs in a run of text
// statements (nothing in the run changes a variable's type), the room at
// every run, and only the types of earlier steps' results, or the room of
// each step when the whole need does not fit, as the steps run. When a check
// fails, the temporary area's position goes back to the statement's start
// and the byte code runs the statement from there; it rebuilds the same
// bytes, so nothing differs. The only routine that can still end the run is
// the assignment (the variable table full, fatal error 8), which finds the
// registers its instruction would have saved.
//
// A run goes on through INTEGER statements another form holds (the counter
// and loop head of a loop), in a second form of their own.
#include "machine/translate_text.h"

#include <algorithm>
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
    // What made each value of the operand stack: a variable (its slot), a
    // constant of the code or a static value (its type), or a step.
    struct source {
        enum : uint8_t { VARIABLE, FIXED_TYPE, SMALL, RESULT } what;
        uint8_t var = 0;
        uint16_t type = 0;
    };
    source stack[ts::MAX_DEPTH + 1] = {};
    uint32_t text_bytes = 0;  // characters of the text constants read

    bool add(uint8_t kind, uint8_t arg = 0, uint8_t count = 0, uint16_t offset = 0, uint8_t function = 0) {
        if (s.step_count >= ts::MAX_STEPS || s.count >= 0xFF) return false;
        s.steps[s.step_count++] = {kind, arg, count, function, uint8_t(s.count), offset};
        const int pops = kind == ts::ADD || kind == ts::SUBTRACT || kind == ts::COMPARE ? 2 : kind == ts::FUNCTION ? count : 0;
        s.steps[s.step_count - 1].pos = uint8_t(depth - pops);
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
    bool push(source v) {
        if (depth >= ts::MAX_DEPTH) return false;
        stack[depth++] = v;
        return true;
    }
    // The uses of the `n` values on top of the stack as the operands of the
    // step just added; false when one can never be of the type it needs.
    bool operands(int n) {
        ts::step& x = s.steps[s.step_count - 1];
        x.save_depth = uint8_t(x.kind == ts::FUNCTION ? depth : depth - 2);
        for (int k = 0; k < n; ++k) {
            const source& v = stack[depth - n + k];
            if (v.what == source::SMALL || v.what == source::RESULT) x.temporaries = uint8_t(x.temporaries | (1 << k));
            if (x.kind != ts::FUNCTION) continue;
            const bool text = (x.text_args >> k) & 1;
            const uint16_t allowed = text ? uint16_t(1u << values::TEXT | 1u << values::NOTE) : uint16_t(1u << values::INTEGER);
            if (v.what == source::VARIABLE) {
                s.allowed[v.var] &= allowed;
                if (!s.allowed[v.var]) return false;
            } else if (v.what == source::RESULT) {
                x.tested = uint8_t(x.tested | (1 << k));
            } else if (!((allowed >> (v.what == source::SMALL ? uint16_t(values::INTEGER) : v.type)) & 1)) {
                return false;
            }
        }
        depth -= n;
        return true;
    }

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
                    if (v < 0 || !add(ts::VAR, uint8_t(v)) || !push({source::VARIABLE, uint8_t(v)})) return false;
                    ++s.reads[v];
                    p += 4;
                } else {
                    s.count += 1;
                    if (!constant_inside(c) || !add(ts::CONSTANT, 0, 0, c)) return false;
                    const uint16_t t = get16(code + c - 2);
                    if (values::is_text_type(t)) text_bytes += word(c);
                    if (!push({source::FIXED_TYPE, 0, t})) return false;
                    p += 3;
                }
            } else if (op == OP_PUSH_SMALL_INT) {
                s.count += 1;
                if (!in(p, 2) || !add(ts::SMALL_INT, code[p + 1]) || !push({source::SMALL})) return false;
                p += 2;
            } else if (op == OP_PUSH_INT_ZERO || op == OP_PUSH_NULL_TEXT) {
                s.count += 1;
                const bool null_text = op == OP_PUSH_NULL_TEXT;
                if (!add(ts::FIXED, 0, 0, null_text)) return false;
                if (!push({source::FIXED_TYPE, 0, null_text ? values::TEXT : values::INTEGER})) return false;
                s.null_texts = uint8_t(s.null_texts + null_text);
                p += 1;
            } else if (op == OP_ADD || op == OP_SUBTRACT) {
                s.count += 1;
                if (depth < 2 || !add(op == OP_ADD ? ts::ADD : ts::SUBTRACT) || !operands(2) || !push({source::RESULT}))
                    return false;
                p += 1;
            } else if (const int f = find_function(op); f >= 0) {
                const int n = int(std::strlen(TEXT_FUNCTIONS[f].args));
                s.count += 1;
                if (depth < n || !add(ts::FUNCTION, op, uint8_t(n), 0, uint8_t(f)) || !operands(n) ||
                    !push({source::RESULT}))
                    return false;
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

}  // namespace

bool parse_text_statement(const uint8_t* code, uint32_t length, uint16_t off, text_statement& s) {
    const auto fresh = [&s] {
        s = text_statement{};
        for (uint16_t& a : s.allowed) a = 0xFFFF;
    };
    fresh();
    parser p{{code, length, s}, {}, 0};
    bool ok = p.loop_head(off);
    if (!ok) {
        fresh();
        p.depth = 0;
        p.text_bytes = 0;
        ok = p.assignment(off);
    }
    if (!ok) return false;
    s.steps[s.step_count] = ts::step{};
    s.steps[s.step_count].kind = ts::END;
    for (int i = 0; i < s.var_count; ++i) s.has_alias |= s.vars[i].alias;
    // Every live value and the one a step builds take at most 8 bytes more
    // than their characters (type, length, the pad byte; an INTEGER takes 6).
    s.room_fixed = p.text_bytes + 8u * (s.step_count + 2u);
    return ok;
}

namespace {

// What no text statement changes, found once for a run of them (and again
// after a checkpoint's general road): the text statements only assign to
// existing variables, which keeps their types, and open no call level; the
// text-copy flag is the header's. Each run has its own number, and each
// statement checks the rest of what it relies on the first time it runs in
// a run (check_statement).
struct run_facts {
    bool heads_fit;  // a loop head's condition level fits (else fatal error 3)
    uint32_t generation;
    int16_t level;
    uint64_t run;
    // The bytes and marks of the temporary area free at the start of every
    // statement of the run: each starts where the last one reset the area
    // to (the level's saved position, which a loop head sets to its frame's)
    // or where the run started.
    uint32_t free_bytes, free_marks;
};

inline run_facts facts_now(machine_layer& e, image_translations& img) {
    const values::temp_state& t = e.temp;
    const values::temp_position& frame = e.m.frames[e.m.call_depth].temp_pos;
    const addr cursor = std::max({t.cursor, t.saved.cursor, frame.cursor});
    const uint32_t marks = std::max({t.mark_count, t.saved.mark_count, frame.mark_count});
    return {e.m.call_depth + 1 <= MAX_CALL_DEPTH,
            e.vt.var_generation,
            e.m.module_level,
            ++img.text_runs,
            cursor < t.end ? t.end - cursor : 0,
            marks < uint32_t(values::MAX_TEMP_MARKS) ? uint32_t(values::MAX_TEMP_MARKS) - marks : 0};
}

// The registers the checkpoint of the statement that ran last saves,
// written when the run of statements ends: worked out from the registers
// after it (a loop head's from the last step of its condition whose
// instruction saved them).
struct pending_registers {
    int index = -1;  // the statement, -1 none
    uint8_t depth = 0, at = 0;  // a loop head: the stack above its block and the instructions after that save
};
inline void write_pending(machine_layer& e, const image_translations& img, const pending_registers& p,
                          const run_registers& r) {
    if (p.index < 0) return;
    const text_statement& s = img.text_statements[size_t(p.index)];
    e.m.ip = code_addr{r.base, s.checkpoint};
    e.m.sp = r.sp + p.depth;
    e.m.countdown = r.cd + (s.loop_head ? s.count - p.at : uint32_t(s.folded_jump));
}

constexpr uint8_t SECOND_FORM_MISSES = 8;

// The text statement that follows at off: the slot's, or a second form of a
// statement another form holds (an INTEGER sum or loop test) when it parses
// as a text statement, so that a loop mixing both kinds runs on here.
int successor_at(machine_layer& e, image_translations& img, addr base, uint16_t off) {
    const int k = text_index_at(img, off);
    if (k != -1 || off >= img.slot.size()) return k;
    if (img.text_statements.size() >= size_t(INT16_MAX)) return -1;
    text_statement t;
    if (!parse_text_statement(e.mem.bytes + base, img.length, off, t)) return -1;
    t.second_form = true;
    img.text_statements.push_back(t);
    return int(img.text_statements.size() - 1);
}

// What a statement relies on that stays so for the rest of the run: its
// records (found again when the variable table or, for an alias, the module
// level changed), every variable it reads of a type its uses allow, and the
// target's type.
[[gnu::noinline]] bool check_statement(machine_layer& e, const view& mv, text_statement& s, const run_facts& f,
                                       addr base) {
    using namespace values;
    if (s.second_form && s.misses >= SECOND_FORM_MISSES) return false;
    if (s.loop_head && !f.heads_fit) return false;
    if (!s.records_known || s.generation != f.generation || (s.has_alias && s.level != f.level)) {
        s.records_known = false;
        for (int i = 0; i < s.var_count; ++i) {
            const int32_t k = resolve(e, s.vars[i], base);
            if (k < 0) return false;
            s.value_at[i] = mv.records + uint32_t(k) * VAR_RECORD_SIZE + VAR_RECORD_VALUE;
        }
        s.records_known = true;
        s.generation = f.generation;
        s.level = f.level;
    }
    s.text_vars = 0;
    for (int i = 0; i < s.var_count; ++i) {
        if (!s.reads[i]) continue;
        const uint16_t t = mv.type(mv.r32(s.value_at[i]));
        if (t >= 16 || !((s.allowed[i] >> t) & 1)) return false;
        if (is_text_type(t)) s.text_vars = uint8_t(s.text_vars | (1 << i));
    }
    const int first = s.text_vars ? __builtin_ctz(s.text_vars) : 0;
    s.one_text = s.text_vars && !(s.text_vars & (s.text_vars - 1)) && s.reads[first] == 1 ? uint8_t(first) : 0xFF;
    if (!s.loop_head) {
        // A fixed target takes a value of its own type by a copy of the cell.
        const uint16_t t = mv.type(mv.r32(s.value_at[s.target]));
        s.target_type = is_data_type(t) && !is_text_type(t) ? t : 0xFFFF;
        s.target_mask = s.target_type != 0xFFFF && STORAGE_SIZE[t] == 6 ? 0xFFFFFFFFu : ~uint64_t(0);
    }
    // The room left for the texts read once the fixed part is taken.
    const uint64_t fixed = uint64_t(s.room_fixed) + uint64_t(s.null_texts) * mv.length(e.constants.null_of[TEXT]);
    s.text_room = s.step_count + 1u < f.free_marks && fixed < f.free_bytes ? uint32_t(f.free_bytes - fixed) : 0;
    s.checked_in = f.run;
    return true;
}

}  // namespace

uint32_t run_text_statements(machine_layer& e, image_translations& img, int index, run_registers& registers) {
    // A read under the text-copy flag copies the text: the byte code's.
    if (e.vt.text_copy_flag) return 0;
    run_registers r = registers;  // in locals: no store into machine memory can reach them
    if (r.sp + 1 + ts::MAX_DEPTH >= OPERAND_STACK_SIZE) return 0;
    run_facts f = facts_now(e, img);
    const view mv{e.mem.bytes, e.mem.mask, e.vt.var_record_base};
    pending_registers pending;
    uint32_t ran = 0;
    while (index >= 0) {
        text_statement& s = img.text_statements[size_t(index)];
        int which = 0;  // the successor that follows
        {
            // The statement (a block: its guards jump past its locals).
            using namespace values;
            // The countdown covers the statement (the operand stack has room
            // for what it pushes, tested after each loop head).
            if (r.cd <= s.count) goto refused;
            if (s.checked_in != f.run && !check_statement(e, mv, s, f, r.base)) [[unlikely]]
                goto refused;
            const addr* const value_at = s.value_at;
            // The room the steps can need: when the area holds it, no step
            // tests its own.
            uint32_t need = 0;
            if (s.one_text < ts::MAX_VARS) {
                need = mv.length(mv.r32(value_at[s.one_text]));
            } else {
                for (unsigned m = s.text_vars; m; m &= m - 1) {
                    const int i = __builtin_ctz(m);
                    need += uint32_t(s.reads[i]) * mv.length(mv.r32(value_at[i]));
                }
            }
            const bool checked = need >= s.text_room;
            const temp_position start = temp_now(e);
            vref val[ts::MAX_DEPTH];
            bool truth = false;
            // A loop head: the last step whose instruction saves the registers
            // inside the condition (none: the loop test's own save).
            const ts::step* saved = nullptr;
            {
                // Threaded: each step goes straight to the next one's code.
                static constexpr const void* STEP[] = {&&var, &&constant, &&small_int, &&fixed, &&add,
                                                       &&add, &&function, &&compare, &&end};
                static_assert(std::size(STEP) == ts::END + 1);
                const ts::step* x = s.steps;
        #define REVIVE_NEXT_STEP() goto* STEP[(++x)->kind]
                goto* STEP[x->kind];
            var:
                val[x->pos] = mv.r32(value_at[x->arg]);
                REVIVE_NEXT_STEP();
            constant:
                val[x->pos] = r.base + x->offset;
                REVIVE_NEXT_STEP();
            fixed:
                val[x->pos] = x->offset ? e.constants.null_of[TEXT] : e.constants.int_zero;
                REVIVE_NEXT_STEP();
            small_int:
                if (checked && !room(e, 4)) goto fall_back;
                val[x->pos] = integer_temp(e, mv, x->arg);
                REVIVE_NEXT_STEP();
            add: {  // and subtract
                const vref a = val[x->pos], b = val[x->pos + 1];
                const uint16_t ta = mv.type(a), tb = mv.type(b);
                vref out;
                if (ta == INTEGER && tb == INTEGER) {
                    if (checked && !room(e, 4)) goto fall_back;
                    const uint32_t u = mv.r32(a), v = mv.r32(b);
                    if (x->temporaries & 2) temp_release(e, b);
                    if (x->temporaries & 1) temp_release(e, a);
                    int32_t sum;
                    if (u == NULL_MARK || v == NULL_MARK || !integer_sum(u, v, x->kind == ts::SUBTRACT, sum))
                        out = e.constants.null_of[INTEGER];
                    else
                        out = integer_temp(e, mv, sum);
                } else if (x->kind == ts::ADD && is_text_type(ta) && is_text_type(tb)) {
                    if (checked && !room(e, uint32_t(mv.length(a)) + mv.length(b))) goto fall_back;
                    saved = x;
                    out = op_add(e, a, b);
                } else {
                    goto fall_back;
                }
                val[x->pos] = out;
                REVIVE_NEXT_STEP();
            }
            function: {
                const int count = x->count;
                vref* const args = val + x->pos;
                // Only an earlier step's result can be of another type than
                // the function requires.
                for (unsigned m = x->tested; m; m &= m - 1) {
                    const int k = __builtin_ctz(m);
                    const uint16_t t = mv.type(args[k]);
                    if ((x->text_args >> k) & 1 ? !is_text_type(t) : t != INTEGER) goto fall_back;
                }
                if (checked && !room(e, x->text_result ? mv.length(args[0]) : 4u)) goto fall_back;
                saved = x;
                // What call_function does for it, decoded once: the
                // temporaries among the arguments released, the last first.
                for (unsigned m = x->temporaries; m;) {
                    const int k = 31 - __builtin_clz(m);
                    temp_release(e, args[k]);
                    m &= ~(1u << k);
                }
                args[0] = x->routine(e, x->selector, args, count);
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
                pending = {index, uint8_t(saved ? saved->save_depth : 0), uint8_t(saved ? saved->at : 2)};
                e.m.stack[r.sp++] = r.base + s.block;
                e.temp.saved = e.m.frames[e.m.call_depth].temp_pos;
                r.cd -= s.count;
                which = truth ? 0 : 1;
                r.off = truth ? s.next : s.other;
                if (e.current.escape_check_on && console::key_waiting(e)) {
                    pending.index = -1;
                    e.m.ip = code_addr{r.base, r.off};
                    e.m.sp = r.sp;
                    e.m.countdown = r.cd;
                    console::interrupt_check(e);
                    r.cd = e.m.countdown;
                    f = facts_now(e, img);
                }
                // The next statement's values need room on the operand stack.
                if (r.sp + 1 + ts::MAX_DEPTH >= OPERAND_STACK_SIZE) [[unlikely]] {
                    ++ran;
                    break;
                }
                goto done;
            }
            {
                const vref value = val[0];
                if (mv.type(value) == s.target_type) {
                    // A value of the fixed target's type: the cell takes its datum.
                    mv.w64(mv.r32(value_at[s.target]), mv.r64(value) & s.target_mask);
                } else {
                    // The registers the assign instruction saves.
                    pending.index = -1;
                    e.m.ip = code_addr{r.base, uint16_t(s.checkpoint - 1)};
                    e.m.sp = r.sp;
                    e.m.countdown = r.cd - s.assign_at;
                    assign_to_record(e, s.vars[s.target].record, value);
                }
                expected_type(e) = EXPECT_NONE;
                r.sp = r.rsp;
                temp_reset(e);
                // statement_end_quick, with the registers written only for the
                // general road; the countdown then counts the folded jump too.
                if (e.errors.error_code == 0 && !e.m.break_requested && !e.con.input_may_wait && !e.con.break_pending) {
                    e.errors.last_error = 0;
                    pending = {index, 0, 0};
                    r.cd -= s.count;
                } else {
                    pending.index = -1;
                    e.m.ip = code_addr{r.base, s.checkpoint};
                    e.m.sp = r.sp;
                    e.m.countdown = r.cd - (s.count - s.folded_jump);
                    statement_end(e);
                    r.cd = e.m.countdown - s.folded_jump;  // a key read there may have paused the run (run/api.cpp)
                    f = facts_now(e, img);
                }
                r.off = s.next;
                goto done;
            }
        fall_back:
            temp_restore(e, start);
            goto refused;
        }
    refused:
        // The numeric road runs it (run_translated goes on from here).
        if (s.second_form && s.misses < SECOND_FORM_MISSES) ++s.misses;
        break;
    done:
        ++ran;
        s.misses = 0;
        if (s.successor[which] == -2) {
            const int found = successor_at(e, img, r.base, r.off);  // may move the statements
            img.text_statements[size_t(index)].successor[which] = int16_t(found);
            index = found;
        } else {
            index = s.successor[which];
        }
    }
    write_pending(e, img, pending, r);
    registers = r;
    return ran;
}

}  // namespace revive::machine
