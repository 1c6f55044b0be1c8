// Opening and closing the console of a run, the final screen and the
// transcript.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/internal.h"
#include "core/registers.h"
#include "platform/dump.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen_device.h"
#include "platform/terminal.h"
#include "console/layer.h"

namespace revive::console {

namespace {


// Puts the model back to an empty 25 by 80 page, so a console opened again shows nothing of the
// run before.
void blank_screen(console_layer& e) {
    const int16_t last_row = ROWS - 1, last_col = COLS - 1;
    e.screen.cursor_row = e.screen.cursor_col = 0;
    e.screen.hw_row = e.screen.hw_col = 0;
    e.screen.text_attr = 7;
    e.screen.background_colour = 0;
    e.screen.video_segment = 0xB800;
    e.screen.last_row = last_row;
    e.screen.last_col = last_col;
    e.screen.snow_safe = 0;
    // 0x0720 is a blank (0x20) in the low byte under attribute 7 in the high byte, the same
    // attribute text_attr starts with.
    for (uint16_t& cell : e.screen.cells) cell = 0x0720;
}

// The cursor fields go by address, so the view is tied to this engine's screen state and must not
// outlive it.
platform::screen_view view_of_screen(console_layer& e) { return {e.screen.cells, &e.screen.hw_row, &e.screen.hw_col}; }

// Its address also serves as a mark: close_console compares tick_hook with it to tell the
// console's own hook from another one.
void tick_upkeep(core_layer& e) { platform::device_upkeep(e); }


bool write_all(std::FILE* f, const std::string& data) {
    return std::fwrite(data.data(), 1, data.size(), f) == data.size();
}

}  // namespace

// The script is queued between the two steps: after the keyboard reset, and before a terminal is
// attached. The first failing step ends the sequence with its reason in error; what earlier steps
// opened stays open until close_console, which the next open runs first.
bool open_console(console_layer& e, const console_options& options, std::string& error) {
    if (!open_console_keyboard(e, options, error)) return false;
    if (options.have_keys && !platform::keyboard_set_script(e, options.keys, error)) return false;
    return open_console_devices(e, options, error);
}

bool open_console_keyboard(console_layer& e, const console_options& options, std::string& error) {
    // Ends the terminal, key recording and transcript of an earlier opening before the state they
    // use is reset.
    close_console(e);
    blank_screen(e);
    e.con.break_pending = 0;
    reset_key_state(e);
    // The keyboard layer gets pointers to the two flags that key_waiting and interrupt_check test
    // inline, so those checks need no call while both are clear.
    e.kbd.break_flag = &e.con.break_pending;
    e.kbd.keys_flag = &e.con.input_may_wait;
    platform::keyboard_reset(e);
    platform::device_reset(e, view_of_screen(e));
    // Kept because write_final_screen needs the screen target and the file names for its messages
    // at the end of the run.
    e.con.opened = options;
    e.con.format = platform::dump_format::text;
    // An empty format name keeps the text default set just above; an unknown one fails the
    // opening.
    if (!options.screen_format.empty() && !platform::parse_dump_format(options.screen_format, e.con.format)) {
        error = "unknown screen format " + options.screen_format + " (text, ansi, html or png)";
        return false;
    }
    return options.record_keys.empty() || platform::keyboard_record(e, options.record_keys, error);
}

bool open_console_devices(console_layer& e, const console_options& options, std::string& error) {
    if (!options.transcript.empty() && !platform::device_open_transcript(e, options.transcript, error)) return false;
    if (!options.headless) {
        // The keyboard is switched to the terminal after the device has opened it; a failed
        // opening leaves the keyboard as it was.
        if (!platform::device_open_terminal(e, view_of_screen(e), options.esc_delay_ms, error)) return false;
        platform::keyboard_use_terminal(e, true);
        // A hook that is already installed is kept, and upkeep is then not hooked in here.
        if (!e.tick_hook) e.tick_hook = tick_upkeep;
    }
    return true;
}

void close_console(console_layer& e) {
    // Removes the console's own hook and leaves a foreign one alone.
    if (e.tick_hook == tick_upkeep) e.tick_hook = nullptr;
    platform::keyboard_use_terminal(e, false);
    platform::keyboard_record_end(e);
    platform::device_close(e, true);
}

bool write_final_screen(console_layer& e) {
    bool ok = true;
    // Reports and remembers a failure without returning, so a screen that cannot be written does
    // not keep the transcript and the key recording from being finished.
    auto failure = [&ok](const std::string& what, const std::string& reason) {
        std::fprintf(stderr, "revive: cannot write %s: %s\n", what.c_str(), reason.c_str());
        ok = false;
    };
    std::string target;
    // An explicit target wins, and a headless run falls back to standard output. A terminal run
    // without a target leaves the string empty, and no dump is made.
    if (e.con.opened.have_screen) target = e.con.opened.screen_file;
    else if (e.con.opened.headless) target = "-";
    if (!target.empty()) {
        std::string picture, error;
        if (!platform::dump_screen(e.screen.cells, e.con.format, picture, error)) {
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
    if (!platform::device_finish_transcript(e, error)) failure("the transcript " + e.con.opened.transcript, error);
    // Despite its name the call yields true when there is nothing to report; false brings the
    // message.
    if (!platform::keyboard_record_failure(e, error)) failure("the key recording " + e.con.opened.record_keys, error);
    return ok;
}

std::string screen_text(console_layer& e) { return platform::dump_text(e.screen.cells); }

void open_headless(console_layer& e) {
    std::string error;
    console_options options;
    options.headless = true;
    // The result can be ignored: the default options name no script, format, transcript, recording
    // or terminal, so none of the steps that can fail is reached.
    open_console(e, options, error);
}

bool set_key_script(console_layer& e, const std::string& script) {
    std::string error;
    return platform::keyboard_set_script(e, script, error);
}

uint32_t bell_count(console_layer& e) { return e.device.bells; }

}  // namespace revive::console
