// Shared set-up for the console tests: a fresh engine with a blank headless
// screen, helpers to push operands, run a key script and read screen rows.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "machine/code_machine.h"
#include "run/engine.h"
#include "run/errors.h"
#include "settings/settings.h"
#include "values/temp_area.h"
#include "values/value.h"

namespace console_test {

using namespace revive;

struct console_fixture : ::testing::Test {
    console::screen_state& s = console::screen;
    void SetUp() override {
        run::engine_init_for_tests();
        run::error_code = run::last_error = 0;
    }
    void keys(const std::string& script) { ASSERT_TRUE(console::set_key_script(script)) << script; }

    static void push(values::vref v) { machine::m.stack[machine::m.sp++] = v; }
    static void clear_stack() {
        machine::m.sp = machine::m.run_base_sp;
        values::temp_reset();
    }
    static values::vref integer(int32_t i) { return values::make_integer(i); }
    static values::vref text(const char* t) { return values::make_text(t, uint16_t(std::strlen(t))); }

    // Row r of the text dump (without its line feed).
    static std::string row(int r) {
        const std::string dump = console::screen_text();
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
    static int end_code(F f) {
        try {
            f();
        } catch (const run::program_end& e) {
            return e.exit_code;
        }
        return -1;
    }
};

}  // namespace console_test
