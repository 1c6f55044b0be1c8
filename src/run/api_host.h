// What a host inside the project (the command line, the fuzzing harnesses,
// tests) does with an engine of the embedding interface beyond
// include/revive.h. The console, trace and translation of the run are set
// up on the engine itself (run::handle_engine, run/revive_api.h) before the
// first revive_run.
#pragma once
#include <cstdint>

#include "core/layers.h"
#include "run/revive_api.h"

namespace revive::run {

// The host queues no keys once the run has begun (the command line queues
// its whole key script before it): a key read that finds the queue dry
// waits at the terminal when the console has one, and otherwise ends the
// run with exit code 3 and the complaint "revive: key script exhausted",
// instead of pausing it. A run without a budget then cannot pause and runs
// on the caller's stack, without a coroutine of its own.
void no_more_keys(revive_handle* r);

// The time limit of the timeout option counts from now (reading the key
// script and the program file are part of the run) rather than from the
// first revive_run. Returns its end on the monotonic clock (0: no limit).
int64_t start_time_limit(revive_handle* r);

// revive's own complaint about how the run ended, for standard error (the
// step or time limit, the exhausted key script, the end from the keyboard):
// nullptr when none.
const char* end_complaint(const revive_handle* r);

}  // namespace revive::run
