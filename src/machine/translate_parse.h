// The framing both statement translators read the byte code with: bounds,
// name constants and the statement's variables, an assignment's and a loop
// head's instructions around the expression, and the jump folded in after
// the checkpoint. Each translator derives from statement_parser and brings
// its own expression grammar and statement fields:
//
//   bool expression(uint32_t& p, bool condition);  // p at its first instruction
//   void assignment_framed();                      // after the statement_end, before a folded jump
//   void loop_head_framed();                       // after the condition is read
//
// Statement has the fields target, count, checkpoint, next, other, block,
// loop_head, folded_jump and var_count, and vars[] of statement_variable.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "core/opcodes.h"
#include "machine/layer.h"
#include "values/var_table.h"

namespace revive::machine {

// The machine memory and the variable records as a translated statement
// sees them, held in locals: stores into machine memory may alias any
// global, so the globals would otherwise be read again after each one.
struct view {
    uint8_t* bytes;
    uint32_t mask;
    addr records;
    uint8_t* at(addr a) const { return bytes + (a & mask); }
    uint16_t r16(addr a) const { return get16(at(a)); }
    uint32_t r32(addr a) const { return get32(at(a)); }
    uint64_t r64(addr a) const {
        uint64_t d;
        std::memcpy(&d, at(a), 8);
        return d;
    }
    void w16(addr a, uint16_t v) const { put16(at(a), v); }
    void w32(addr a, uint32_t v) const { put32(at(a), v); }
    void w64(addr a, uint64_t v) const { std::memcpy(at(a), &v, 8); }
    uint16_t type(values::vref v) const { return r16(v - 2); }
    uint16_t length(values::vref v) const { return r16(v); }  // of a TEXT or NOTE
    values::vref record_value(int32_t r) const {
        return r32(records + uint32_t(r) * values::VAR_RECORD_SIZE + values::VAR_RECORD_VALUE);
    }
};

// A variable a translated statement reads or stores, by its name constant,
// with the record last found for it.
struct statement_variable {
    uint16_t name;  // offset of the name constant
    int32_t record = -1;
    uint32_t generation = 0;  // of the variable table when record was found
    bool alias = false;       // a %n name: another variable at every module level
    int16_t level = -1;       // the module level record was found for
};

// The variable's record, found again through the name cache when the table
// has changed since, or for an alias at another module level.
inline int32_t resolve(machine_layer& e, statement_variable& v, addr base) {
    if (v.generation != e.vt.var_generation || (v.alias && v.level != e.m.module_level)) {
        assert(e.modules.deferred < 0);  // the name is read at base
        const int32_t r = values::cached_record(e, base + v.name);
        if (r < 0) return -1;
        v.record = r;
        v.generation = e.vt.var_generation;
        v.level = e.m.module_level;
    }
    return v.record;
}

template <class Parser, class Statement, int MaxVars>
struct statement_parser {
    static constexpr uint8_t PUSH_CONST = opcode_of("push_const"), STATEMENT_END = opcode_of("statement_end"),
                             LOOP_TEST = opcode_of("loop_test");

    const uint8_t* code;  // the image in machine memory
    uint32_t length;
    Statement& s;
    int depth = 0;  // of the operand stack the expression builds

    bool in(uint32_t at, uint32_t n) const { return at + n <= length; }
    uint16_t word(uint32_t at) const { return uint16_t(code[at] | (code[at + 1] << 8)); }

    // A name constant of an ordinary variable or a parameter alias: a TEXT
    // of 1 to 8 characters without zero bytes, not a reserved name.
    bool plain_name(uint16_t c) const {
        if (c < 2 || !in(c - 2u, 4) || get16(code + c - 2) != values::TEXT) return false;
        const uint16_t n = word(c);
        if (n == 0 || n > values::NAME_SIGNIFICANT || !in(c + 2u, n)) return false;
        const uint8_t first = code[c + 2];
        if (first == '#' || first == 0xFF) return false;
        for (uint16_t i = 0; i < n; ++i)
            if (code[c + 2 + i] == 0) return false;
        return true;
    }

    // A constant of a data type whose bytes lie inside the code, as the
    // push instruction requires.
    bool constant_inside(uint16_t c) const {
        if (c < 2 || !in(c - 2u, 4)) return false;
        const uint16_t t = get16(code + c - 2);
        if (!values::is_data_type(t)) return false;
        const uint32_t n = values::is_text_type(t) ? 2u + word(c) : values::STORAGE_SIZE[t] - 2u;
        return in(c, n);
    }

    // The statement's slot for the variable named at c (one slot a name),
    // -1 when the name is not plain or the slots are full.
    int variable(uint16_t c) {
        if (!plain_name(c)) return -1;
        for (int i = 0; i < s.var_count; ++i)
            if (s.vars[i].name == c) return i;
        if (s.var_count >= MaxVars) return -1;
        s.vars[s.var_count] = {c, -1, 0, code[c + 2] == '%', -1};
        return s.var_count++;
    }

    // push_const NAME, an expression, assign, statement_end; a jump after
    // the checkpoint is part of the statement.
    bool assignment(uint16_t off) {
        uint32_t p = off;
        if (!in(p, 3) || code[p] != PUSH_CONST) return false;
        const int v = variable(word(p + 1));
        if (v < 0) return false;
        s.target = uint8_t(v);
        p += 3;
        s.count = 1;
        if (!self().expression(p, false)) return false;
        if (!in(p, 2) || code[p + 1] != STATEMENT_END) return false;
        s.count += 2;
        p += 2;
        s.checkpoint = uint16_t(p);
        s.next = uint16_t(p);
        self().assignment_framed();
        fold_jump(p);
        return true;
    }

    // A jump after the checkpoint at p is part of the statement.
    void fold_jump(uint32_t p) {
        if (!in(p, 3)) return;
        const char* family = OPCODES[code[p]].family;
        if (std::strcmp(family, "jump_abs") == 0 || std::strcmp(family, "jump_rel") == 0) {
            const uint16_t w = word(p + 1);
            s.next = family[5] == 'a' ? w : uint16_t(p + w);
            s.folded_jump = true;
            s.count += 1;
        }
    }

    // push_block { the condition, through return_truth }, loop_test.
    bool loop_head(uint16_t off) {
        uint32_t p = off;
        if (!in(p, 3) || std::strcmp(OPCODES[code[p]].family, "push_block") != 0) return false;
        const uint16_t len = word(p + 1);
        uint32_t block = p + 3;
        if (OPCODES[code[p]].selector == 1 && (block & 1)) ++block;
        const uint32_t after = p + 3 + len;
        if (!in(after, 3) || code[after] != LOOP_TEST) return false;
        s.loop_head = true;
        s.block = uint16_t(block);
        s.checkpoint = uint16_t(after);
        s.next = uint16_t(after + 3);
        s.other = word(after + 1);
        s.count = 2;
        uint32_t q = block;
        if (!self().expression(q, true) || q > after) return false;
        self().loop_head_framed();
        return true;
    }

private:
    Parser& self() { return static_cast<Parser&>(*this); }
};

}  // namespace revive::machine
