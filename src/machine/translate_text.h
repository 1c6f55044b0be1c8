// Translated text statements (see translate_text.cpp): assignments and loop
// heads whose expressions call the text functions, concatenate texts or add
// INTEGER values, run by calling the very routines the byte code calls, in
// its order, without its dispatch, operand stack and name lookups.
#pragma once
#include <cstdint>
#include <vector>

#include "core/layers.h"
#include "functions/function_table.h"
#include "machine/translate_parse.h"

namespace revive::machine {

struct run_registers;
struct image_translations;

struct text_statement {
    static constexpr int MAX_STEPS = 24, MAX_VARS = 8, MAX_DEPTH = 8;
    enum kind : uint8_t { VAR, CONSTANT, SMALL_INT, FIXED, ADD, SUBTRACT, FUNCTION, COMPARE, END };
    struct step {
        uint8_t kind;
        uint8_t arg;    // variable slot, small integer, opcode, comparison mask
        uint8_t count;  // FUNCTION: arguments
        uint8_t function;  // FUNCTION: its row of the statements' function table
        uint8_t at;     // instructions of the statement through this one
        uint16_t offset;  // CONSTANT: where its data lies in the code; FIXED: 0 INTEGER 0, 1 null TEXT
        uint8_t selector = 0;                           // FUNCTION: its family's selector
        uint8_t text_args = 0;                          // FUNCTION: bit k, argument k is a text (else INTEGER)
        bool text_result = false;                       // FUNCTION: a text no longer than argument 0
        // FUNCTION: bit k, argument k is an earlier step's result, whose
        // type is tested when the step runs (the others' are known before
        // the statement starts); ADD, FUNCTION: bit k, argument k may be a
        // temporary (a variable or constant never is).
        uint8_t tested = 0, temporaries = 0;
        uint8_t save_depth = 0;  // ADD, FUNCTION: the stack depth its instruction saves
        uint8_t pos = 0;         // the stack place of its first operand, or of the value it pushes
        functions::function_routine routine = nullptr;  // FUNCTION: its family's routine
    };
    using variable = statement_variable;
    bool loop_head = false;
    bool folded_jump = false;
    bool has_alias = false;
    bool records_known = false;  // every record found for `generation` and `level`
    // A second form of a statement another form holds, reached only from
    // the text statements before it (see run_text_statements); given up
    // after `misses` falls back in a row.
    bool second_form = false;
    uint8_t misses = 0;
    uint32_t generation = 0;
    int16_t level = -1;
    uint8_t step_count = 0, var_count = 0, target = 0;
    uint8_t assign_at = 0;  // the assign instruction's place
    uint16_t count = 0;       // instructions, a folded jump included
    uint16_t checkpoint = 0;  // assignment: after its 0x53; loop head: its 0xFE
    uint16_t next = 0, other = 0, block = 0;
    // The text statements at next and other (indices), -1 none, -2 not
    // known yet: a slot, once translated or refused, stays so.
    int16_t successor[2] = {-2, -2};
    // What the statement's operands must be, worked out from its steps: per
    // variable the types its uses allow (bit t for type code t) and how
    // many times it is read; the room in the temporary area all its steps
    // can need is room_fixed plus the lengths of the texts it reads
    // (null_texts: reads of the static null TEXT).
    uint8_t reads[MAX_VARS] = {};
    uint16_t allowed[MAX_VARS] = {};
    uint32_t room_fixed = 0;
    uint8_t null_texts = 0;
    // Checked once per run of text statements (image_translations::
    // text_runs): the records, where each keeps its value's address, which
    // of the variables read hold texts, and the target's type.
    uint64_t checked_in = 0;
    addr value_at[MAX_VARS] = {};
    uint8_t text_vars = 0;
    uint8_t one_text = 0xFF;  // the one text read, when there is only one (else 0xFF)
    // The bytes free for the characters of the texts it reads (0 when the
    // marks do not fit).
    uint32_t text_room = 0;
    uint16_t target_type = 0;  // 0xFFFF: a text (or no fixed) target
    uint64_t target_mask = 0;  // of the datum a fixed target keeps
    step steps[MAX_STEPS + 1];  // ended by an END step
    variable vars[MAX_VARS];
};

// The statement at off of the image `code` (length bytes) as a text
// statement; false when it is not one of the shapes.
bool parse_text_statement(const uint8_t* code, uint32_t length, uint16_t off, text_statement& s);

// Runs the text statement `index` of the image and the text statements that
// follow it, for as long as their guards hold; returns how many ran (r then
// holds the registers after the last). Nothing the application can see
// changes for a statement whose guard fails: the byte code (or the caller)
// runs it from its start.
uint32_t run_text_statements(machine_layer& e, image_translations& img, int index, run_registers& r);

// The index of the text statement translated at `off` of the image, -1 when
// none is, -2 when nothing has been tried there yet (translate.cpp, which
// owns the slots).
int text_index_at(const image_translations& img, uint16_t off);

}  // namespace revive::machine
