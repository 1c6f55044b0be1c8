// The command line, main()'s whole work: a client of the embedding
// interface. The browser build calls it too.
#pragma once

namespace revive::run {

int revive_main(int argc, char** argv);

}  // namespace revive::run
