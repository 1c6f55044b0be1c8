// The expression compiler and text pattern matching.
#pragma once
#include <cstdint>

namespace revive::expr {

inline constexpr int EXPR_BUFFER_SIZE = 3200;
inline constexpr int MAX_EXPR_NODES = 100;
inline constexpr int EXPR_CODE_LIMIT = 1000;
inline constexpr int EXPR_CONST_LIMIT = 1000;
inline constexpr int MAX_PATTERN_SEGMENTS = 64;

// Compiles the zero-terminated source (at most 1600 characters) into buffer:
// a 16-bit length, the instructions, the constants. Returns false when the
// text is not a valid expression (the buffer content is then unspecified).
bool compile_expression(int mode, const char* source, int buffer_size, uint8_t* buffer);

// 1 when the text matches the wildcard pattern under the settings.
int match_pattern(const char* text, const char* pattern, uint16_t text_length, uint16_t pattern_length);

}  // namespace revive::expr
