#include "platform/keyboard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/keyscript.h"
#include "platform/terminal.h"
#include "run/errors.h"

namespace revive::platform {

namespace {

constexpr uint16_t KEY_ESC = 0x011B, KEY_ENTER = 0x1C0D;
constexpr int RECORD_LINE = 72;  // a recording's lines are broken after this many bytes

key_script script;
bool use_terminal = false;

// The file of --record-keys and what has gone into it.
struct key_recording {
    std::FILE* file = nullptr;
    int column = 0;              // bytes on the file's current line
    size_t script_written = 0;   // script items written so far
    std::string failure;         // why a write or the close failed ("" when none did)
};
key_recording rec;

// A keystroke or a Ctrl-Break has been taken from the keyboard since the
// start (a Ctrl-Break typed ahead after that cannot be replayed as one).
bool keys_taken = false;

// The script feeds the buffer until it is used up; after that the terminal
// does (keys typed at the terminal meanwhile are not taken).
inline bool script_in_charge() { return script.has_items() && !script.finished(); }

void refresh_flag() {
    if (keys_flag) *keys_flag = script.buffered() > 0 || (use_terminal && terminal_key_count() > 0);
}

void record(const key_item& item) {
    if (!rec.file) return;
    const std::string text = key_item_text(item);
    if (rec.column > 0 && rec.column + int(text.size()) > RECORD_LINE) {
        std::fputc('\n', rec.file);
        rec.column = 0;
    }
    std::fwrite(text.data(), 1, text.size(), rec.file);
    rec.column += int(text.size());
    if (!item.is_break && item.word == KEY_ENTER) {
        std::fputc('\n', rec.file);
        rec.column = 0;
    }
    // Keys come at the pace of a person: each is on disk at once, whatever
    // way the run ends. The first failure is kept for the end of the run.
    std::string reason;
    if (!flush_output(rec.file, reason) && rec.failure.empty()) rec.failure = reason;
}

// The script items that arrived since the last call, with their own timing.
void record_script() {
    for (; rec.script_written < script.arrived(); ++rec.script_written) {
        const key_item& item = script.item(rec.script_written);
        if (item.is_break) keys_taken = true;
        record(item);
    }
}

}  // namespace

void keyboard_reset() {
    script.clear();
    if (!rec.file) rec.failure.clear();
    use_terminal = false;
    keys_taken = false;
    rec.script_written = 0;
    refresh_flag();
}

bool keyboard_set_script(const std::string& text, std::string& error) {
    std::vector<key_item> items;
    if (!parse_key_script(text, items, error)) return false;
    script.break_flag = break_flag;
    script.load(std::move(items));
    rec.script_written = 0;
    record_script();
    refresh_flag();
    return true;
}

void keyboard_use_terminal(bool on) {
    use_terminal = on;
    refresh_flag();
}

bool keyboard_peek(uint16_t& word) {
    if (use_terminal) {
        terminal_tick();
        if (script_in_charge()) {
            terminal_discard_keys();
            refresh_flag();
            return script.peek(word);
        }
        return terminal_peek(word);
    }
    return script.peek(word);
}

void keyboard_drop() {
    if (script_in_charge()) {
        if (script.buffered()) keys_taken = true;
        script.drop();
    } else if (use_terminal) {
        if (terminal_key_count()) keys_taken = true;
        terminal_drop();
    }
    refresh_flag();
}

bool keyboard_wait(int64_t deadline_ns) {
    if (script_in_charge() || !use_terminal) {
        script.break_flag = break_flag;
        const uint32_t breaks = script.breaks;
        if (script.arrive_next()) {
            record_script();
            refresh_flag();
            return script.breaks != breaks;
        }
    }
    // Nobody left to type: the run cannot go on.
    if (!use_terminal || !terminal_is_open()) throw run::program_end{3, "revive: key script exhausted"};
    const bool broke = terminal_wait(deadline_ns);
    refresh_flag();
    if (!broke && terminal_key_count() == 0) run::time_limit_reached();
    return broke;
}

void keyboard_terminal_arrival(uint16_t word, bool is_break, bool waited) {
    if (!is_break) {
        if (keys_flag) *keys_flag = true;
        if (!script_in_charge()) record({word, false, !waited});  // else discarded at the next look
        return;
    }
    // A second Ctrl-Break while one is pending changes nothing.
    if (break_flag && *break_flag) return;
    // A Ctrl-Break at a wait replays as one. Typed ahead it would arrive
    // with the item before it and overtake what was read after that item:
    // once anything has been read it is written as an Esc typed ahead,
    // which every key check and key read takes as the Ctrl-Break.
    if (waited) record({0, true, false});
    else if (!keys_taken) record({0, true, true});
    else record({KEY_ESC, false, true});
    keys_taken = true;
}

bool keyboard_record(const std::string& path, std::string& error) {
    keyboard_record_end();
    rec = key_recording{};
    rec.file = open_output(path, error);
    if (!rec.file) {
        error = "cannot write the key recording " + path + ": " + error;
        return false;
    }
    rec.script_written = script.arrived();
    return true;
}

void keyboard_record_end() {
    if (!rec.file) return;
    if (rec.column > 0) std::fputc('\n', rec.file);
    std::string reason;
    if (!close_output(rec.file, reason) && rec.failure.empty()) rec.failure = reason;
    rec.file = nullptr;
}

bool keyboard_record_failure(std::string& reason) {
    reason = rec.failure;
    return rec.failure.empty();
}

}  // namespace revive::platform
