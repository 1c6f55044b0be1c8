// Code page 437: the character set of the PC text screen. One 256-entry table
// gives each character code its Unicode glyph; text codecs map the control
// codes literally, so the engine keeps its own.
#pragma once
#include <array>
#include <cstdint>

namespace revive::platform {

// Unicode glyph of each code: 0x00 as a blank, 0x01..0x1F and 0x7F as the
// graphic glyphs, 0xFF as a no-break space.
extern const char32_t CP437_UNICODE[256];

// The glyph of code c in UTF-8 (1 to 3 bytes, not terminated); returns the
// length.
struct utf8_glyph {
    uint8_t length;
    char bytes[3];
};
extern const std::array<utf8_glyph, 256> CP437_UTF8;

// The code whose glyph is u, or -1. Codes 0x20..0x7E answer for themselves;
// the blank of 0x00 and the space share U+0020, which gives 0x20.
int cp437_from_unicode(char32_t u);

// Decodes one UTF-8 sequence at s (n bytes available). Returns its length
// and stores the character, or returns 0 when the bytes are not a valid
// sequence.
int utf8_decode(const char* s, int n, char32_t& out);

}  // namespace revive::platform
