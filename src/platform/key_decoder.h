// What a terminal sends for a key, turned into the PC key code: the escape
// sequences of the xterm family (xterm, VTE, kitty, foot, tmux, screen) and
// of the Linux console, the numeric keypad in both of its modes, and Alt
// (Esc followed at once by the key). One table drives it; it reads bytes
// only, so the codes do not depend on TERM or on what terminfo knows.
#pragma once
#include <cstdint>
#include <string_view>

namespace revive::platform {

// The one place where terminals disagree on a sequence: in application
// keypad mode the Linux console sends Esc O Q, R, S for the keypad's / * -,
// which the xterm family sends for F2..F4.
enum class key_family { xterm, linux_console };
key_family key_family_of_term(const char* term);

struct key_decoded {
    int length = 0;     // bytes taken from the start; 0: a proper prefix of a sequence
    int32_t code = -1;  // the PC key code, or -1: a sequence with no PC key (dropped)
};

// Decodes the start of `bytes`, which begins with Esc (0x1B). With
// `complete` no more bytes will follow, so the result always takes at
// least the Esc: a lone Esc is the Esc key, Esc and a key that begins no
// sequence is Alt with that key (or the Esc key alone, and the rest is
// typed after it).
key_decoded decode_key_sequence(std::string_view bytes, key_family family, bool complete);

// The longest sequence the decoder waits for; longer ones are not keys.
inline constexpr int KEY_SEQUENCE_MAX = 32;

}  // namespace revive::platform
