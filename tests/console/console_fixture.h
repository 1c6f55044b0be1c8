// Shared set-up for the console tests: a fresh engine with a blank headless
// screen, helpers to push operands, run a key script and read screen rows.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "machine/code_machine.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "support/engine_fixture.h"

namespace console_test {

using namespace revive;

struct console_fixture : revive::test::engine_fixture {
    console::screen_state& s = e.screen;
    void SetUp() override {
        console::open_headless(e);
        run::engine_init_for_tests(e);
        e.errors.error_code = e.errors.last_error = 0;
    }
    void keys(const std::string& script) { ASSERT_TRUE(console::set_key_script(e, script)) << script; }

    void push(values::vref v) { e.m.stack[e.m.sp++] = v; }
    void clear_stack() {
        e.m.sp = e.m.run_base_sp;
        values::temp_reset(e);
    }
    values::vref integer(int32_t i) { return values::make_integer(e, i); }
    values::vref text(const char* t) { return values::make_text(e, t, uint16_t(std::strlen(t))); }

    // Row r of the text dump (without its line feed).
    std::string row(int r) {
        const std::string dump = console::screen_text(e);
        size_t start = 0;
        for (int i = 0; i < r; ++i) start = dump.find('\n', start) + 1;
        return dump.substr(start, dump.find('\n', start) - start);
    }
    uint16_t cell(int r, int c) const { return s.cells[r * console::COLS + c]; }
    void cursor_is(int row, int col) const {
        EXPECT_EQ(s.cursor_row, row);
        EXPECT_EQ(s.cursor_col, col);
    }
    void hardware_cursor_is(int row, int col) const {
        EXPECT_EQ(s.hw_row, row);
        EXPECT_EQ(s.hw_col, col);
    }
    // Runs f and returns the exit code of the program end it raised, or -1.
    template <class F>
    int end_code(F f) {
        try {
            f();
        } catch (const run::program_end& end) {
            return end.exit_code;
        }
        return -1;
    }
};

}  // namespace console_test
