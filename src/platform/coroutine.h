// Coroutines: a function that runs on a stack of its own and can hand
// control back to whoever resumed it, to be continued later exactly where it
// stopped. An engine runs its application on one, so that a key read with no
// key queued, or a used-up step budget, returns to the host and the next
// call goes on from there. Natively ucontext (with the sanitizers told about
// every switch); in the Asyncify WebAssembly build emscripten's fibers; in
// the promise-integration build WebAssembly stacks the browser suspends
// (web/web_library.js), so that there a caller of coroutine_resume must be
// entered through WebAssembly.promising.
//
// No C++ exception may cross a switch: the entry function catches whatever
// its work throws.
#pragma once
#include <cstddef>
#include <cstdint>

namespace revive::platform {

struct coroutine;

// A coroutine that will run entry(arg) on a stack of stack_bytes; nullptr
// when the memory cannot be had. It starts at the first resume.
coroutine* coroutine_create(void (*entry)(void*), void* arg, size_t stack_bytes);
// Frees the stack. A coroutine that has not finished is abandoned where it
// stopped (nothing on its stack is unwound).
void coroutine_destroy(coroutine* co);
// Runs the coroutine until it yields or its entry returns; true once it has
// returned (resuming a finished coroutine does nothing).
bool coroutine_resume(coroutine* co);
// From inside the coroutine: back to the resume that ran it.
void coroutine_yield(coroutine* co);

struct host;

enum class pause_reason { none, waiting, budget };

// A host running an engine in slices: the coroutine its application runs
// on, the step budget of the current slice, and why the run last paused.
struct slice_state {
    coroutine* co = nullptr;  // the application's coroutine (nullptr: none)
    // Keys come from the host's queue: a key read that finds it dry pauses
    // the run instead of ending it.
    bool fed_by_host = false;
    // The slice ends before instruction budget_end + 1 (0: no budget).
    uint64_t budget_end = 0;
    pause_reason paused = pause_reason::none;
    bool cancel = false;  // the host closes the engine: a pause ends the run
};

// Back to the host; returns when it resumes the run (a run closed meanwhile
// ends with program_end). Only on the application's coroutine.
void pause_run(host& e, pause_reason why);

}  // namespace revive::platform
