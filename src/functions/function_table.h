// FUNCTION_TABLE: the 74 built-in functions, in alphabetical order, with the
// opcode that computes each and the argument count the expression compiler
// requires. Shared by the instruction set and the expression compiler.
#pragma once
#include "core/layers.h"
#include <array>
#include <cstddef>
#include <cstdint>

namespace revive::functions {

// Argument count rule: exactly `args`, or at least 1 when `args` is AT_LEAST_ONE.
inline constexpr int8_t AT_LEAST_ONE = -1;

struct function_entry {
    const char* name;
    uint8_t code;  // the opcode
    int8_t args;
};

inline constexpr std::array<function_entry, 74> FUNCTION_TABLE = {{
    {"ABS", 0x01, 1},    {"ACOS", 0x0C, 1},   {"AINT", 0x16, 1},   {"ANINT", 0x17, 1},  {"ASIN", 0x0D, 1},
    {"ATAN", 0x0E, 1},   {"ATAN2", 0x0F, 2},  {"AVE", 0x07, AT_LEAST_ONE},              {"CHAR", 0x1D, 1},
    {"COS", 0x10, 1},    {"COSH", 0x13, 1},   {"CTR", 0x29, 2},    {"CTXT", 0x1B, 1},   {"DIM", 0x02, 2},
    {"DISKSP", 0xD9, 1}, {"DRIVE", 0xD7, 0},  {"EXP", 0x03, 1},    {"FILE", 0xDA, 1},   {"FLOAT", 0x1A, 1},
    {"FV1", 0x38, 3},    {"FV2", 0x39, 3},    {"ICAP1", 0x27, 1},  {"ICAP2", 0x28, 1},  {"ICHAR", 0x1C, 1},
    {"IDAY", 0x2F, 1},   {"IDWK", 0x30, 1},   {"IFEQ", 0x44, 4},   {"IFGT", 0x46, 4},   {"IFLT", 0x45, 4},
    {"IHR", 0x35, 1},    {"IMIN", 0x36, 1},   {"IMON", 0x32, 1},   {"INT", 0x18, 1},    {"ISEC", 0x37, 1},
    {"IYR", 0x34, 1},    {"JDATE", 0x2E, 1},  {"LJS", 0x2A, 2},    {"LOG", 0x04, 1},    {"LOG10", 0x05, 1},
    {"LUC", 0x26, 1},    {"MAX", 0x08, AT_LEAST_ONE},              {"MIN", 0x09, AT_LEAST_ONE},
    {"MOD", 0x0A, 2},    {"NINT", 0x19, 1},   {"PATH", 0xD8, 0},   {"PMT1", 0x3C, 3},   {"PMT2", 0x3D, 3},
    {"PV1", 0x3A, 3},    {"PV2", 0x3B, 3},    {"RATE1", 0x3E, 3},  {"RATE2", 0x3F, 3},  {"RATE3", 0x40, 3},
    {"RDATE", 0x2C, 3},  {"RJS", 0x2B, 2},    {"RTIME", 0x2D, 3},  {"SFIL", 0x1E, 2},   {"SGET", 0x1F, 3},
    {"SIGN", 0x0B, 2},   {"SIN", 0x11, 1},    {"SINH", 0x14, 1},   {"SLEN", 0x20, 1},   {"SLOC", 0x21, 2},
    {"SMOVE", 0x22, 5},  {"SPUT", 0x23, 3},   {"SQRT", 0x06, 1},   {"STRIM", 0x24, 1},  {"TAN", 0x12, 1},
    {"TANH", 0x15, 1},   {"TDWK", 0x31, 1},   {"TERM1", 0x41, 3},  {"TERM2", 0x42, 3},  {"TERM3", 0x43, 3},
    {"TMON", 0x33, 1},   {"ULC", 0x25, 1},
}};

consteval bool function_table_sorted() {
    for (std::size_t i = 1; i < FUNCTION_TABLE.size(); ++i) {
        const char *a = FUNCTION_TABLE[i - 1].name, *b = FUNCTION_TABLE[i].name;
        while (*a && *a == *b) ++a, ++b;
        if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b)) return false;
    }
    return true;
}
static_assert(function_table_sorted(), "FUNCTION_TABLE must be in alphabetical order");

// Index by first letter: [first, one past last) entry for each of A..Z.
struct letter_range {
    uint8_t first, last;
};
consteval std::array<letter_range, 26> make_letter_index() {
    std::array<letter_range, 26> idx{};
    for (int c = 0; c < 26; ++c) {
        uint8_t f = 0;
        while (f < FUNCTION_TABLE.size() && FUNCTION_TABLE[f].name[0] < 'A' + c) ++f;
        uint8_t l = f;
        while (l < FUNCTION_TABLE.size() && FUNCTION_TABLE[l].name[0] == 'A' + c) ++l;
        idx[c] = {f, l};
    }
    return idx;
}
inline constexpr std::array<letter_range, 26> FUNCTION_LETTER_INDEX = make_letter_index();

// Executes the built-in function `opcode` on its n arguments (args[0] the
// first written, args[n-1] the top of the stack) and returns the result
// value. Releases the arguments as specified. May call abort_run.
uint32_t call_function(functions_layer& e, uint8_t opcode, const uint32_t* args, int n);

// What call_function runs for a function opcode of a fixed argument count
// other than CTXT, for a caller that decodes the opcode once: after the
// arguments are released (the last first), routine(e, selector, args, n)
// builds the result exactly as call_function does. Null routine for any
// other opcode.
using function_routine = uint32_t (*)(functions_layer& e, int selector, const uint32_t* args, int n);
struct function_body {
    function_routine routine;
    int selector;
};
function_body fixed_function_body(uint8_t opcode);

// Working space of the functions.
struct function_state {
    // Results that are assembled before they are made: the longest text a
    // value can hold plus the slack the builders ask for.
    char work[65536 + 16];
};
}  // namespace revive::functions
