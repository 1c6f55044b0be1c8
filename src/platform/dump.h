// Pictures of the text screen: the plain-text dump (25 lines of UTF-8), the
// same with ANSI colours (SGR), an HTML block and a PNG image. All of them
// read the 80 x 25 cells of the video memory (character in the low byte,
// attribute in the high byte).
#pragma once
#include <cstdint>
#include <string>

namespace revive::platform {

inline constexpr int DUMP_ROWS = 25, DUMP_COLS = 80;

enum class dump_format { text, ansi, html, png };

// "text", "ansi", "html" or "png"; false for anything else.
bool parse_dump_format(const std::string& name, dump_format& out);

// One row as a line of the text dump: glyphs in UTF-8, trailing blanks
// stripped, ended by a line feed.
void append_text_row(std::string& out, const uint16_t* row);
// The same into a fixed buffer of TEXT_ROW_MAX bytes; returns the length.
inline constexpr int TEXT_ROW_MAX = DUMP_COLS * 3 + 1;
int text_row(const uint16_t* row, char* out);
std::string dump_text(const uint16_t* cells);
// The text dump with SGR colour sequences; blank cells on a black
// background at the end of a row are left out.
std::string dump_ansi(const uint16_t* cells);
// A standalone HTML page holding the whole 80 x 25 block in colour.
std::string dump_html(const uint16_t* cells);
// A PNG image drawn in the PC's own font (640 x 400). Needs libansilove at
// run time; false with a reason when it cannot be made.
bool dump_png(const uint16_t* cells, std::string& out, std::string& error);
// Whether dump_png can work here; false with the reason (checked before a
// run that asks for a PNG screen).
bool dump_png_available(std::string& reason);

// Any format; false with a reason when it cannot be made.
bool dump_screen(const uint16_t* cells, dump_format f, std::string& out, std::string& error);

// The PC palette as RGB, by colour number 0..15.
extern const uint32_t PC_PALETTE[16];
// ANSI colour number (0..7) of each PC colour number 0..7: the PC counts
// blue, green, red; ANSI red, green, blue.
inline constexpr uint8_t ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace revive::platform
