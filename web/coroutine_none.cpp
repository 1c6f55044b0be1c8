// The promise-integration build has no coroutines: emscripten's fibers need
// Asyncify, which that build leaves out (the browser suspends the page's
// run itself). So the embedding interface's revive_run cannot start an
// application there and reports it; the page runs the command line's entry
// instead. The Asyncify build has the real coroutines (src/platform/).
#include <cstddef>

#include "platform/coroutine.h"

namespace revive::platform {

coroutine* coroutine_create(void (*)(void*), void*, size_t) { return nullptr; }
void coroutine_destroy(coroutine*) {}
bool coroutine_resume(coroutine*) { return true; }
void coroutine_yield(coroutine*) {}

}  // namespace revive::platform
