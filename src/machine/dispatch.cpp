// The dispatch loop: one table lookup per instruction, handlers reached by
// computed goto, generated from the opcode table.
//
// Rules of the interpreter:
// 1. Before an operation that can raise, call or end the run, m.ip holds the
//    address after the whole instruction (SYNC). abort_run unwinds to the
//    innermost sub_run, which restores ip, the temporary area and the depth.
// 2. A module call may overwrite or move the caller's code. Code addresses are
//    (code base, offset); after any nested run the loop re-reads its base from
//    m.ip (RELOAD), and nothing keeps a pointer into module code across one.
// 3. A text variable's storage moves when the heap compacts; temporaries die
//    at temp_reset. Operand-stack entries are plain machine addresses.
// 4. Code is read at (base + 16-bit offset); the machine memory's slack keeps
//    every such read inside memory the engine owns.
// 5. Instructions, constants and blocks lie inside the code the run owns
//    (m.code_limit): bytes past it are whatever the arena holds there, which
//    depends on the memory size. An instruction that reaches past it fails
//    as an invalid one does (error 2179); the search for the next
//    checkpoint stops at the end of the code.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "functions/function_table.h"
#include "machine/code_machine.h"
#include "machine/double_arith.h"
#include "machine/modules.h"
#include "core/opcodes.h"
#include "machine/translate.h"
#include "core/errors.h"
#include "core/messages.h"
#include "settings/set.h"
#include "core/settings.h"
#include "values/numeric_rules.h"
#include "values/operators.h"
#include "values/temp_area.h"
#include "values/var_table.h"
#include "machine/layer.h"

namespace revive::machine {

using values::vref;

namespace {

[[noreturn]] void stack_fault(machine_layer& e) { run::fatal_error(e, 2); }

// The first data word of a truth value.
inline uint16_t truth_word(machine_layer& e, vref v) { return rd16(e, v); }

// INTEGER fast paths: both operands INTEGER, handled here exactly as the
// operators would, without the general type dispatch.
inline bool both_integer(machine_layer& e, vref l, vref r) {
    return values::type_of(e, l) == values::INTEGER && values::type_of(e, r) == values::INTEGER;
}

// `save` saves the dispatch loop's registers before a fatal error.
template <class F>
vref integer_add(machine_layer& e, vref l, vref r, bool subtract, F&& save) {
    const uint32_t a = rd32(e, l), b = rd32(e, r);
    values::temp_release(e, r);
    values::temp_release(e, l);
    int32_t sum;
    if (a == values::NULL_MARK || b == values::NULL_MARK || !values::integer_sum(a, b, subtract, sum))
        return e.constants.null_of[values::INTEGER];
    return values::make_integer(e, sum, save);
}

vref integer_compare(machine_layer& e, int mask, vref l, vref r) {
    const uint32_t a = rd32(e, l), b = rd32(e, r);
    expected_type(e) = values::EXPECT_NONE;
    values::temp_release(e, r);
    values::temp_release(e, l);
    const bool an = a == values::NULL_MARK, bn = b == values::NULL_MARK;
    const bool t = an || bn ? values::null_comparison(mask, an, bn) : (values::order_of(int32_t(a), int32_t(b)) & mask) != 0;
    return t ? e.constants.true_value : e.constants.false_value;
}

// DOUBLE fast paths: INTEGER and DOUBLE operands, at least one DOUBLE (or
// an INTEGER division), whose result type is DOUBLE. Operation 0 add,
// 1 subtract, 2 multiply, 3 divide; the results are exactly the operators'.
inline bool double_pair(machine_layer& e, vref l, vref r) {
    const uint16_t a = values::type_of(e, l), b = values::type_of(e, r);
    return (a == values::DOUBLE || a == values::INTEGER) && (b == values::DOUBLE || b == values::INTEGER);
}

// Whether the constant whose data starts at offset w lies inside the first
// `limit` bytes of its code: its type word and its data, for types other
// than texts at least the four bytes that a null test reads.
bool constant_inside_exactly(const uint8_t* code, uint32_t w, uint32_t limit) {
    if (w < 2 || w + 2 > limit) return false;
    uint32_t n;
    switch (get16(code + w - 2)) {
        case values::TEXT:
        case values::NOTE: n = 2u + get16(code + w); break;
        case values::CURRENCY:
        case values::DOUBLE: n = 8; break;
        case values::VALUE_LIST: n = std::max(4u, 2u + 4u * get16(code + w)); break;
        default: n = 4; break;
    }
    return w + n <= limit;
}

// The same for a constant that is not a TEXT, quick for the usual case
// (t: w - 2 wrapped to 16 bits, as CHECK_CONSTANT reads the type word
// there): the fixed types need their eight data bytes inside; NOTE and
// value lists, and constants near the end, take the exact road.
inline bool constant_inside_other(const uint8_t* code, uint32_t w, uint32_t limit, uint32_t t, uint32_t type) {
    if (__builtin_expect(t + 10 <= limit, 1) && type != values::NOTE && type != values::VALUE_LIST) return true;
    return constant_inside_exactly(code, w, limit);
}

// Whether the instruction at offset `off` lies inside the first `limit`
// bytes of its code: its opcode and every operand byte before an inline
// block (a block's own bytes are checked by the instruction that uses them).
bool instruction_inside(const uint8_t* code, uint32_t off, uint32_t limit) {
    if (off >= limit) return false;
    uint32_t head;
    switch (OPCODES[code[off]].lay) {
        case layout::none: case layout::not_decoded: head = 1; break;
        case layout::B: head = 2; break;
        case layout::W: case layout::M: case layout::L: head = 3; break;
        case layout::B3: case layout::BL: head = 4; break;
        case layout::WW: case layout::wL: head = 5; break;
        case layout::BwL: head = 6; break;
        case layout::wwL: head = 7; break;
        case layout::BKwL: head = off + 3 <= limit ? 7u + code[off + 2] : 3; break;
        default: head = 1; break;
    }
    return off + head <= limit;
}

bool is_returning(uint8_t op) { return (OPCODES[op].flags & F_RETURN) && OPCODES[op].pushes < 0; }

void slow_tick(machine_layer& e);

// Offset of the next statement checkpoint at or after `off`, or -1 when a
// returning instruction, the end of the code (`limit`) or 64 KiB of code
// come first. Every instruction
// passed over counts as an executed one, through the instruction countdown
// `cd` as a dispatch does: the step limit ends a search that hostile code
// makes long, and a step budget pauses it between two instructions (its
// place lives on this stack, the coroutine's), so that a slice never runs
// past its budget and the count is an uninterrupted run's.
int32_t next_checkpoint(machine_layer& e, addr base, uint16_t off, uint32_t limit, uint32_t& cd) {
    const uint8_t* code = e.mem.bytes + base;
    uint32_t scanned = 0;
    while (scanned < 0x10000) {
        if (!instruction_inside(code, off, limit)) return -1;
        uint8_t op = code[off];
        if (op == opcode_of("statement_end")) return off;
        if (is_returning(op)) return -1;
        if (--cd == 0) {
            e.m.ip = code_addr{base, off};
            e.m.countdown = cd;
            slow_tick(e);
            cd = e.m.countdown;
            code = e.mem.bytes + base;
        }
        uint32_t len = instruction_length([&](uint32_t i) { return code[uint16_t(off + i)]; });
        off = uint16_t(off + len);
        scanned += len;
    }
    return -1;
}


}  // namespace

void machine_reset(machine_layer& e) {
    e.m.ip = {};
    e.m.call_depth = 0;
    e.m.module_level = 0;
    e.m.break_requested = false;
    for (auto& f : e.m.frames) f = call_frame{};
    for (auto& t : e.m.expected_type) t = values::EXPECT_NONE;
    for (auto& n : e.m.level_module) std::strcpy(n, "MAIN");
    e.m.sp = e.m.run_base_sp = 0;
    e.m.sub_run_depth = 0;
    e.m.code_limit = CODE_LIMIT_NONE;
    e.m.steps = 0;
    e.m.countdown = e.m.tick_len = 1;
    e.errors.error_code = e.errors.last_error = 0;
}

void statement_end(machine_layer& e) {
    ++e.m.general_runs;
    if (e.errors.error_code == 0) {
        e.errors.last_error = 0;
        if (!e.m.break_requested) console::interrupt_check(e);
        if (e.m.break_requested) console::quit_confirm(e);
    } else {
        if (e.current.error_messages_on) console::report_error(e, e.errors.error_code);
        e.errors.last_error = e.errors.error_code;
        e.errors.error_code = 0;
        if (e.m.break_requested) console::quit_confirm(e);
    }
}

// Entering and leaving a sub-run's level: shared by sub_run and by the loop
// conditions that run inside the dispatch loop.
inline void sub_run_enter(machine_layer& e) {
    open_level(e, FRAME_INLINE, e.m.expected_type[e.m.call_depth]);
    if (e.trace.file) std::memcpy(e.m.level_module[e.m.call_depth], e.m.level_module[e.m.call_depth - 1], sizeof e.m.level_module[0]);
    ++e.m.sub_run_depth;
}

inline void sub_run_leave(machine_layer& e, uint32_t r) {
    --e.m.sub_run_depth;
    const call_frame& g = e.m.frames[e.m.call_depth];
    e.m.ip = g.return_address;
    values::temp_restore(e, g.temp_pos);
    --e.m.call_depth;
    e.temp.saved = e.m.frames[e.m.call_depth].temp_pos;
    // Modules called inside an abandoned sub-run may have overwritten the
    // code its caller runs.
    if (r == RUN_ABORTED && e.directory.has_code_file) make_owner_resident(e, e.m.call_depth);
}

uint32_t run_code(machine_layer& e, code_addr start, const run_resume* resume) {
    static void* const dispatch[256] = {
#define X(code, name, lay, pops, pushes, flags, family, sel, syn) &&h_##family,
        REVIVE_OPCODES(X)
#undef X
    };
    // With instruction tracing on, every opcode first passes the trace line.
    static void* const traced[256] = {
#define X(code, name, lay, pops, pushes, flags, family, sel, syn) &&h_trace,
        REVIVE_OPCODES(X)
#undef X
    };
    void* const* const table = e.trace.instructions ? traced : dispatch;
    const bool fuse = !e.trace.instructions;  // a trace shows every instruction
    // Statements reached at a statement start run translated while their
    // guards hold (machine/translate.h); never under a trace.
    const bool translate = e.translation.enabled && !e.trace.instructions && !e.trace.file;

    // The run's registers live in locals; SAVE writes them to the machine
    // state before anything that reads it (or can end the run), LOAD reads
    // them back after a nested run.
    ++e.m.general_runs;
    const uint32_t saved_run_base_sp = e.m.run_base_sp;
    uint32_t sp = resume ? resume->sp : e.m.sp;
    uint32_t rsp = resume ? resume->rsp : sp;  // the run's stack base
    e.m.run_base_sp = rsp;
    uint32_t cd = resume ? resume->cd : e.m.countdown;
    const uint32_t limit = e.m.code_limit;  // of this base, for every sub-run in it
    // Instructions from here on may reach past the end: they are checked
    // (the longest head without a variable part is 7 bytes). 16 bits like
    // the offsets, so that the test on every dispatch is one compare with
    // memory; a limit past 64 KiB (none is: a code base addresses 64 KiB)
    // would only send the last bytes through the exact test.
    const uint32_t span = std::min(limit, 0x10000u);
    const uint16_t near_end = uint16_t(span >= 7 ? span - 7 : 0);
    uint16_t run_base = resume ? resume->run_start : start.offset;
    // Conditions of 0xFE run as sub-runs inside this loop rather than in a
    // nested call: the same frames, depth, recovery and results, without the
    // cost of entering the interpreter again.
    struct inline_sub_run {
        uint32_t outer_rsp, entry_sp;
        uint16_t outer_run_base, loop_at, target;
        int16_t module_level, depth;
    };
    inline_sub_run inline_runs[MAX_CALL_DEPTH + 1];
    int inline_depth = 0;
    uint32_t inline_result = 0;
    addr base = start.base;
    uint16_t off = start.offset;
    const uint8_t* code = e.mem.bytes + base;
    uint16_t at_op = 0;  // offset of the opcode being executed
    uint32_t result = RUN_NO_RESULT;
    bool at_statement_start = !resume;  // the run's start, or a loop test's outcome

#define SAVE() (e.m.ip = code_addr{base, off}, e.m.sp = sp, e.m.countdown = cd)
    // Faults that the fast paths raise before they would save the registers
    // save them first, so that the count of instructions is exact.
    auto save = [&] { SAVE(); };
    auto push = [&](uint32_t v) {
        if (sp >= OPERAND_STACK_SIZE) {
            SAVE();
            stack_fault(e);
        }
        e.m.stack[sp++] = v;
    };
    auto pop = [&]() -> uint32_t {
        if (sp <= rsp) {
            SAVE();
            stack_fault(e);
        }
        return e.m.stack[--sp];
    };
    auto peek = [&]() -> uint32_t {
        if (sp <= rsp) {
            SAVE();
            stack_fault(e);
        }
        return e.m.stack[sp - 1];
    };

#define LOAD() (sp = e.m.sp, cd = e.m.countdown)
#define RELOAD() (LOAD(), base = e.m.ip.base, off = e.m.ip.offset, code = e.mem.bytes + base)
// After a call that can read a key: a run paused there may have been resumed
// with another step budget, which sets a new countdown period.
#define RECOUNT() (cd = e.m.countdown)
#define CLEAR() (sp = rsp)
#define BYTE(i) code[uint16_t(at_op + (i))]
// Fails the instruction unless the constant whose data starts at offset w
// is inside the code. The type word is read at w - 2 wrapped to the 64 KiB
// a code base addresses (the memory's slack covers the read even past the
// code), so an offset w < 2 lies past every limit (at most 0x10000); a TEXT
// is inside exactly when its length word and characters end by `limit`,
// which puts its type word inside too. Branches rather than a truth value,
// so that the usual TEXT costs a load, a compare and a bound test.
#define CHECK_CONSTANT(w)                                                              \
    do {                                                                               \
        const uint32_t t_ = uint16_t((w) - 2u);                                        \
        const uint32_t head_ = get32(code + t_);                                       \
        if (__builtin_expect((head_ & 0xFFFF) == values::TEXT, 1)) {                  \
            if (t_ + 4 + (head_ >> 16) > limit) goto invalid_operand;                  \
        } else if (!constant_inside_other(code, (w), limit, t_, head_ & 0xFFFF)) {     \
            goto invalid_operand;                                                      \
        }                                                                              \
    } while (0)
// A 16-bit operand: one load unless it straddles the end of the code base.
#define WORD(i) (at_op < 0xFFF0 ? get16(code + at_op + (i)) : uint16_t(BYTE(i) | (BYTE((i) + 1) << 8)))
#define NEXT()                                   \
    do {                                         \
        if (--cd == 0) {                         \
            SAVE();                              \
            slow_tick(e);                         \
            LOAD();                              \
        }                                        \
        at_op = off;                             \
        if (off >= near_end) goto near_the_end;  \
        goto* table[code[off]];                  \
    } while (0)
#define STATEMENT_START()                                \
    do {                                                 \
        if (translate && may_translate(e.translation, base, off)) { \
            run_registers tr{base, off, sp, rsp, cd};    \
            if (run_translated(e, tr)) {                    \
                off = tr.off;                            \
                sp = tr.sp;                              \
                cd = tr.cd;                              \
                base = tr.base; /* a call may move the code */ \
                code = e.mem.bytes + base;               \
            }                                            \
        }                                                \
    } while (0)
#define FINISH(r)         \
    do {                  \
        result = (r);     \
        goto finished;    \
    } while (0)

resume:
    try {
        if (at_statement_start) {
            at_statement_start = false;
            STATEMENT_START();
        }
        NEXT();

    near_the_end:
        if (instruction_inside(code, at_op, limit)) goto* table[code[at_op]];
        // Bytes past the end of the code are not this module's: the
        // instruction fails as an invalid one, and the search for the next
        // checkpoint stops at the end.
        off = at_op;
        goto invalid_operand;
    h_invalid_op:
        off = uint16_t(at_op + 1);
    invalid_operand:  // off is past the instruction
        SAVE();
        run::set_error_code(e, 2179);
        run::abort_run(e);

    h_function: {
        uint8_t op = BYTE(0);
        int n;
        if (OPCODES[op].lay == layout::B) {
            n = BYTE(1);
            off = uint16_t(at_op + 2);
        } else {
            n = OPCODES[op].pops;
            off = uint16_t(at_op + 1);
        }
        SAVE();
        if (sp - rsp < uint32_t(n)) stack_fault(e);
        vref r = functions::call_function(e, op, &e.m.stack[sp - n], n);
        sp -= n;
        push(r);
        NEXT();
    }

    h_add: {
        off = uint16_t(at_op + 1);
        vref r = pop(), l = pop();
        if (both_integer(e, l, r)) {
            push(integer_add(e, l, r, false, save));
        } else if (double_pair(e, l, r)) {
            push(double_arith(e, 0, l, r, save));
        } else {
            SAVE();
            push(values::op_add(e, l, r));
        }
        NEXT();
    }
    h_subtract: {
        off = uint16_t(at_op + 1);
        vref r = pop(), l = pop();
        if (both_integer(e, l, r)) {
            push(integer_add(e, l, r, true, save));
        } else if (double_pair(e, l, r)) {
            push(double_arith(e, 1, l, r, save));
        } else {
            SAVE();
            push(values::op_subtract(e, l, r));
        }
        NEXT();
    }
    h_arith: {
        off = uint16_t(at_op + 1);
        vref r = pop(), l = pop();
        const int selector = OPCODES[BYTE(0)].selector;
        if (selector == 0 && both_integer(e, l, r)) {
            // INTEGER times INTEGER stays INTEGER below 1e9 in magnitude.
            const uint32_t a = rd32(e, l), b = rd32(e, r);
            if (a == values::NULL_MARK || b == values::NULL_MARK) {
                values::temp_release(e, r);
                values::temp_release(e, l);
                push(e.constants.null_of[values::INTEGER]);
                NEXT();
            }
            int32_t p;
            if (values::integer_product(int32_t(a), int32_t(b), p)) {
                values::temp_release(e, r);
                values::temp_release(e, l);
                push(values::make_integer(e, p, save));
                NEXT();
            }
        }
        // DOUBLE products and quotients (an INTEGER quotient is a DOUBLE too).
        if (selector <= 1 && double_pair(e, l, r) && (selector == 1 || !both_integer(e, l, r))) {
            push(double_arith(e, 2 + selector, l, r, save));
            NEXT();
        }
        SAVE();
        push(values::op_arith(e, selector, l, r));
        NEXT();
    }
    h_join_blank: {
        off = uint16_t(at_op + 1);
        vref r = pop(), l = pop();
        SAVE();
        push(values::op_join_blank(e, l, r));
        NEXT();
    }
    h_negate: {
        off = uint16_t(at_op + 1);
        vref v = pop();
        SAVE();
        push(values::op_negate(e, v));
        NEXT();
    }
    h_compare: {
        off = uint16_t(at_op + 1);
        vref r = pop(), l = pop();
        const int mask = OPCODES[BYTE(0)].selector;
        if (both_integer(e, l, r)) {
            push(integer_compare(e, mask & 7, l, r));
        } else {
            SAVE();
            push(values::op_compare(e, mask, l, r));
        }
        NEXT();
    }
    h_contains: {
        off = uint16_t(at_op + 1);
        vref r = pop(), l = pop();
        SAVE();
        push(values::op_contains(e, OPCODES[BYTE(0)].selector, l, r));
        NEXT();
    }
    h_in_range: {
        off = uint16_t(at_op + 1);
        vref high = pop(), low = pop(), v = pop();
        SAVE();
        push(values::op_in_range(e, OPCODES[BYTE(0)].selector, v, low, high));
        NEXT();
    }
    h_null_test: {
        off = uint16_t(at_op + 1);
        vref v = pop();
        push(values::op_null_test(e, OPCODES[BYTE(0)].selector, v));
        NEXT();
    }
    h_row_test: {
        off = uint16_t(at_op + 1);
        vref v = pop();
        SAVE();
        push(values::op_row_test(e, OPCODES[BYTE(0)].selector, v));
        NEXT();
    }
    h_member: {
        uint8_t list = BYTE(1);
        off = uint16_t(at_op + 2);
        vref v = pop();
        SAVE();
        push(values::op_member(e, OPCODES[BYTE(0)].selector, list, v));
        NEXT();
    }
    h_text_to_expected: {
        off = uint16_t(at_op + 1);
        vref v = pop();
        SAVE();
        push(values::text_to_expected(e, v, expected_type(e)));
        NEXT();
    }
    h_text_to_guessed: {
        off = uint16_t(at_op + 1);
        vref v = pop();
        SAVE();
        push(values::text_to_guessed(e, v));
        NEXT();
    }
    h_expect_type_of: {
        off = uint16_t(at_op + 1);
        int8_t t = int8_t(values::type_of(e, peek()) & 0xFF);
        expected_type(e) = uint8_t(t < 0 ? -t : t);
        NEXT();
    }
    h_expect_var_type: {
        off = uint16_t(at_op + 1);
        vref top = peek();
        SAVE();
        char name[16];
        formats::value_to_text_limited(e, 8, name, top);
        vref v = values::get_var(e, name);
        if (v) {
            int8_t t = int8_t(values::type_of(e, v) & 0xFF);
            expected_type(e) = uint8_t(t < 0 ? -t : t);
        }
        NEXT();
    }

    h_push_const: {
        const uint16_t w = WORD(1);
        const vref c = base + w;
        off = uint16_t(at_op + 3);
        CHECK_CONSTANT(w);
        // A name constant followed by a strict variable reference, the most
        // common pair: resolved at once through the name cache, counted as
        // the two instructions it is.
        if (code[off] == opcode_of("var_ref") && fuse && cd > 1) {
            const vref v = values::strict_reference_cached(e, c);
            if (v) {
                --cd;
                off = uint16_t(off + 1);
                push(v);
                NEXT();
            }
        }
        push(c);
        NEXT();
    }
    h_push_rel_const: {
        const uint16_t w = uint16_t(run_base + WORD(1));
        off = uint16_t(at_op + 3);
        CHECK_CONSTANT(w);
        push(base + w);
        NEXT();
    }
    h_push_block: {
        uint16_t len = WORD(1);
        uint16_t block = uint16_t(at_op + 3);
        if (OPCODES[BYTE(0)].selector == 1 && (block & 1)) block = uint16_t(block + 1);
        off = uint16_t(at_op + 3 + len);
        if (uint32_t(at_op) + 3 + len > limit) {
            off = uint16_t(at_op + 3);  // what follows is this code's, the claimed end is not
            goto invalid_operand;
        }
        push(base + block);
        NEXT();
    }
    h_push_truth:
        off = uint16_t(at_op + 1);
        push(OPCODES[BYTE(0)].selector ? e.constants.true_value : e.constants.false_value);
        NEXT();
    h_push_int_zero:
        off = uint16_t(at_op + 1);
        push(e.constants.int_zero);
        NEXT();
    h_push_small_int: {
        uint8_t b = BYTE(1);
        off = uint16_t(at_op + 2);
        push(values::make_integer(e, b, save));
        NEXT();
    }
    h_push_null_text:
        off = uint16_t(at_op + 1);
        push(e.constants.null_of[values::TEXT]);
        NEXT();

    h_var_ref: {
        off = uint16_t(at_op + 1);
        vref name = pop();
        SAVE();
        vref r = values::var_reference(e, OPCODES[BYTE(0)].selector, name);
        RELOAD();  // 0xC2 may have run a nested block
        push(r);
        NEXT();
    }
    h_column_ref: {
        off = uint16_t(at_op + 1);
        vref name = pop();
        SAVE();
        push(values::column_reference(e, OPCODES[BYTE(0)].selector, name));
        NEXT();
    }
    h_declare_var: {
        uint8_t type = BYTE(1);
        off = uint16_t(at_op + 2);
        vref name = pop();
        SAVE();
        values::declare_instruction(e, type, name);
        CLEAR();
        values::temp_reset(e);
        NEXT();
    }
    h_assign: {
        off = uint16_t(at_op + 1);
        vref value = pop(), name = pop();
        const int32_t r = values::cached_record(e, name);
        if (r < 0) {
            SAVE();
            values::assign_instruction(e, name, value);
        } else if (!values::assign_same_fixed(e, r, value)) {
            SAVE();
            values::assign_to_record(e, r, value);
        }
        expected_type(e) = values::EXPECT_NONE;
        CLEAR();
        values::temp_reset(e);
        NEXT();
    }
    h_assign_block: {
        off = uint16_t(at_op + 1);
        vref block = pop(), name = pop();
        if (block - base >= limit) goto invalid_operand;
        SAVE();
        uint32_t r = sub_run_block(e, block);
        RELOAD();
        // Only a value reference is assigned; truth results, no result and
        // the pair record are not values a variable can hold.
        if (r > RUN_NO_RESULT && r != e.constants.pair_record) values::assign_instruction(e, name, r);
        expected_type(e) = values::EXPECT_NONE;
        CLEAR();
        values::temp_reset(e);
        NEXT();
    }
    h_call_module: {
        uint8_t b = BYTE(1);
        off = uint16_t(at_op + 2);
        SAVE();  // the arguments stay on the stack for the call to read
        call_module(e, b);
        RELOAD();
        CLEAR();
        NEXT();
    }
    h_set: {
        uint8_t b = BYTE(1);
        off = uint16_t(at_op + 2);
        SAVE();
        settings::set_instruction(e, b);
        RECOUNT();
        CLEAR();
        NEXT();
    }
    h_error_control: {
        uint8_t b = BYTE(1);
        off = uint16_t(at_op + 2);
        SAVE();
        settings::error_control_instruction(e, b);
        RECOUNT();
        CLEAR();
        NEXT();
    }
    h_display: {
        uint8_t b = BYTE(1);
        off = uint16_t(at_op + 2);
        SAVE();
        console::display_instruction(e, b);
        RECOUNT();
        CLEAR();
        values::temp_reset(e);
        NEXT();
    }
    h_clear_rows: {
        uint8_t b = BYTE(1);
        off = uint16_t(at_op + 2);
        SAVE();
        console::clear_rows_instruction(e, b);
        RECOUNT();
        CLEAR();
        values::temp_reset(e);
        NEXT();
    }
    h_clear_screen:
        off = uint16_t(at_op + 1);
        SAVE();
        console::clear_screen_instruction(e);
        RECOUNT();
        NEXT();
    h_bell:
        off = uint16_t(at_op + 1);
        SAVE();
        console::bell(e);
        RECOUNT();
        NEXT();
    h_wait_key:
        off = uint16_t(at_op + 1);
        SAVE();
        console::wait_key_instruction(e);
        RECOUNT();
        NEXT();
    h_statement_end:
        off = uint16_t(at_op + 1);
        SAVE();
        statement_end(e);
        RECOUNT();
        STATEMENT_START();
        NEXT();

    h_jump_rel:
        off = uint16_t(at_op + WORD(1));
        STATEMENT_START();
        NEXT();
    h_jump_abs:
        off = WORD(1);
        STATEMENT_START();
        NEXT();
    h_loop_test: {
        const uint16_t target = WORD(1);
        const vref block = peek();
        if (block - base >= limit) {
            off = uint16_t(at_op + 3);
            goto invalid_operand;
        }
        SAVE();  // ip still addresses the 0xFE while its condition runs
        sub_run_enter(e);
        inline_runs[inline_depth++] = {rsp, sp, run_base, at_op, target, e.m.module_level, e.m.call_depth};
        // Entering the block's run, as run_code does.
        rsp = sp;
        e.m.run_base_sp = rsp;
        off = uint16_t(block - base);
        run_base = off;
        NEXT();
    }
    h_eval_block: {
        off = uint16_t(at_op + 1);
        vref block = pop();
        if (block - base >= limit) goto invalid_operand;
        SAVE();
        uint32_t r = sub_run_block(e, block);
        RELOAD();
        if (r == RUN_ABORTED) run::abort_run(e);
        if (r == RUN_TRUE)
            push(e.constants.true_value);
        else if (r == RUN_FALSE)
            push(e.constants.false_value);
        else if (r == RUN_NO_RESULT)
            push(e.constants.null_of[values::TEXT]);
        else
            push(r);
        NEXT();
    }
    h_cond_exit: {
        off = uint16_t(at_op + 1);
        uint16_t w = truth_word(e, pop());
        switch (OPCODES[BYTE(0)].selector) {
            case 0: if (w == 0) FINISH(RUN_FALSE); break;
            case 1: if (w == 1) FINISH(RUN_TRUE); break;
            case 2: if (w == 1) FINISH(RUN_FALSE); break;
            default: if (w == 0) FINISH(RUN_TRUE); break;
        }
        NEXT();
    }
    h_return_truth:
        off = uint16_t(at_op + 1);
        FINISH(truth_word(e, pop()) == 0 ? RUN_FALSE : RUN_TRUE);
    h_return_not:
        off = uint16_t(at_op + 1);
        FINISH(truth_word(e, pop()) == 1 ? RUN_FALSE : RUN_TRUE);
    h_return_true:
        off = uint16_t(at_op + 1);
        FINISH(RUN_TRUE);
    h_return_value:
        off = uint16_t(at_op + 1);
        FINISH(pop());
    h_return_pair: {
        off = uint16_t(at_op + 1);
        vref b = pop(), a = pop();
        values::temp_release(e, b);
        values::temp_release(e, a);
        wr32(e, e.constants.pair_record, a);
        wr32(e, e.constants.pair_record + 4, b);
        FINISH(e.constants.pair_record);
    }
    h_return_block: {
        off = uint16_t(at_op + 1);
        vref block = peek();
        if (block - base >= limit) goto invalid_operand;
        SAVE();
        uint32_t r = sub_run_block(e, block);
        RELOAD();
        FINISH(r);
    }
    h_return_none:
        off = uint16_t(at_op + 1);
        FINISH(RUN_NO_RESULT);

    h_end_program:
        off = uint16_t(at_op + 1);
        SAVE();
        run::normal_end(e);
    h_fatal_zero:
        SAVE();
        run::fatal_error(e, 0);
    h_absent:
        if (!instruction_inside(code, at_op, limit)) {  // the head of 0xD4 is longer than near_end allows for
            off = at_op;
            goto invalid_operand;
        }
        off = uint16_t(at_op + instruction_length([&](uint32_t i) { return BYTE(i); }));
        SAVE();
        run::fatal_error(e, 7);
    h_no_op:
        off = uint16_t(at_op + 1);
        NEXT();
    h_trace:
        SAVE();
        trace_instruction(e, code_addr{base, at_op});
        goto* dispatch[code[at_op]];
    } catch (run::statement_skip&) {
        // Abandon the statement: its temporaries and operands go, and the run
        // continues at its next checkpoint, which reports the error. The
        // search runs after the handler, since it may pause the run (no
        // stack switch while an exception is being handled).
        values::temp_reset(e);
        CLEAR();
        e.m.sp = sp;
        cd = e.m.countdown;
        goto skip_statement;
    } catch (run::run_abort&) {
        // Abandoned inside a loop condition run here: the sub-run ends with
        // RUN_ABORTED. Any other abort belongs to an enclosing sub-run.
        if (inline_depth == 0) throw;
        const inline_sub_run& x = inline_runs[inline_depth - 1];
        e.m.module_level = x.module_level;
        e.m.call_depth = x.depth;  // module levels entered inside end with it
        cd = e.m.countdown;
        inline_result = RUN_ABORTED;
        goto loop_test_done;
    }

skip_statement: {
        int32_t next = next_checkpoint(e, base, e.m.ip.offset, limit, cd);
        if (next < 0) FINISH(RUN_NO_RESULT);
        off = uint16_t(next);
        goto resume;
    }

loop_test_done: {
        // Leaving the sub-run, as sub_run does, then the loop step.
        const inline_sub_run& x = inline_runs[--inline_depth];
        sp = x.entry_sp;
        rsp = x.outer_rsp;
        run_base = x.outer_run_base;
        e.m.run_base_sp = rsp;
        sub_run_leave(e, inline_result);
        base = e.m.ip.base;
        code = e.mem.bytes + base;
        at_op = x.loop_at;
        off = inline_result == RUN_TRUE ? uint16_t(at_op + 3) : x.target;
        if (e.current.escape_check_on && console::key_waiting(e)) {
            SAVE();
            console::interrupt_check(e);
            RECOUNT();
        }
        at_statement_start = true;
        goto resume;
    }

finished:
    if (inline_depth > 0) {
        inline_result = result;
        goto loop_test_done;
    }
    e.m.ip = code_addr{base, off};
    e.m.countdown = cd;
    e.m.sp = rsp;
    e.m.run_base_sp = saved_run_base_sp;
    return result;
#undef SAVE
#undef LOAD
#undef RELOAD
#undef RECOUNT
#undef CLEAR
#undef BYTE
#undef WORD
#undef CHECK_CONSTANT
#undef NEXT
#undef STATEMENT_START
#undef FINISH
}

void fatal_nesting(machine_layer& e) { run::fatal_error(e, 3); }

uint32_t sub_run(machine_layer& e, code_addr start) {
    sub_run_enter(e);
    const uint32_t saved_sp = e.m.sp, saved_run_base_sp = e.m.run_base_sp;
    const int16_t saved_module_level = e.m.module_level, depth = e.m.call_depth;
    uint32_t r;
    try {
        r = run_code(e, start);
    } catch (run::run_abort&) {
        r = RUN_ABORTED;
        e.m.sp = saved_sp;
        e.m.run_base_sp = saved_run_base_sp;
        e.m.module_level = saved_module_level;
        e.m.call_depth = depth;
    }
    sub_run_leave(e, r);
    return r;
}

uint32_t sub_run_block(machine_layer& e, addr block) {
    // A block reference lies in the code base of the instruction that uses it.
    return sub_run(e, code_addr{e.m.ip.base, uint16_t(block - e.m.ip.base)});
}

uint32_t run_module(machine_layer& e, code_addr start) {
    assert(e.modules.deferred < 0);  // the byte code reads the module in the arena
    translation_state& t = e.translation;
    if (!t.enabled || e.trace.instructions || e.trace.file || !may_translate(t, start.base, start.offset))
        return run_code(e, start);
    // The run's registers as run_code sets them up; its first statements run
    // translated as they would at the run's start.
    const uint32_t saved_run_base_sp = e.m.run_base_sp;
    run_registers r{start.base, start.offset, e.m.sp, e.m.sp, e.m.countdown};
    e.m.run_base_sp = r.rsp;
    const bool ran = run_translated(e, r);
    e.m.run_base_sp = saved_run_base_sp;
    if (!ran) {
        const run_resume again{start.offset, r.rsp, r.sp, r.cd};
        return run_code(e, start, &again);
    }
    return end_module_run(e, start.offset, r);
}

uint32_t end_module_run(machine_layer& e, uint16_t run_start, const run_registers& r) {
    // A return without a result next, whose dispatch ends no tick period:
    // the run ends as the dispatch loop would end it.
    if (r.cd > 1 && r.off < e.m.code_limit && e.mem.bytes[r.base + r.off] == opcode_of("return_none")) {
        e.m.ip = code_addr{r.base, uint16_t(r.off + 1)};
        e.m.countdown = r.cd - 1;
        e.m.sp = r.rsp;
        return RUN_NO_RESULT;
    }
    const run_resume rest{run_start, r.rsp, r.sp, r.cd};
    return run_code(e, code_addr{r.base, r.off}, &rest);
}

uint32_t run_module_rest(machine_layer& e, uint16_t run_start, run_registers r) {
    assert(e.modules.deferred < 0);
    const uint32_t saved_run_base_sp = e.m.run_base_sp;
    e.m.run_base_sp = r.rsp;
    run_translated(e, r);
    e.m.run_base_sp = saved_run_base_sp;
    return end_module_run(e, run_start, r);
}

namespace {

// The dispatch about to happen is number m.steps (counting from 1).
void slow_tick(machine_layer& e) {
    e.m.steps += e.m.tick_len;
    if ((e.m.max_steps && e.m.steps > e.m.max_steps) || (e.slice.budget_end && e.m.steps > e.slice.budget_end)) {
        // Between instructions: the count is the dispatches done, whatever
        // the length of the periods was.
        e.m.tick_len = 0;
        e.m.countdown = 1;
        if (e.m.max_steps && e.m.steps > e.m.max_steps) throw run::program_end{4, "revive: step limit reached"};
        while (e.slice.budget_end && e.m.steps > e.slice.budget_end) platform::pause_run(e, platform::pause_reason::budget);
    }
    uint64_t len = TICK_STEPS;
    if (e.m.max_steps && e.m.max_steps + 1 - e.m.steps < len) len = e.m.max_steps + 1 - e.m.steps;
    if (e.slice.budget_end && e.slice.budget_end + 1 - e.m.steps < len) len = e.slice.budget_end + 1 - e.m.steps;
    e.m.countdown = e.m.tick_len = uint32_t(len);
    check_deadline(e);
    if (e.tick_hook) e.tick_hook(e);
}

}  // namespace

}  // namespace revive::machine
