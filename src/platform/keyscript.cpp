/*
 * Translates key scripts between text and key items, and plays the items into a queue of waiting
 * keystrokes. parse_key_script reads the text and resolves braced names through key_name_code;
 * key_item_text goes the other way, in the notation the parser accepts, so a recording can be
 * replayed. In key_script, arrived_ divides the items already played from those to come. An
 * arriving keystroke joins queue_, where peek and drop find it, while a break skips the queue and
 * shows only in the flag and the counter. Items not marked ahead wait for a call of arrive_next.
 */
#include "platform/keyscript.h"

#include <cctype>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/host.h"

namespace revive::platform {

namespace {

// Searched by name when parsing and by code when writing, so each code needs a single row to keep
// its spelling stable.
struct named_key {
    const char* name;
    uint16_t code;
};

// Special keys by name, with the key codes of the keyboard table (names
// are matched in any letter case and written back as here).
constexpr named_key NAMED_KEYS[] = {
    {"Enter", 0x1C0D},      {"Esc", 0x011B},        {"Tab", 0x0F09},     {"Shift-Tab", 0x0F00},
    {"Backspace", 0x0E08},  {"Ctrl-Backspace", 0x0E7F}, {"Ctrl-Enter", 0x1C0A}, {"Space", 0x3920},
    {"Home", 0x4700},       {"End", 0x4F00},        {"PgUp", 0x4900},    {"PgDn", 0x5100},
    {"Up", 0x4800},         {"Down", 0x5000},       {"Left", 0x4B00},    {"Right", 0x4D00},
    {"Ins", 0x5200},        {"Del", 0x5300},        {"Ctrl-Left", 0x7300}, {"Ctrl-Right", 0x7400},
};

std::string lower(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// A lower-case text against a name of the table, letter case ignored.
bool same_name(const std::string& low, const char* name) {
    size_t i = 0;
    for (; name[i]; ++i)
        if (i >= low.size() || low[i] != char(std::tolower(static_cast<unsigned char>(name[i])))) return false;
    return i == low.size();
}

// "F1".."F10" after an optional prefix: the number, or 0.
int function_number(const std::string& s) {
    if (s.size() < 2 || s[0] != 'f') return 0;
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        // Testing n before it grows keeps it below 110 however many digits follow: "f123" stops at
        // the 3, with n already 12.
        if (s[i] < '0' || s[i] > '9' || n > 10) return 0;
        n = n * 10 + (s[i] - '0');
    }
    return (n >= 1 && n <= 10 && s[1] != '0') ? n : 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Returns -1 for an unknown name; 0 is a valid code, from {0x0000}. Shift-F3 gives 0x5400 + 2 *
// 0x100 = 0x5600.
int32_t key_name_code(const std::string& raw) {
    const std::string s = lower(raw);
    for (const named_key& k : NAMED_KEYS)
        if (same_name(s, k.name)) return k.code;
    if (int n = function_number(s)) return 0x3B00 + (n - 1) * 0x100;
    if (s.rfind("shift-", 0) == 0)
        if (int n = function_number(s.substr(6))) return 0x5400 + (n - 1) * 0x100;
    if (s.size() == 6 && s.rfind("ctrl-", 0) == 0 && s[5] >= 'a' && s[5] <= 'z') return s[5] - 'a' + 1;
    if (s.size() == 5 && s.rfind("alt-", 0) == 0 && s[4] >= 'a' && s[4] <= 'z') return LETTER_SCAN[s[4] - 'a'] << 8;
    // Exactly four digits are required, so the value fits the 16 bits the parser narrows it to.
    if (s.size() == 6 && s.rfind("0x", 0) == 0) {
        int32_t v = 0;
        for (size_t i = 2; i < 6; ++i) {
            const int d = hex_digit(s[i]);
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }
    return -1;
}

// On failure items keeps what was read before the error, so callers must look at the result first.
bool parse_key_script(const std::string& text, std::vector<key_item>& items, std::string& error) {
    items.clear();
    bool ahead = false;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        // Line breaks type nothing and leave a pending {Ahead} in force, which lets a recording
        // wrap its lines anywhere between items; the Enter key has to be written {Enter}.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == '{') {
            // Must come before the search for "}", or a literal brace would be taken as the start
            // of a name.
            if (i + 1 < n && text[i + 1] == '{') {
                items.push_back({'{', false, ahead});
                ahead = false;
                i += 2;
                continue;
            }
            const size_t close = text.find('}', i + 1);
            if (close == std::string::npos) {
                error = "key script: \"{\" without \"}\" at offset " + std::to_string(i) + " (write \"{{\" for \"{\")";
                return false;
            }
            const std::string name = text.substr(i + 1, close - i - 1);
            const std::string low = lower(name);
            i = close + 1;
            if (low == "ahead") {
                ahead = true;
                continue;
            }
            if (low == "break") {
                items.push_back({0, true, ahead});
                ahead = false;
                continue;
            }
            const int32_t code = key_name_code(name);
            if (code < 0) {
                error = "key script: unknown key name {" + name + "}";
                return false;
            }
            items.push_back({uint16_t(code), false, ahead});
            ahead = false;
            continue;
        }
        // A UTF-8 sequence for a glyph of the PC character set types that
        // character; any other byte is a keystroke of its own value.
        uint16_t code = uint8_t(c);
        size_t len = 1;
        char32_t u;
        if (uint8_t(c) >= 0x80) {
            // Bytes that decode to no glyph of the set keep len 1, so each one becomes a keystroke
            // of its own.
            const int k = utf8_decode(text.data() + i, int(n - i), u);
            const int pc = k > 1 ? cp437_from_unicode(u) : -1;
            if (pc >= 0) {
                code = uint16_t(pc);
                len = size_t(k);
            }
        }
        items.push_back({code, false, ahead});
        ahead = false;
        i += len;
    }
    if (ahead) {
        error = "key script: {Ahead} must be followed by a key";
        return false;
    }
    return true;
}

std::string key_item_text(const key_item& item) {
    std::string out = item.ahead ? "{Ahead}" : "";
    if (item.is_break) return out + "{Break}";
    const uint16_t w = item.word;
    const uint8_t scan = uint8_t(w >> 8), ch = uint8_t(w & 0xFF);
    // Names go first because codes such as 0x4800 or 0x1C0D would otherwise end up as bare hex
    // below.
    for (const named_key& k : NAMED_KEYS)
        if (k.code == w) return out + "{" + k.name + "}";
    char text[16];
    text[0] = 0;
    if (scan == 0) {
        if (ch == '{') return out + "{{";
        if (ch >= 0x20 && ch < 0x7F) return out + char(ch);
        // A high character is written as its glyph only if that glyph maps back to the same byte;
        // otherwise the hex form keeps the replay exact.
        if (ch >= 1 && ch <= 26) std::snprintf(text, sizeof text, "{Ctrl-%c}", 'A' + ch - 1);
        else if (ch >= 0x80 && cp437_from_unicode(CP437_UNICODE[ch]) == ch)
            return out + std::string(CP437_UTF8[ch].bytes, CP437_UTF8[ch].length);
    } else if (ch == 0) {
        if (scan >= 0x3B && scan <= 0x44) std::snprintf(text, sizeof text, "{F%d}", scan - 0x3B + 1);
        else if (scan >= 0x54 && scan <= 0x5D) std::snprintf(text, sizeof text, "{Shift-F%d}", scan - 0x54 + 1);
        else
            for (int i = 0; i < 26; ++i)
                if (LETTER_SCAN[i] == scan) std::snprintf(text, sizeof text, "{Alt-%c}", 'A' + i);
    }
    // An empty text means no notation above fitted, as with F11 (0x8500), written {0x8500}.
    if (!text[0]) std::snprintf(text, sizeof text, "{0x%04X}", unsigned(w));
    return out + text;
}

// Leading ahead items arrive here, having no earlier item to follow, so break_flag must be set
// before the call for a leading break to raise it.
void key_script::load(std::vector<key_item> items) {
    clear();
    items_ = std::move(items);
    queue_.reserve(items_.size());
    while (arrived_ < items_.size() && items_[arrived_].ahead) arrive(arrived_);
}

void key_script::append(const std::vector<key_item>& items) {
    // Taken before the insert, which changes the size. If earlier items are still due, new ahead
    // items must wait behind them to keep the order.
    const bool caught_up = arrived_ == items_.size();
    items_.insert(items_.end(), items.begin(), items.end());
    if (caught_up)
        while (arrived_ < items_.size() && items_[arrived_].ahead) arrive(arrived_);
}

void key_script::clear() {
    items_.clear();
    queue_.clear();
    arrived_ = head_ = 0;
    breaks = 0;
}

// Items must arrive in index order, since arrived_ simply becomes i + 1.
void key_script::arrive(size_t i) {
    arrived_ = i + 1;
    if (items_[i].is_break) {
        ++breaks;
        if (break_flag) *break_flag = 1;
    } else {
        queue_.push_back(items_[i].word);
    }
}

bool key_script::peek(uint16_t& word) const {
    if (buffered() == 0) return false;
    word = queue_[head_];
    return true;
}

void key_script::drop() {
    if (buffered() == 0) return;
    // Only the index moves; the storage is emptied once the last waiting keystroke is gone.
    ++head_;
    if (head_ == queue_.size()) {
        queue_.clear();
        head_ = 0;
    }
}

// Lets in one item and the ahead items right behind it: with "a{Ahead}bc" the first call queues a
// and b, the second c. False tells keyboard_wait that the script has nothing more to give.
bool key_script::arrive_next() {
    if (arrived_ >= items_.size()) return false;
    arrive(arrived_);
    while (arrived_ < items_.size() && items_[arrived_].ahead) arrive(arrived_);
    return true;
}

}  // namespace revive::platform
