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
#include "machine/translate_parse.h"

namespace revive::machine {

struct run_registers;
struct image_translations;

struct convert_statement {
    static constexpr int MAX_STEPS = 16, MAX_VARS = 8, MAX_DEPTH = 8;
    enum kind : uint8_t { VAR, CONSTANT, SMALL_INT, FIXED, ADD, SUBTRACT, MULTIPLY, DIVIDE, FUNCTION, END };
    struct step {
        uint8_t kind;
        uint8_t arg;      // variable slot, small integer, function selector
        uint16_t offset;  // CONSTANT: where its data lies in the code; FIXED: 0 INTEGER 0, 1 null TEXT
        functions::function_routine routine = nullptr;  // FUNCTION
    };
    using variable = statement_variable;
    bool folded_jump = false;
    bool has_alias = false;
    bool records_known = false;  // every record found for `generation` and `level`
    uint32_t generation = 0;
    int16_t level = -1;
    uint8_t step_count = 0, var_count = 0, target = 0;
    uint8_t assign_at = 0;    // the assign instruction's place
    uint8_t temps = 0;        // temporaries the steps build
    uint16_t count = 0;       // instructions, a folded jump included
    uint16_t checkpoint = 0;  // after its 0x53
    uint16_t next = 0;
    // The converting assignment at next (an index), -1 none, -2 not known
    // yet: a slot, once translated or refused, stays so.
    int16_t successor = -2;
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

// Runs the converting assignment `index` of the image and the ones that
// follow it, for as long as their guards hold; returns how many ran (r then
// holds the registers after the last). Nothing the application can see
// changes for a statement whose guard fails: the byte code (or the caller)
// runs it from its start.
uint32_t run_convert_statements(machine_layer& e, image_translations& img, int index, run_registers& r);

// The index of the converting assignment translated at `off` of the image,
// -1 when none is, -2 when nothing has been tried there yet (translate.cpp,
// which owns the slots).
int convert_index_at(const image_translations& img, uint16_t off);

}  // namespace revive::machine
