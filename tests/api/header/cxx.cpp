// include/revive.h is valid C++ and gives the functions C linkage.
#include "revive.h"

#include <type_traits>

static_assert(std::is_same_v<decltype(&revive_open), revive* (*)()>);
static_assert(std::is_same_v<decltype(&revive_run), int (*)(revive*, uint64_t)>);
static_assert(std::is_same_v<decltype(&revive_screen_text), size_t (*)(const revive*, char*, size_t)>);
static_assert(REVIVE_ERROR == -1 && REVIVE_TIME_LIMIT == 5);

int revive_header_cxx_check() { return REVIVE_OK; }
