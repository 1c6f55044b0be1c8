// The expression compiler.
#pragma once
#include "core/layers.h"
#include <cstdint>

namespace revive::expr {

inline constexpr int EXPR_BUFFER_SIZE = 3200;
inline constexpr int MAX_EXPR_NODES = 100;
inline constexpr int EXPR_CODE_LIMIT = 1000;
inline constexpr int EXPR_CONST_LIMIT = 1000;

// Longest source text accepted.
inline constexpr int EXPR_SOURCE_LIMIT = 1600;

// The compiler's working state (one compilation at a time per engine).
// Token codes; they double as node kinds and, for operators and functions, as
// the opcode emitted.
enum expr_token : uint16_t {
    TOK_END = 0,
    TOK_PLUS = 71,
    TOK_MINUS = 72,
    TOK_STAR = 73,
    TOK_SLASH = 74,
    TOK_POWER = 75,
    TOK_PERCENT = 77,
    TOK_AMP = 78,
    TOK_NEGATE = 84,      // node only: unary minus
    TOK_LIST = 91,        // node only: a list of expressions
    TOK_UNKNOWN_FN = 93,
    TOK_DOT = 102,
    TOK_NULL = 214,
    TOK_LITERAL = 256,
    TOK_NAME = 264,
    TOK_LPAREN = 265,
    TOK_RPAREN = 266,
    TOK_DELIM = 267,
    TOK_QNAME = 269,
    TOK_COMPARE = 400,
};

struct expr_node {
    uint16_t kind;
    uint16_t child_count;
    uint16_t operand;  // constant offset, for leaves
    int16_t first_child;
    int16_t next_sibling;
    int16_t last_child;  // append in order without walking the chain
};

struct compiler_state {
    // Source and tokenizer.
    const char* src = nullptr;
    int pos = 0;
    uint16_t token = TOK_END;
    uint16_t prev_token = TOK_END;
    const char* tok_text = nullptr;  // characters of a literal or name token
    int tok_len = 0;
    char quoted[EXPR_SOURCE_LIMIT + 1];  // decoded quoted string

    // Tree.
    expr_node nodes[MAX_EXPR_NODES];
    int node_count = 0;

    // Areas.
    uint8_t code[EXPR_CODE_LIMIT];
    int code_len = 0;
    uint8_t consts[EXPR_CONST_LIMIT];
    int const_len = 0;
};


// Compiles the zero-terminated source (at most 1600 characters) into buffer:
// a 16-bit length, the instructions, the constants. Returns false when the
// text is not a valid expression (the buffer content is then unspecified).
bool compile_expression(expr_layer& e, int mode, const char* source, int buffer_size, uint8_t* buffer);

}  // namespace revive::expr
