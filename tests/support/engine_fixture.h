// A fresh engine for every test: constructed and set up with the reference
// sizes before the test body, destroyed after it. Tests reach it as `e`.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "run/engine.h"

namespace revive::test {

struct engine_fixture : ::testing::Test {
    std::unique_ptr<revive::engine> owned = std::make_unique<revive::engine>();
    revive::engine& e = *owned;
    engine_fixture() { revive::run::engine_init_for_tests(e); }
};

}  // namespace revive::test
