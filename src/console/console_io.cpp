// Opening and closing the console of a run, the final screen and the
// transcript.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/internal.h"
#include "machine/code_machine.h"
#include "platform/dump.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen_device.h"

namespace revive::console {

namespace {

console_options opened;
platform::dump_format format = platform::dump_format::text;

void blank_screen() {
    const int16_t last_row = ROWS - 1, last_col = COLS - 1;
    screen.cursor_row = screen.cursor_col = 0;
    screen.hw_row = screen.hw_col = 0;
    screen.text_attr = 7;
    screen.background_colour = 0;
    screen.video_segment = 0xB800;
    screen.last_row = last_row;
    screen.last_col = last_col;
    screen.snow_safe = 0;
    for (uint16_t& cell : screen.cells) cell = 0x0720;
}

platform::screen_view view_of_screen() { return {screen.cells, &screen.hw_row, &screen.hw_col}; }

void tick_upkeep() { platform::device_upkeep(); }

void close_at_exit() { close_console(); }

bool write_all(std::FILE* f, const std::string& data) {
    return std::fwrite(data.data(), 1, data.size(), f) == data.size();
}

}  // namespace

bool open_console(const console_options& options, std::string& error) {
    close_console();
    blank_screen();
    break_pending = 0;
    reset_key_state();
    platform::break_flag = &break_pending;
    platform::keys_flag = &input_may_wait;
    platform::keyboard_reset();
    platform::device_reset(view_of_screen());
    opened = options;
    format = platform::dump_format::text;
    if (!options.screen_format.empty() && !platform::parse_dump_format(options.screen_format, format)) {
        error = "unknown screen format " + options.screen_format + " (text, ansi, html or png)";
        return false;
    }
    static bool registered = false;
    if (!registered && (!options.headless || !options.record_keys.empty())) {
        std::atexit(close_at_exit);
        registered = true;
    }
    if (!options.record_keys.empty() && !platform::keyboard_record(options.record_keys, error)) return false;
    if (options.have_keys && !platform::keyboard_set_script(options.keys, error)) return false;
    if (!options.transcript.empty() && !platform::device_open_transcript(options.transcript, error)) return false;
    if (!options.headless) {
        if (!platform::device_open_terminal(view_of_screen(), options.esc_delay_ms, error)) return false;
        platform::keyboard_use_terminal(true);
        if (!machine::tick_hook) machine::tick_hook = tick_upkeep;
    }
    return true;
}

void close_console() {
    if (machine::tick_hook == tick_upkeep) machine::tick_hook = nullptr;
    platform::keyboard_use_terminal(false);
    platform::keyboard_record_end();
    platform::device_close(true);
}

bool write_final_screen() {
    bool ok = true;
    auto failure = [&ok](const std::string& what, const std::string& reason) {
        std::fprintf(stderr, "revive: cannot write %s: %s\n", what.c_str(), reason.c_str());
        ok = false;
    };
    std::string target;
    if (opened.have_screen) target = opened.screen_file;
    else if (opened.headless) target = "-";
    if (!target.empty()) {
        std::string picture, error;
        if (!platform::dump_screen(screen.cells, format, picture, error)) {
            failure("the screen", error);
        } else if (target == "-") {
            write_all(stdout, picture);
            if (!platform::flush_output(stdout, error)) failure("the screen to standard output", error);
        } else if (std::FILE* f = platform::open_output(target, error)) {
            write_all(f, picture);
            if (!platform::close_output(f, error)) failure("the screen to " + target, error);
        } else {
            failure("the screen to " + target, error);
        }
    }
    std::string error;
    if (!platform::device_finish_transcript(error)) failure("the transcript " + opened.transcript, error);
    if (!platform::keyboard_record_failure(error)) failure("the key recording " + opened.record_keys, error);
    return ok;
}

std::string screen_text() { return platform::dump_text(screen.cells); }

void reset_for_tests() {
    std::string error;
    console_options options;
    options.headless = true;
    open_console(options, error);
}

bool set_key_script(const std::string& script) {
    std::string error;
    return platform::keyboard_set_script(script, error);
}

uint32_t bell_count() { return platform::device.bells; }

}  // namespace revive::console
