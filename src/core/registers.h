// The registers of the code machine: instruction pointer, call levels and
// their frames, the operand stack shared by all runs and the instruction
// counting. Instructions of every subsystem read their operands here; the
// machine layer runs the code (machine/code_machine.h).
#pragma once
#include <cstdint>

#include "core/errors.h"
#include "core/layers.h"
#include "core/memory.h"
#include "platform/clock.h"

namespace revive::values {

// A position of the temporary area (values/temp_area.h), kept by every call
// level.
struct temp_position {
    machine::addr cursor;
    uint16_t mark_count;
};

}  // namespace revive::values

namespace revive::machine {

inline constexpr int MAX_CALL_DEPTH = 23;
inline constexpr int MAX_PARAMS = 9;
inline constexpr int MODULE_NAME_MAX = 14;
inline constexpr int OPERAND_STACK_SIZE = 8192;

// Run results.
inline constexpr uint32_t RUN_ABORTED = 0;
inline constexpr uint32_t RUN_FALSE = 1;
inline constexpr uint32_t RUN_TRUE = 2;
// What 0xBF/0xE8 hand back: none of the three above, and no value.
inline constexpr uint32_t RUN_NO_RESULT = 3;

// (code base, 16-bit offset); the base is a machine address.
struct code_addr {
    addr base;
    uint16_t offset;
};

enum frame_kind_t : int16_t { FRAME_INLINE = -1, FRAME_RESIDENT = 0, FRAME_EVICTED = 1 };

struct call_frame {
    code_addr return_address{};
    values::temp_position temp_pos{};
    uint16_t code_length = 0;
    uint32_t code_offset = 0;
    int16_t frame_kind = FRAME_RESIDENT;
};

// No bound known for the code base (code handed straight to the machine).
inline constexpr uint32_t CODE_LIMIT_NONE = 0x10000;

struct machine_state {
    code_addr ip{};
    int16_t call_depth = 0;
    int16_t module_level = 0;
    bool break_requested = false;
    call_frame frames[MAX_CALL_DEPTH + 1];
    char level_module[MAX_CALL_DEPTH + 1][16];  // module each level runs (traces)
    uint8_t expected_type[MAX_CALL_DEPTH + 1];
    // Operand stack shared by all runs; each run owns the entries from its
    // base upwards.
    uint32_t stack[OPERAND_STACK_SIZE];
    uint32_t sp = 0;        // next free entry
    uint32_t run_base_sp = 0;  // first entry of the current run
    int sub_run_depth = 0;  // active sub-runs (recovery points)
    // Bytes of the code base that a run entered now owns: the module's code
    // length, or the expression buffer. Constants and blocks must lie inside
    // them; what lies behind depends on what else the arena holds. Whoever
    // starts code at a new base sets it (code_limit_scope), sub-runs of
    // blocks keep it.
    uint32_t code_limit = CODE_LIMIT_NONE;
    // Instruction counting: a countdown per tick period, so that the loop
    // pays one decrement per instruction for step limits, time limits and
    // the keyboard poll of a real terminal.
    uint64_t steps = 0;      // dispatches before the current tick period
    uint32_t countdown = 1;  // dispatches left in the current period
    uint32_t tick_len = 1;   // length of the current period
    uint64_t max_steps = 0;  // 0: no limit
    int64_t deadline_ns = 0;  // end of the time limit on the monotonic clock (0: none)
    // Counts the starts of the machine's general roads (the dispatch loop,
    // the statement loop, a general checkpoint, call or return) and the
    // records the variable table creates or deletes. A loop turn that finds
    // it unchanged across a call knows the call went its direct road all
    // through, which changes no variable's record, type or level and writes
    // no null but into parameters (machine/translate.cpp, turn_goes_on).
    // Code that can change more without passing one of those roads bumps it.
    uint64_t general_runs = 0;
};

// Work whose cost grows with its operands (pattern matches, searches, key
// waits) calls this now and then, so that no single instruction outlasts
// the time limit.
template <class E>
inline void check_deadline(E& e) {
    if (e.m.deadline_ns && platform::monotonic_ns() >= e.m.deadline_ns) run::time_limit_reached();
}

inline constexpr uint32_t TICK_STEPS = 1u << 14;
// Called at the end of every tick period (time limit, terminal upkeep).
using tick_fn = void (*)(core_layer& e);

// Sets the code limit for code started at another base, and gives the
// caller's back however the run ends.
template <class E>
struct code_limit_scope {
    E& e;
    const uint32_t saved;
    code_limit_scope(E& engine, uint32_t limit) : e(engine), saved(engine.m.code_limit) { e.m.code_limit = limit; }
    ~code_limit_scope() { e.m.code_limit = saved; }
    code_limit_scope(const code_limit_scope&) = delete;
    code_limit_scope& operator=(const code_limit_scope&) = delete;
};

template <class E>
inline uint8_t& expected_type(E& e) {
    return e.m.expected_type[e.m.call_depth];
}

// The operands of the current run, for statement instructions of other
// subsystems that take a selector-dependent number of entries. top(0) is the
// top entry; an entry below the run's base is fatal error 2.
struct operand_view {
    core_layer& e;
    uint32_t depth() const;
    uint32_t top(uint32_t k) const;
};

}  // namespace revive::machine
