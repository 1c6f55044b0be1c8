// The engine core in-process: companion names, message lookup and expansion,
// the two message forms, sub-runs, the pair record, relative constants and
// the temporary area's limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "machine/code_machine.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/program_file.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "support/engine_fixture.h"

using namespace revive;

namespace {

// Runs f and returns the exit code of the program end it must reach.
template <class F>
int exit_code_of(F f) {
    try {
        f();
    } catch (const run::program_end& end) {
        return end.exit_code;
    }
    return -1;
}

// Screen row r of the headless screen, trailing blanks stripped.
std::string row(engine& e, int r) {
    std::string all = console::screen_text(e);
    size_t start = 0;
    for (int i = 0; i < r; ++i) start = all.find('\n', start) + 1;
    return all.substr(start, all.find('\n', start) - start);
}

}  // namespace

TEST(companions, last_dot_counts_only_when_no_separator_follows) {
    struct {
        const char* program;
        const char* msg;
    } cases[] = {
        {"apps/PROG.EXE", "apps/PROG.MSG"},
        {"apps.v2/PROG", "apps.v2/PROG.MSG"},
        {"C:\\APP\\PROG.EXE", "C:\\APP\\PROG.MSG"},
        {"C:\\APP.V2\\PROG", "C:\\APP.V2\\PROG.MSG"},
        {"a.b/c.d\\PROG", "a.b/c.d\\PROG.MSG"},
        {"PROG.", "PROG.MSG"},
        {"PROG", "PROG.MSG"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run::companion_path(c.program, ".MSG"), c.msg) << c.program;
        std::string ovl = c.msg;
        ovl.replace(ovl.size() - 3, 3, "OVL");
        EXPECT_EQ(run::companion_path(c.program, ".OVL"), ovl) << c.program;
    }
}

// A message file built record by record: record 0, then one record per
// message index entry.
struct message_fixture : revive::test::engine_fixture {
    std::vector<uint8_t> file = std::vector<uint8_t>(80 * 180, 0);
    std::string path;

    void SetUp() override {
        run::engine_init_for_tests(e);
        path = (std::filesystem::temp_directory_path() / ("revive-review-" + std::to_string(getpid()) + ".MSG")).string();
    }
    void TearDown() override {
        run::close_message_file(e);
        std::filesystem::remove(path);
    }
    // The text of the record at index entry i (raw bytes, up to 80).
    void record(int i, const std::string& bytes) {
        std::memcpy(&file[80 * (i + 1)], bytes.data(), std::min<size_t>(bytes.size(), 80));
    }
    void message(int n, const std::string& bytes) { record(run::message_record(n), bytes); }
    void open() {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        ASSERT_TRUE(run::open_message_file(e, path.c_str()));
    }
    std::string read(int n, bool* more = nullptr) {
        char out[81];
        std::memset(out, 'X', sizeof out);
        bool m = run::read_message(e, n, out);
        if (more) *more = m;
        return out;
    }
};

TEST_F(message_fixture, lookup_and_expansion) {
    const std::string a30(30, 'a'), b30(30, 'b'), c30(30, 'c');
    message(2177, "Variable $1 not found");
    message(2269, "$9 never shown");
    message(2270, "ends in a backslash\\");
    message(2065, "stops at $x here");
    message(2073, std::string(50, '.') + "$1");   // 50 + 30 reaches 80: the argument is left out
    message(207, std::string(49, '.') + "$1");    // 49 + 30 = 79: it fits
    message(732, "$1" + std::string(77, '-'));   // the output stops at 79 characters
    message(747, "$1|$2|$3");                     // the third argument was cut to 17
    record(125, "first zero");                    // message 0: the first of its twenty records
    record(126, "second zero");
    open();

    struct {
        int n;
        std::vector<const char*> args;
        std::string text;
    } cases[] = {
        {2177, {"FILE.DAT"}, "Variable FILE.DAT not found"},
        {2269, {"x"}, ""},
        {2270, {}, "ends in a backslash"},
        {2065, {}, "stops at "},
        {2073, {a30.c_str()}, std::string(50, '.')},
        {207, {a30.c_str()}, std::string(49, '.') + a30},
        {732, {a30.c_str()}, a30 + std::string(49, '-')},
        {747, {a30.c_str(), b30.c_str(), c30.c_str()}, a30 + "|" + b30 + "|" + std::string(17, 'c')},
        {0, {}, "first zero"},
        {12345, {}, ""},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.args.size(); ++i) run::set_message_arg(e, int(i), c.args[i]);
        bool more = true;
        EXPECT_EQ(read(c.n, &more), c.text) << c.n;
        EXPECT_FALSE(more) << c.n;
    }
}

TEST_F(message_fixture, continuation_line_is_shown_raw_after_a_bell) {
    std::string first = "First $1 line";
    first.resize(80, '\0');
    first[79] = '\\';
    message(2179, first);
    record(run::message_record(2179) + 1, "second $1 line, raw");
    open();
    run::set_message_arg(e, 0, "ARG");
    bool more = false;
    EXPECT_EQ(read(2179, &more), "First ARG line");
    EXPECT_TRUE(more);

    e.current.bell_on = 1;
    const uint32_t bells = console::bell_count(e);
    console::report_error(e, 2179);
    EXPECT_EQ(console::bell_count(e), bells + 1);
    EXPECT_EQ(row(e, 0), "First ARG line");
    EXPECT_EQ(row(e, 1), "second $1 line, raw");
    EXPECT_EQ(e.screen.cursor_row, 2);

    // A number without a record: an empty line, and the bell still rings.
    console::report_error(e, 12345);
    EXPECT_EQ(console::bell_count(e), bells + 2);
    EXPECT_EQ(row(e, 2), "");
    EXPECT_EQ(e.screen.cursor_row, 3);
    e.current.bell_on = 0;
    console::report_error(e, 12345);
    EXPECT_EQ(console::bell_count(e), bells + 2);
}

struct messages : revive::test::engine_fixture {};

TEST_F(messages, forms_without_a_message_file) {
    run::engine_init_for_tests(e);
    run::close_message_file(e);
    console::report_error(e, 2179);
    console::report_error(e, -31);
    EXPECT_EQ(row(e, 0), "Error : (2179)");
    EXPECT_EQ(row(e, 1), "Error : (-31)");
    // A fatal error while messages are off still shows, and ends with 1.
    e.current.error_messages_on = 0;
    e.current.messages_on = 0;
    EXPECT_EQ(exit_code_of([&] { run::fatal_error(e, 3); }), 1);
    EXPECT_EQ(row(e, 2), "FATAL ERROR : (30003)");
}

// Code placed in a fresh 64 KiB-aligned region.
struct code_fixture : revive::test::engine_fixture {
    machine::addr base = 0;
    void SetUp() override {
        run::engine_init_for_tests(e);
        base = machine::memory_carve(e, 0x10000, 16);
        ASSERT_NE(base, 0u);
    }
    void put(uint16_t off, std::initializer_list<int> bytes) {
        for (int b : bytes) *machine::at(e, base + off++) = uint8_t(b);
    }
};

TEST_F(code_fixture, sub_run_leaves_ip_temp_and_depth_as_it_found_them) {
    // Blocks that allocate and then abandon themselves: directly (00), from
    // a nested sub-run whose abort is passed on by F3, and after nesting
    // three levels deep through 4F.
    put(0x10, {0xD5, 1, 0xD5, 2, 0x00, 0xC1});
    put(0x20, {0xD5, 1, 0xBD, 4, 0, 0xD5, 9, 0x00, 0xC1, 0xF3, 0xC1});
    put(0x40, {0xD5, 1, 0xBD, 7, 0, 0xD5, 2, 0xBD, 1, 0, 0x00, 0x4F, 0x4F});
    for (uint16_t start : {0x10, 0x20, 0x40}) {
        values::make_integer(e, 5);  // the caller's own temporary stays
        const values::temp_position before = values::temp_now(e);
        e.m.ip = {base, 0x1234};
        e.m.expected_type[0] = 3;
        EXPECT_EQ(machine::sub_run(e, {base, start}), machine::RUN_ABORTED) << start;
        EXPECT_EQ(e.m.ip.base, base);
        EXPECT_EQ(e.m.ip.offset, 0x1234);
        EXPECT_EQ(e.m.call_depth, 0);
        EXPECT_EQ(e.m.sub_run_depth, 0);
        EXPECT_EQ(e.temp.cursor, before.cursor) << start;
        EXPECT_EQ(e.temp.mark_count, before.mark_count) << start;
        EXPECT_EQ(e.m.expected_type[0], 3);
        EXPECT_EQ(e.errors.error_code, 2179);
        e.errors.error_code = 0;
    }
}

TEST_F(code_fixture, pair_record_releases_its_operands) {
    // Two fresh INTEGERs end the block through A7: both are released (top
    // first), and the pair record holds the deeper one first.
    values::temp_reset(e);
    const values::temp_position before = values::temp_now(e);
    put(0, {0xD5, 7, 0xD5, 9, 0xA7});
    const uint32_t r = machine::run_code(e, {base, 0});
    EXPECT_EQ(e.temp.cursor, before.cursor);
    EXPECT_EQ(e.temp.mark_count, before.mark_count);
    ASSERT_EQ(r, e.constants.pair_record);
    EXPECT_EQ(machine::rd32(e, machine::rd32(e, r)), 7u);
    EXPECT_EQ(machine::rd32(e, machine::rd32(e, r + 4)), 9u);
    // A constant below a temporary: only the temporary goes.
    put(0x40, {0xD3, 0xD5, 3, 0xA7});
    machine::run_code(e, {base, 0x40});
    EXPECT_EQ(e.temp.cursor, before.cursor);
    EXPECT_EQ(machine::rd32(e, r), e.constants.int_zero);
}

TEST_F(code_fixture, relative_constants_follow_the_run_start) {
    // The same block run at 0x101 and at 0x301: 64 0x0006 addresses the
    // constant six bytes after the block start; 65 0x0006 always offset 6.
    for (uint16_t start : {0x101, 0x301}) {
        put(start, {0x64, 6, 0, 0xC1, 0, 0});
        EXPECT_EQ(machine::run_code(e, {base, start}), base + start + 6u) << start;
    }
    put(0x500, {0x65, 6, 0, 0xC1});
    EXPECT_EQ(machine::run_code(e, {base, 0x500}), base + 6u);
}

struct temp_area : revive::test::engine_fixture {};

TEST_F(temp_area, limits_of_marks_and_room) {
    // 127 live allocations succeed, the 128th is fatal error 2.
    run::engine_init_for_tests(e);
    for (int i = 0; i < 127; ++i) values::make_integer(e, i);
    EXPECT_EQ(e.temp.mark_count, 127);
    EXPECT_EQ(exit_code_of([&] { values::make_integer(e, 0); }), 1);
    EXPECT_EQ(e.temp.mark_count, 127);

    // An allocation ending exactly at the end of the area is refused; one
    // byte less fits. A 6-byte INTEGER needs room for 7.
    for (uint32_t room : {6u, 7u}) {
        run::engine_init_for_tests(e);
        e.temp.cursor = e.temp.end - room;
        const int code = exit_code_of([&] { values::make_integer(e, 1); });
        EXPECT_EQ(code, room == 6 ? 1 : -1) << room;
    }
    // make_text asks for two bytes more than the text occupies.
    run::engine_init_for_tests(e);
    e.temp.cursor = e.temp.end - 8;  // "ab" occupies 6, asks 8
    EXPECT_EQ(exit_code_of([&] { values::make_text(e, "ab", 2); }), 1);
    e.temp.cursor = e.temp.end - 9;
    EXPECT_EQ(exit_code_of([&] { values::make_text(e, "ab", 2); }), -1);
}
