#include "platform/keyboard.h"

#include "platform/keyscript.h"
#include "platform/terminal.h"
#include "run/errors.h"

namespace revive::platform {

namespace {

key_script script;
bool use_terminal = false;

// The script feeds the buffer until it is used up; after that the terminal
// does (keys typed at the terminal meanwhile are not taken).
inline bool script_in_charge() { return script.has_items() && !script.finished(); }

}  // namespace

void keyboard_reset() {
    script.clear();
    use_terminal = false;
}

bool keyboard_set_script(const std::string& text, std::string& error) {
    std::vector<key_item> items;
    if (!parse_key_script(text, items, error)) return false;
    script.break_flag = break_flag;
    script.load(std::move(items));
    return true;
}

void keyboard_use_terminal(bool on) { use_terminal = on; }

bool keyboard_peek(uint16_t& word) {
    if (use_terminal) {
        terminal_tick();
        if (script_in_charge()) {
            terminal_discard_keys();
            return script.peek(word);
        }
        return terminal_peek(word);
    }
    return script.peek(word);
}

void keyboard_drop() {
    if (script_in_charge()) script.drop();
    else if (use_terminal) terminal_drop();
}

bool keyboard_wait() {
    if (script_in_charge() || !use_terminal) {
        script.break_flag = break_flag;
        const uint32_t breaks = script.breaks;
        if (script.arrive_next()) return script.breaks != breaks;
    }
    // Nobody left to type: the run cannot go on.
    if (!use_terminal || !terminal_is_open()) throw run::program_end{3, "revive: key script exhausted"};
    return terminal_wait();
}

}  // namespace revive::platform
