// Evaluation of a text value as an expression (the 0xC2 dot reference): the
// expression compiler's code run by the machine, so it sits in this layer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/layers.h"
#include "core/settings.h"
#include "machine/code_machine.h"
#include "core/value.h"

namespace revive::expr {

// Longest text taken from the value.
inline constexpr int EVAL_TEXT_LIMIT = 1600;

// A compilation kept for the next evaluation of the same text. What a
// compilation produces depends on the source and on the settings alone (the
// characters that split words, the null text, and the number, currency,
// date and time forms that tell a literal from a name); names are looked up
// when the block runs, and the block addresses its constants relative to
// its own start, so it may run from any level's buffer.
struct cached_block {
    uint64_t used = 0;  // when last used; 0: the entry is empty
    uint32_t hash = 0;
    std::string text;  // the trimmed text that was evaluated
    // The settings record's bytes at the compilation.
    unsigned char settings[sizeof(settings::settings_record)] = {};
    bool compiled = false;       // false: the text is not an expression
    std::vector<uint8_t> block;  // the buffer's bytes: length word, code, constants
};

// Entries kept; the least recently used goes first, so texts that are ever
// new cost a bounded amount of memory.
inline constexpr int BLOCK_CACHE_SIZE = 32;

struct block_cache {
    cached_block entries[BLOCK_CACHE_SIZE];
    uint64_t clock = 0;
    int last = 0;  // the entry found last
    uint64_t hits = 0, compilations = 0;  // diagnostics for tests
};

struct eval_state {
    machine::addr buffers[machine::MAX_CALL_DEPTH + 1] = {};
    const uint8_t* memory = nullptr;  // the memory the buffers were carved from
    char text[EVAL_TEXT_LIMIT + 1];
    char dot_text[EVAL_TEXT_LIMIT + 1];
    // Room for the text in quotes, every quote doubled.
    char source[2 * EVAL_TEXT_LIMIT + 3];
    block_cache cache;
};

// Carves the compilation buffers (one per call level) from machine memory.
// Called by the engine set-up after the memory exists; evaluation also
// carves them on first use when this was not done.
void expr_init(machine_layer& e);

// Drops every kept compilation, so that the next evaluation of any text
// compiles it afresh.
void forget_compiled_blocks(machine_layer& e);

// Evaluates the text of a TEXT or NOTE variable's value: "." forms, null
// handling, quoting, compilation and a sub-run; falls back to the text
// itself. Returns the value to push (in the temporary area or a constant).
values::vref evaluate_text_value(machine_layer& e, values::vref text);

}  // namespace revive::expr

namespace revive::machine {

// Hands the text evaluation to the variable instructions below
// (core_layer::up).
void install_upcalls(machine_layer& e);

}  // namespace revive::machine
