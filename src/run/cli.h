// The command line, main()'s whole work: a client of the embedding
// interface.
#pragma once

namespace revive::run {

int revive_main(int argc, char** argv);

}  // namespace revive::run
