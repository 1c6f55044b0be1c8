/*
 * Counts allocation and read checks separately and reports the one whose number the environment
 * names; an unset variable gives 0, which counts starting at 1 do not match.
 */
#include "platform/faults.h"

#ifdef REVIVE_FAULT_INJECTION
#include <cstdlib>

namespace revive::platform {

namespace {

long limit(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : 0;
}

}  // namespace

bool fault_here(fault_kind kind) {
    static long allocs = 0, reads = 0;
    static const long fail_alloc = limit("REVIVE_FAIL_ALLOC"), fail_read = limit("REVIVE_FAIL_READ");
    if (kind == fault_kind::alloc) return ++allocs == fail_alloc;
    return ++reads == fail_read;
}

}  // namespace revive::platform
#endif
