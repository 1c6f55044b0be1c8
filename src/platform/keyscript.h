// Key scripts: the keyboard of a headless run. A script is a text in which
// each character is one keystroke, "{Name}" one special key, "{Break}" a
// Ctrl-Break and "{Ahead}" marks the next item as typed ahead. CR and LF are
// ignored; "{{" is a "{".
//
// Timing. An item normally arrives when the application waits for a key with
// an empty keyboard buffer; an item marked ahead arrives as soon as the item
// before it has arrived (at the start when it is the first). Arrived
// keystrokes sit in the buffer, where the non-blocking keystroke test sees
// them; an arrived Ctrl-Break raises the break flag instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace revive::platform {

// Longest key script a file may hold (a day of typing is a few hundred KiB).
inline constexpr size_t KEY_SCRIPT_MAX = 1u << 20;

// PC scan codes of the letters A..Z, for the Alt-letter keys.
inline constexpr uint8_t LETTER_SCAN[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct key_item {
    uint16_t word;  // scan code high, character low (as the PC keyboard buffer holds it)
    bool is_break;
    bool ahead;
};

// Parses a script. On failure returns false with a message naming the fault.
bool parse_key_script(const std::string& text, std::vector<key_item>& items, std::string& error);

// The key code of a special-key name ("Enter", "F1", "Alt-X", "0x4800", ...),
// case-insensitive; -1 when the name is unknown.
int32_t key_name_code(const std::string& name);

// One item in the notation of scripts, as the parser reads it back:
// "{Ahead}" first when it is typed ahead, then "{Break}", a special key's
// name, a printable character ("{{" for "{"), a glyph of the PC character
// set in UTF-8, or "{0xHHHH}" for any other key code.
std::string key_item_text(const key_item& item);

class key_script {
public:
    // Installs the items; the leading typed-ahead items arrive at once.
    void load(std::vector<key_item> items);
    // More items after the present ones; leading typed-ahead ones arrive at
    // once when everything before them has.
    void append(const std::vector<key_item>& items);
    void clear();

    // The first arrived keystroke, without removing it.
    bool peek(uint16_t& word) const;
    void drop();
    // The application waits with an empty buffer: the next item arrives,
    // with the typed-ahead items that follow it. False when none is left.
    bool arrive_next();
    bool has_items() const { return !items_.empty(); }
    // The items arrived so far are item(0) .. item(arrived() - 1).
    size_t arrived() const { return arrived_; }
    const key_item& item(size_t i) const { return items_[i]; }
    size_t buffered() const { return queue_.size() - head_; }
    bool finished() const { return arrived_ == items_.size() && buffered() == 0; }

    // Set by arriving Ctrl-Breaks.
    volatile int* break_flag = nullptr;
    // Arrivals of Ctrl-Break so far (so that a wait can tell that one came).
    uint32_t breaks = 0;

private:
    void arrive(size_t i);

    std::vector<key_item> items_;
    size_t arrived_ = 0;
    std::vector<uint16_t> queue_;  // arrived keystrokes; the unread ones from head_
    size_t head_ = 0;
};

}  // namespace revive::platform
