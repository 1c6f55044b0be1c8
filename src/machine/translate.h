// Translated statements: the hot statement shapes of module code, decoded
// once into operations on host values with their names, constants and
// instruction counts resolved ahead, and run instead of the byte code while
// their guards hold. A translated statement does exactly what its byte code
// would: the same variables, temporary-area bytes, checkpoint, keyboard
// checks and instruction count; anything it cannot prove safe stays byte
// code. Translations belong to a module image (its code-file offset and
// length), so a caller that is evicted and read back keeps them.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "machine/code_machine.h"
#include "core/layers.h"

namespace revive::machine {

struct translated_statement;
struct text_statement;
struct convert_statement;

// The translations of one module image, found by code offset.
struct image_translations {
    uint32_t code_offset = 0, length = 0;
    // Per code offset: 0 not yet tried, REFUSED, else 1 + index in statements.
    std::vector<uint16_t> slot;
    std::vector<translated_statement> statements;
    // The text statements' own forms (translate_text.h), and the number of
    // their runs so far (each run's statements are checked once).
    std::vector<text_statement> text_statements;
    uint64_t text_runs = 0;
    // The converting assignments' (translate_convert.h).
    std::vector<convert_statement> convert_statements;
    // Counts every statement added and every plan dropped or made: a loop
    // turn that runs through a call goes on after it only while this holds.
    uint32_t changes = 0;
    // A called module's body when it is a run of planned assignments from
    // its start up to its return (run_callee), as it stood when `changes`
    // was `found_at`: the statements by number, their instructions with the
    // return's (the countdown must exceed them; none is such a body), and
    // the room all of them need: the operand stack below sp_below, the
    // temporary area temp_bytes past its cursor, the marks below marks_below.
    static constexpr int BODY_MOST = 8;
    struct callee_body {
        uint32_t found_at = UINT32_MAX;  // none found yet
        uint32_t count = UINT32_MAX;
        uint16_t ret = 0;  // the return's offset
        uint8_t length = 0;
        uint32_t sp_below = 0, temp_bytes = 0, marks_below = 0;
        uint16_t statement[BODY_MOST] = {};
    } body;
    image_translations();
    ~image_translations();
};

struct translation_state {
    bool enabled = true;  // --no-translate clears it
    std::unordered_map<uint64_t, std::unique_ptr<image_translations>> images;
    // Which image lies at which code base (a copy in the arena, or a module
    // of the program file's own image).
    struct placement {
        addr base;
        uint32_t length;
        image_translations* image;
    };
    std::vector<placement> placed;
    // The base of the one placement while there is exactly one (what a
    // replayed switch checks), else LONE_NONE, which no copy in the arena
    // (at a multiple of 16) has.
    static constexpr addr LONE_NONE = 1;
    addr lone_base = LONE_NONE;
    // The images placed last (owned by `images`).
    image_translations* recent[2] = {nullptr, nullptr};
    // The last lookup by code base.
    addr last_base = 0;
    image_translations* last_image = nullptr;
    uint64_t statements_run = 0;  // diagnostics for tests
    uint64_t turn_calls = 0;      // calls made inside loop turns (diagnostics)
    // Loop turns waiting for a call they made to return: each holds its
    // program on the host stack, so their nesting is bounded.
    int turns_in_calls = 0;
};

// A new program, directory or arena: every translation and placement goes.
void forget_translations(machine_layer& e);
// Every call site checks its direct road in full at its next call (the
// trace was switched).
void drop_direct_roads(machine_layer& e);
// The image (code_offset, length) now lies at base. `copied`: its bytes were
// written there, so placements of images that overlap it are gone.
void note_image_placed(machine_layer& e, addr base, uint32_t code_offset, uint32_t length, bool copied);

// The registers of the dispatch loop that a translated statement reads and
// advances.
struct run_registers {
    addr base;
    uint16_t off;  // the statement start; on return where the byte code goes on
    uint32_t sp, rsp, cd;
};

// Runs translated statements from r.off for as long as there are ones whose
// guards hold; true when at least one ran (r then holds the registers after
// it). Nothing changes when the first statement falls back.
bool run_translated(machine_layer& e, run_registers& r);

// A slot of image_translations::slot: the statement there has no
// translation.
inline constexpr uint16_t TRANSLATION_REFUSED = 0xFFFF;

// False when the statement at (base, off) is known to have no translation:
// the quick test of every statement start, before run_translated.
inline bool may_translate(const translation_state& t, addr base, uint16_t off) {
    if (base != t.last_base || !t.last_image) return true;
    const std::vector<uint16_t>& slot = t.last_image->slot;
    return off >= slot.size() || slot[off] != TRANSLATION_REFUSED;
}

// Every translated statement finds its variables' records again, from
// their names in its code, the next time it runs (tests reach that road
// this way where a program would need the variable table to change).
void forget_statement_records(machine_layer& e);

// Every placed image still holds the bytes of its code (the rule that
// nothing writes module code after it is loaded).
bool placed_code_intact(machine_layer& e);

}  // namespace revive::machine
