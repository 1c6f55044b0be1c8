// The code machine: registers, runs, sub-runs, call frames and the module
// arena. The dispatch loop itself is machine/dispatch.cpp; module calls and
// the arena are machine/modules.cpp.
#pragma once
#include <cstdint>
#include <cstdio>

#include "machine/memory.h"
#include "platform/clock.h"
#include "run/errors.h"
#include "values/temp_area.h"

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
    // Instruction counting: a countdown per tick period, so that the loop
    // pays one decrement per instruction for step limits, time limits and
    // the keyboard poll of a real terminal.
    uint64_t steps = 0;      // dispatches before the current tick period
    uint32_t countdown = 1;  // dispatches left in the current period
    uint32_t tick_len = 1;   // length of the current period
    uint64_t max_steps = 0;  // 0: no limit
    int64_t deadline_ns = 0;  // end of the time limit on the monotonic clock (0: none)
};
inline machine_state m;

// Work whose cost grows with its operands (pattern matches, searches, key
// waits) calls this now and then, so that no single instruction outlasts
// the time limit.
inline void check_deadline() {
    if (m.deadline_ns && platform::monotonic_ns() >= m.deadline_ns) run::time_limit_reached();
}

inline constexpr uint32_t TICK_STEPS = 1u << 14;
// Called at the end of every tick period (time limit, terminal upkeep).
inline void (*tick_hook)() = nullptr;

void fatal_nesting();  // fatal error 3

// Opens call level call_depth + 1 for a module call or a sub-run: the frame
// keeps the caller's ip and temporary-area position, and that position
// becomes the level's own. Fatal error 3 before anything is written when the
// 24th level would open.
inline call_frame& open_level(int16_t kind, uint8_t expected) {
    if (m.call_depth + 1 > MAX_CALL_DEPTH) fatal_nesting();
    ++m.call_depth;
    call_frame& f = m.frames[m.call_depth];
    f.return_address = m.ip;
    f.temp_pos = values::temp_now();
    f.frame_kind = kind;
    m.expected_type[m.call_depth] = expected;
    values::temp.saved = f.temp_pos;
    return f;
}

inline uint8_t& expected_type() { return m.expected_type[m.call_depth]; }

// The operands of the current run, for statement instructions of other
// subsystems that take a selector-dependent number of entries. top(0) is the
// top entry; an entry below the run's base is fatal error 2.
struct operand_view {
    uint32_t depth() const { return m.sp - m.run_base_sp; }
    uint32_t top(uint32_t k) const;
};

// Tracing (machine/trace.cpp): one line per instruction and per module call
// and return, written to trace_file.
inline bool trace_instructions = false;
inline bool trace_calls = false;
inline std::FILE* trace_file = nullptr;
void trace_instruction(code_addr at);
void trace_call(const char* file, const char* member, int arguments);
void trace_return();

uint32_t run_code(code_addr start);
uint32_t sub_run(code_addr start);
// Sub-run on a block whose flat address a lies in the current code base.
uint32_t sub_run_block(addr block);

void machine_reset();  // initial register state (tests and start-up)
void statement_end();

}  // namespace revive::machine
