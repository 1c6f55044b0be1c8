// Translated converting assignments (see translate_convert.cpp): a value
// computed from variables, constants, + - * / and the INTEGER functions DIM,
// MOD and SIGN, assigned to a variable of another type (a number stored into
// a TEXT variable, a text read into a typed one), run by calling the very
// routines the byte code calls, in its order, without its dispatch, operand
// stack and name lookups.
#pragma once
#include <cstdint>

#include "core/layers.h"
#include "core/memory.h"
#include "functions/function_table.h"

namespace revive::machine {

struct run_registers;

struct convert_statement {
    static constexpr int MAX_STEPS = 16, MAX_VARS = 8, MAX_DEPTH = 8;
    enum kind : uint8_t { VAR, CONSTANT, SMALL_INT, FIXED, ADD, SUBTRACT, MULTIPLY, DIVIDE, FUNCTION, END };
    struct step {
        uint8_t kind;
        uint8_t arg;      // variable slot, small integer, function selector
        uint16_t offset;  // CONSTANT: where its data lies in the code; FIXED: 0 INTEGER 0, 1 null TEXT
        functions::function_routine routine = nullptr;  // FUNCTION
    };
    struct variable {
        uint16_t name;  // offset of the name constant
        int32_t record = -1;
        uint32_t generation = 0;
        bool alias = false;
        int16_t level = -1;
    };
    bool folded_jump = false;
    bool has_alias = false;
    bool records_known = false;  // every record found for `generation` and `level`
    uint32_t generation = 0;
    int16_t level = -1;
    uint8_t step_count = 0, var_count = 0, target = 0;
    uint8_t assign_at = 0;    // the assign instruction's place
    uint16_t count = 0;       // instructions, a folded jump included
    uint16_t checkpoint = 0;  // after its 0x53
    uint16_t next = 0;
    step steps[MAX_STEPS + 1];  // ended by an END step
    variable vars[MAX_VARS];
};

// The assignment at off of the image `code` (length bytes) as a converting
// assignment; false when it is not of the shape.
bool parse_convert_statement(const uint8_t* code, uint32_t length, uint16_t off, convert_statement& s);

// Whether the parsed statement converts as the variables stand now: its
// target or one of its operands holds a type other than INTEGER, DOUBLE and
// CURRENCY, which the numeric translation never computes.
bool converts_now(machine_layer& e, addr base, convert_statement& s);

// Runs the statement; false (nothing the application can see changed) when
// a guard fails and the byte code must run it from its start. r then holds
// the registers after it.
bool run_convert_statement(machine_layer& e, convert_statement& s, run_registers& r);

}  // namespace revive::machine
