#include "platform/keyboard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/keyscript.h"
#include "platform/terminal.h"
#include "platform/ends.h"
#include "platform/host.h"

namespace revive::platform {

namespace {

constexpr uint16_t KEY_ESC = 0x011B, KEY_ENTER = 0x1C0D;
constexpr int RECORD_LINE = 72;  // a recording's lines are broken after this many bytes


// The script feeds the buffer until it is used up; after that the terminal
// does (keys typed at the terminal meanwhile are not taken).
inline bool script_in_charge(host& e) { return e.kbd.script.has_items() && !e.kbd.script.finished(); }

void refresh_flag(host& e) {
    if (e.kbd.keys_flag) *e.kbd.keys_flag = e.kbd.script.buffered() > 0 || (e.kbd.use_terminal && terminal_key_count() > 0);
}

void record(host& e, const key_item& item) {
    if (!e.kbd.rec.file) return;
    const std::string text = key_item_text(item);
    if (e.kbd.rec.column > 0 && e.kbd.rec.column + int(text.size()) > RECORD_LINE) {
        std::fputc('\n', e.kbd.rec.file);
        e.kbd.rec.column = 0;
    }
    std::fwrite(text.data(), 1, text.size(), e.kbd.rec.file);
    e.kbd.rec.column += int(text.size());
    if (!item.is_break && item.word == KEY_ENTER) {
        std::fputc('\n', e.kbd.rec.file);
        e.kbd.rec.column = 0;
    }
    // Keys come at the pace of a person: each is on disk at once, whatever
    // way the run ends. The first failure is kept for the end of the run.
    std::string reason;
    if (!flush_output(e.kbd.rec.file, reason) && e.kbd.rec.failure.empty()) e.kbd.rec.failure = reason;
}

// The script items that arrived since the last call, with their own timing.
void record_script(host& e) {
    for (; e.kbd.rec.script_written < e.kbd.script.arrived(); ++e.kbd.rec.script_written) {
        const key_item& item = e.kbd.script.item(e.kbd.rec.script_written);
        if (item.is_break) e.kbd.keys_taken = true;
        record(e, item);
    }
}

}  // namespace

void keyboard_reset(host& e) {
    e.kbd.script.clear();
    if (!e.kbd.rec.file) e.kbd.rec.failure.clear();
    e.kbd.use_terminal = false;
    e.kbd.keys_taken = false;
    e.kbd.rec.script_written = 0;
    refresh_flag(e);
}

void keyboard_append(host& e, const std::vector<key_item>& items) {
    e.kbd.script.break_flag = e.kbd.break_flag;
    e.kbd.script.append(items);
    record_script(e);
    refresh_flag(e);
}

bool keyboard_set_script(host& e, const std::string& text, std::string& error) {
    std::vector<key_item> items;
    if (!parse_key_script(text, items, error)) return false;
    e.kbd.script.break_flag = e.kbd.break_flag;
    e.kbd.script.load(std::move(items));
    e.kbd.rec.script_written = 0;
    record_script(e);
    refresh_flag(e);
    return true;
}

void keyboard_use_terminal(host& e, bool on) {
    e.kbd.use_terminal = on;
    refresh_flag(e);
}

bool keyboard_peek(host& e, uint16_t& word) {
    if (e.kbd.use_terminal) {
        terminal_tick(e);
        if (script_in_charge(e)) {
            terminal_discard_keys();
            refresh_flag(e);
            return e.kbd.script.peek(word);
        }
        return terminal_peek(word);
    }
    return e.kbd.script.peek(word);
}

void keyboard_drop(host& e) {
    if (script_in_charge(e)) {
        if (e.kbd.script.buffered()) e.kbd.keys_taken = true;
        e.kbd.script.drop();
    } else if (e.kbd.use_terminal) {
        if (terminal_key_count()) e.kbd.keys_taken = true;
        terminal_drop();
    }
    refresh_flag(e);
}

bool keyboard_wait(host& e, int64_t deadline_ns) {
    if (script_in_charge(e) || !e.kbd.use_terminal) {
        e.kbd.script.break_flag = e.kbd.break_flag;
        const uint32_t breaks = e.kbd.script.breaks;
        if (e.kbd.script.arrive_next()) {
            record_script(e);
            refresh_flag(e);
            return e.kbd.script.breaks != breaks;
        }
    }
    // A host feeds the keys: the run waits for it (and takes the next item
    // the host queues, with the typed-ahead ones behind it).
    while (e.slice.fed_by_host) {
        e.kbd.script.break_flag = e.kbd.break_flag;
        const uint32_t breaks = e.kbd.script.breaks;
        platform::pause_run(e, platform::pause_reason::waiting);
        // Items the host queued typed ahead have arrived as it queued them.
        if (e.kbd.script.buffered() || e.kbd.script.breaks != breaks || e.kbd.script.arrive_next()) {
            record_script(e);
            refresh_flag(e);
            return e.kbd.script.breaks != breaks;
        }
    }
    // Nobody left to type: the run cannot go on.
    if (!e.kbd.use_terminal || !terminal_is_open()) throw program_end{3, "revive: key script exhausted"};
    const bool broke = terminal_wait(e, deadline_ns);
    refresh_flag(e);
    if (!broke && terminal_key_count() == 0) time_limit_reached();
    return broke;
}

void keyboard_terminal_arrival(host& e, uint16_t word, bool is_break, bool waited) {
    if (!is_break) {
        if (e.kbd.keys_flag) *e.kbd.keys_flag = true;
        if (!script_in_charge(e)) record(e, {word, false, !waited});  // else discarded at the next look
        return;
    }
    // A second Ctrl-Break while one is pending changes nothing.
    if (e.kbd.break_flag && *e.kbd.break_flag) return;
    // A Ctrl-Break at a wait replays as one. Typed ahead it would arrive
    // with the item before it and overtake what was read after that item:
    // once anything has been read it is written as an Esc typed ahead,
    // which every key check and key read takes as the Ctrl-Break.
    if (waited) record(e, {0, true, false});
    else if (!e.kbd.keys_taken) record(e, {0, true, true});
    else record(e, {KEY_ESC, false, true});
    e.kbd.keys_taken = true;
}

bool keyboard_record(host& e, const std::string& path, std::string& error) {
    keyboard_record_end(e);
    e.kbd.rec = key_recording{};
    e.kbd.rec.file = open_output(path, error);
    if (!e.kbd.rec.file) {
        error = "cannot write the key recording " + path + ": " + error;
        return false;
    }
    e.kbd.rec.script_written = e.kbd.script.arrived();
    return true;
}

void keyboard_record_end(host& e) {
    if (!e.kbd.rec.file) return;
    if (e.kbd.rec.column > 0) std::fputc('\n', e.kbd.rec.file);
    std::string reason;
    if (!close_output(e.kbd.rec.file, reason) && e.kbd.rec.failure.empty()) e.kbd.rec.failure = reason;
    e.kbd.rec.file = nullptr;
}

bool keyboard_record_failure(host& e, std::string& reason) {
    reason = e.kbd.rec.failure;
    return e.kbd.rec.failure.empty();
}

}  // namespace revive::platform
