// The whole engine behind the command line; main() only calls it. Tests and
// fuzzers call it in-process too.
#pragma once

namespace revive::run {

int revive_main(int argc, char** argv);

}  // namespace revive::run
