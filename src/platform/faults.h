// Fault injection for tests: a build with REVIVE_FAULT_INJECTION makes the
// N-th memory allocation or the N-th file read of the engine fail, with N
// taken from the environment (REVIVE_FAIL_ALLOC, REVIVE_FAIL_READ). Without
// the option the checks cost nothing.
#pragma once

namespace revive::platform {

enum class fault_kind { alloc, read };

#ifdef REVIVE_FAULT_INJECTION
bool fault_here(fault_kind kind);
inline constexpr bool FAULT_INJECTION = true;
#else
inline bool fault_here(fault_kind) { return false; }
inline constexpr bool FAULT_INJECTION = false;
#endif

}  // namespace revive::platform
