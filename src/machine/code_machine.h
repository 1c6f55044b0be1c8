// The code machine: runs, sub-runs, call levels and traces over the
// registers of core/registers.h. The dispatch loop itself is
// machine/dispatch.cpp; module calls and the arena are machine/modules.cpp.
#pragma once
#include <cassert>
#include <cstdint>
#include <cstdio>

#include "core/registers.h"
#include "values/temp_area.h"
#include "core/layers.h"

namespace revive::machine {


void fatal_nesting(machine_layer& e);  // fatal error 3

// Opens call level call_depth + 1 for a module call or a sub-run, for a
// caller that knows a level is to spare: the frame keeps the caller's ip and
// temporary-area position, and that position becomes the level's own.
template <class E>
inline call_frame& enter_level(E& e, int16_t kind, uint8_t expected) {
    assert(e.m.call_depth + 1 <= MAX_CALL_DEPTH);
    // Read once: the frame's stores could alias the registers.
    const int16_t depth = int16_t(e.m.call_depth + 1);
    const code_addr ip = e.m.ip;
    const values::temp_position here = values::temp_now(e);
    e.m.call_depth = depth;
    call_frame& f = e.m.frames[depth];
    f.return_address = ip;
    f.temp_pos = here;
    f.frame_kind = kind;
    e.m.expected_type[depth] = expected;
    e.temp.saved = here;
    return f;
}
// enter_level, or fatal error 3 before anything is written when the 24th
// level would open.
template <class E>
inline call_frame& open_level(E& e, int16_t kind, uint8_t expected) {
    if (e.m.call_depth + 1 > MAX_CALL_DEPTH) fatal_nesting(e);
    return enter_level(e, kind, expected);
}

// Tracing (machine/trace.cpp): one line per instruction and per module call
// and return, written to trace_file. Switched through set_tracing only.
struct trace_state {
    bool instructions = false;
    bool calls = false;
    std::FILE* file = nullptr;
};
// Sets the trace file and what it shows. Translated call sites that make
// their calls untraced (their direct roads) check the trace again.
void set_tracing(machine_layer& e, std::FILE* file, bool calls, bool instructions);
void trace_instruction(machine_layer& e, code_addr at);
void trace_call(machine_layer& e, const char* file, const char* member, int arguments);
void trace_return(machine_layer& e);

// Where a run goes on when its first statements ran outside the dispatch
// loop (run_module): the offset the run started at (relative constants
// count from it), its stack base, the live stack pointer and countdown.
struct run_resume {
    uint16_t run_start;
    uint32_t rsp, sp, cd;
};
// Runs code from start; with `resume`, goes on at start (a statement start
// whose translation was just tried) with the registers it gives.
uint32_t run_code(machine_layer& e, code_addr start, const run_resume* resume = nullptr);
// Runs a module's code from its start as run_code does: translated
// statements first, and a return reached straight from them, without
// entering the dispatch loop.
uint32_t run_module(machine_layer& e, code_addr start);
struct run_registers;  // machine/translate.h
// The end of run_module once statements of the run ran translated up to
// r.off: its return, or the dispatch loop from there (run_start: where the
// run began).
uint32_t end_module_run(machine_layer& e, uint16_t run_start, const run_registers& r);
// run_module from r on, after its first statements ran translated
// elsewhere: more translated statements, then end_module_run.
uint32_t run_module_rest(machine_layer& e, uint16_t run_start, run_registers r);
uint32_t sub_run(machine_layer& e, code_addr start);
// Sub-run on a block whose flat address a lies in the current code base.
uint32_t sub_run_block(machine_layer& e, addr block);

void machine_reset(machine_layer& e);  // initial register state (tests and start-up)
void statement_end(machine_layer& e);
// The checkpoint for a caller that has saved the registers: with no error
// to report, no break and no key that may wait, all statement_end does is
// clear the last error, done inline.
template <class E>
inline void statement_end_quick(E& e) {
    if (e.errors.error_code == 0 && !e.m.break_requested && !e.con.input_may_wait && !e.con.break_pending)
        e.errors.last_error = 0;
    else
        statement_end(e);
}

}  // namespace revive::machine
