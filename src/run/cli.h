// The whole engine behind the command line; main() only calls it. Tests and
// fuzzers call it in-process too.
#pragma once
#include "core/layers.h"

namespace revive::run {

int revive_main(int argc, char** argv);
// The same on an engine the caller made (fresh), which it may look at after
// the run (tests, fuzzers).
int revive_main_on(engine& e, int argc, char** argv);

}  // namespace revive::run
