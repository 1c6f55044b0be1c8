// Pausing a run on its engine's coroutine. Kept apart from the coroutine's
// implementation so that a build with another implementation of the
// switch (the browser's promise-integration flavour) still links.
#include "platform/coroutine.h"
#include "platform/ends.h"
#include "platform/host.h"

namespace revive::platform {

void pause_run(host& e, pause_reason why) {
    e.slice.paused = why;
    coroutine_yield(e.slice.co);
    // Closed while paused: the run ends, unwinding its own stack.
    if (e.slice.cancel) throw program_end{1};
}

}  // namespace revive::platform
