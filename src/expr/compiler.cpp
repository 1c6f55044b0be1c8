// The expression compiler: expression text held by the application becomes a
// block of code-machine instructions that a sub-run can execute.
//
//   tokenizer  -> next_token(): one token of lookahead, comments skipped
//   parser     -> recursive descent building a tree in a fixed node pool
//   generator  -> post-order walk into a scratch instruction area, constants
//                 collected in their own area
//   finishing  -> [length word][instructions][constants] in the caller's
//                 buffer, push_const turned into push_rel_const
//
// Compilation is all-or-nothing and silent: every error throws compile_error,
// which compile_expression turns into "no block". All working state is fixed
// storage; compilations never nest.
#include <cstring>

#include "expr/expr.h"
#include "formats/formats.h"
#include "functions/function_table.h"
#include "machine/memory.h"
#include "machine/opcodes.h"
#include "settings/settings.h"
#include "values/value.h"

namespace revive::expr {

namespace {

using machine::put16;

// Longest source text accepted.
constexpr int EXPR_SOURCE_LIMIT = 1600;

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

// Opcodes the generator emits besides operator and function codes.
enum : uint8_t {
    OP_PUSH_CONST = 0x65,
    OP_PUSH_REL_CONST = 0x64,
    OP_TEXT_TO_EXPECTED = 0xAE,
    OP_TEXT_TO_GUESSED = 0xB0,
    OP_VAR_REF_ZERO = 0x51,
    OP_COLUMN_OR_VAR = 0xC0,
    OP_COLUMN_REF = 0xA0,
    OP_PUSH_NULL_TEXT = 0xD6,
    OP_JOIN = 0x68,
    OP_NEGATE = 0x54,
    OP_UNARY_AMP = 0x50,
    OP_LIST = 0x5B,
    OP_UNKNOWN_FN = 0x5D,
    OP_RETURN_VALUE = 0xC1,
};

struct compile_error {};

[[noreturn]] void fail() { throw compile_error{}; }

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

compiler_state cs;

// ---------------------------------------------------------------- characters

inline bool is_setting(unsigned char c, uint16_t setting) { return setting != 0 && c == setting; }

// Space, tab and the blank character separate words.
inline bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || is_setting(c, settings::current.blank_char);
}

// Where the text of the expression stops: its end, a new line, the line-end
// character (unless it is also the separator, which then takes precedence).
inline bool is_stop(unsigned char c) {
    const auto& set = settings::current;
    return c == 0 || c == '\n' || c == '\r' ||
           (is_setting(c, set.line_end_char) && !is_setting(c, set.delimiter_char));
}

// End of a word for the null test: blanks, separators, line ends.
inline bool ends_plain_word(unsigned char c) {
    return is_stop(c) || is_blank(c) || is_setting(c, settings::current.delimiter_char);
}

// End of an ordinary word: also the operator characters.
inline bool ends_word(unsigned char c) {
    if (ends_plain_word(c)) return true;
    switch (c) {
        case '%': case '&': case '(': case ')': case '*': case '+':
        case ',': case '-': case '/': case '<': case '=': case '>':
            return true;
        default:
            return false;
    }
}

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// --------------------------------------------------------------- tokenizer

// Skips blanks and comments. A comment "*( ... )" may start only after a
// blank; parentheses inside it nest; an unterminated comment is an error.
void skip_blanks_and_comments() {
    bool after_blank = false;
    for (;;) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(cs.src);
        if (is_blank(s[cs.pos])) {
            while (is_blank(s[cs.pos])) ++cs.pos;
            after_blank = true;
            continue;
        }
        if (after_blank && s[cs.pos] == '*' && s[cs.pos + 1] == '(') {
            int depth = 1;
            cs.pos += 2;
            while (depth > 0) {
                unsigned char c = s[cs.pos];
                if (c == 0) fail();
                if (c == '(') ++depth;
                if (c == ')') --depth;
                ++cs.pos;
            }
            continue;
        }
        return;
    }
}

// Reads a quoted string starting at the quote character; a doubled quote
// stands for one. Leaves the characters in cs.quoted.
void read_quoted(unsigned char quote) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(cs.src);
    int i = cs.pos + 1, n = 0;
    for (;;) {
        unsigned char c = s[i];
        if (c == 0) fail();  // unterminated quoted string
        if (c == quote) {
            if (s[i + 1] == quote) {
                cs.quoted[n++] = char(quote);
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        cs.quoted[n++] = char(c);
        ++i;
    }
    cs.pos = i;
    cs.tok_text = cs.quoted;
    cs.tok_len = n;
}

// Length of the ordinary word at p. "+" or "-" after an exponent letter that
// follows a digit (or a "." after a digit) stays in a word longer than two
// characters, so that 1.5E+3 is one word.
int word_length(const unsigned char* p) {
    int n = 0;
    for (;;) {
        unsigned char c = p[n];
        if ((c == '+' || c == '-') && n > 2 && upper(p[n - 1]) == 'E' &&
            (is_digit(p[n - 2]) || (p[n - 2] == '.' && is_digit(p[n - 3])))) {
            ++n;
            continue;
        }
        if (ends_word(c)) return n;
        ++n;
    }
}

// True when the word reads as a value of some type (literal) rather than a name.
bool reads_as_value(const char* s, int n) {
    if (values::text_is_null(s, uint16_t(n))) return true;
    uint8_t datum[8];
    return formats::guess_value_type(s, uint16_t(n), datum) != values::TEXT;
}

// Function code of the name (case-insensitive, whole word), or 0.
uint16_t find_function(const char* s, int n) {
    unsigned char first = upper(uint8_t(s[0]));
    if (first < 'A' || first > 'Z') return 0;
    const auto range = functions::FUNCTION_LETTER_INDEX[first - 'A'];
    for (int i = range.first; i < range.last; ++i) {
        const char* name = functions::FUNCTION_TABLE[size_t(i)].name;
        int k = 0;
        while (k < n && name[k] != 0 && upper(uint8_t(s[k])) == uint8_t(name[k])) ++k;
        if (k == n && name[k] == 0) return functions::FUNCTION_TABLE[size_t(i)].code;
    }
    return 0;
}

uint16_t scan_token() {
    skip_blanks_and_comments();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(cs.src);
    const unsigned char c = s[cs.pos];
    if (is_stop(c)) return TOK_END;

    const auto& set = settings::current;
    const unsigned char quote = uint8_t(set.quote_char);

    // The null word is recognised on the plain word (so "-0-" is one word).
    {
        int n = 0;
        if (quote != 0 && c == quote) {
            n = 1;
            while (s[cs.pos + n] != 0 && s[cs.pos + n] != quote) ++n;
            if (s[cs.pos + n] == quote) ++n;
        } else {
            while (!ends_plain_word(s[cs.pos + n])) ++n;
        }
        if (n > 0 && values::text_is_null(cs.src + cs.pos, uint16_t(n))) {
            cs.pos += n;
            return TOK_NULL;
        }
    }

    switch (c) {
        case '%':
            if (cs.prev_token == TOK_DOT || cs.prev_token == TOK_AMP) {
                // A name such as %1 after "." or "&".
                cs.tok_text = cs.src + cs.pos;
                cs.tok_len = 1 + word_length(s + cs.pos + 1);
                cs.pos += cs.tok_len;
                return TOK_NAME;
            }
            ++cs.pos;
            return TOK_PERCENT;
        case '&': ++cs.pos; return TOK_AMP;
        case '\'': {
            int i = cs.pos + 1;
            while (s[i] != 0 && s[i] != '\'') ++i;
            if (s[i] == 0) fail();
            cs.tok_text = cs.src + cs.pos + 1;
            cs.tok_len = i - cs.pos - 1;
            cs.pos = i + 1;
            return TOK_QNAME;
        }
        case '(': ++cs.pos; return TOK_LPAREN;
        case ')': ++cs.pos; return TOK_RPAREN;
        case '*':
            if (s[cs.pos + 1] == '*') {
                cs.pos += 2;
                return TOK_POWER;
            }
            ++cs.pos;
            return TOK_STAR;
        case '+': ++cs.pos; return TOK_PLUS;
        case '-': ++cs.pos; return TOK_MINUS;
        case '/': ++cs.pos; return TOK_SLASH;
        case '<': case '=': case '>':
            ++cs.pos;
            if (s[cs.pos] == '>' || s[cs.pos] == '=') ++cs.pos;
            return TOK_COMPARE;
        default:
            break;
    }
    if (quote != 0 && c == quote) {
        read_quoted(quote);
        return cs.tok_len == 0 ? TOK_NULL : TOK_LITERAL;
    }
    if (is_setting(c, set.delimiter_char)) {
        ++cs.pos;
        return TOK_DELIM;
    }
    if (c == '.') {
        int n = 1;
        while (is_digit(s[cs.pos + n])) ++n;
        if (n > 1 && ends_word(s[cs.pos + n])) {  // ".5"
            cs.tok_text = cs.src + cs.pos;
            cs.tok_len = n;
            cs.pos += n;
            return TOK_LITERAL;
        }
        ++cs.pos;
        return TOK_DOT;
    }

    // An ordinary word: a literal when it reads as a value, else a name; the
    // word after "." is always a name.
    const int n = word_length(s + cs.pos);
    if (n == 0) fail();  // a character no token starts with
    cs.tok_text = cs.src + cs.pos;
    cs.tok_len = n;
    cs.pos += n;
    if (cs.prev_token != TOK_DOT && reads_as_value(cs.tok_text, n)) return TOK_LITERAL;
    int p = cs.pos;
    while (is_blank(s[p])) ++p;
    if (s[p] == '(') {
        uint16_t code = find_function(cs.tok_text, n);
        return code ? code : uint16_t(TOK_UNKNOWN_FN);
    }
    return TOK_NAME;
}

void next_token() {
    cs.prev_token = cs.token;
    cs.token = scan_token();
}

// ------------------------------------------------------------------ tree

int add_constant(const char* text, int n) {
    const int size = 4 + n + (n & 1);
    if (cs.const_len + size >= EXPR_CONST_LIMIT) fail();
    const int off = cs.const_len;
    uint8_t* p = cs.consts + off;
    put16(p, values::TEXT);
    put16(p + 2, uint16_t(n));
    std::memcpy(p + 4, text, size_t(n));
    if (n & 1) p[4 + n] = 0;
    cs.const_len += size;
    return off;
}

int new_node(uint16_t kind) {
    if (cs.node_count >= MAX_EXPR_NODES) fail();
    const int i = cs.node_count++;
    cs.nodes[i] = {kind, 0, 0, -1, -1, -1};
    return i;
}

void append_child(int parent, int child) {
    expr_node& p = cs.nodes[parent];
    if (p.last_child < 0)
        p.first_child = int16_t(child);
    else
        cs.nodes[p.last_child].next_sibling = int16_t(child);
    p.last_child = int16_t(child);
    ++p.child_count;
}

int leaf_from_token(uint16_t kind) {
    const int i = new_node(kind);
    cs.nodes[i].operand = uint16_t(add_constant(cs.tok_text, cs.tok_len));
    return i;
}

int binary(uint16_t kind, int left, int right) {
    const int i = new_node(kind);
    append_child(i, left);
    append_child(i, right);
    return i;
}

// ---------------------------------------------------------------- grammar

int parse_expression();

bool is_function_token(uint16_t t) {
    return (t >= 1 && t <= 70) || (t >= 215 && t <= 218) || t == TOK_UNKNOWN_FN;
}

// Required argument count of a function code (-1: at least one).
int required_args(uint16_t code) {
    for (const auto& f : functions::FUNCTION_TABLE)
        if (f.code == code) return f.args;
    return 1;
}

int parse_function_call() {
    const uint16_t code = cs.token;
    const int node = new_node(code);
    if (code == TOK_UNKNOWN_FN) append_child(node, leaf_from_token(TOK_NAME));
    next_token();
    if (cs.token != TOK_LPAREN) fail();
    next_token();

    const int required = code == TOK_UNKNOWN_FN ? -2 : required_args(code);
    int args = 0;
    if (cs.token == TOK_RPAREN && (code == TOK_UNKNOWN_FN || required == 0)) {
        // "()" passes nothing to a function that takes no arguments.
    } else {
        for (;;) {
            if (cs.token == TOK_DELIM || cs.token == TOK_RPAREN) {
                append_child(node, new_node(TOK_NULL));  // an empty argument
                ++args;
            } else {
                // Blank-separated expressions are separate arguments.
                do {
                    append_child(node, parse_expression());
                    ++args;
                } while (cs.token != TOK_DELIM && cs.token != TOK_RPAREN);
            }
            if (cs.token == TOK_DELIM) {
                next_token();
                continue;
            }
            break;  // ")"
        }
    }
    if (required == functions::AT_LEAST_ONE ? args < 1 : (required >= 0 && args != required)) fail();
    if (cs.token != TOK_RPAREN) fail();
    next_token();
    return node;
}

int parse_primary() {
    switch (cs.token) {
        case TOK_NULL: {
            next_token();
            return new_node(TOK_NULL);
        }
        case TOK_LITERAL: case TOK_NAME: case TOK_QNAME: {
            const int i = leaf_from_token(cs.token);
            next_token();
            return i;
        }
        case TOK_LPAREN: {
            next_token();
            const int i = parse_expression();
            if (cs.token != TOK_RPAREN) fail();
            next_token();
            return i;
        }
        default:
            if (is_function_token(cs.token)) return parse_function_call();
            fail();
    }
}

int parse_unary() {
    switch (cs.token) {
        case TOK_PLUS:
            next_token();
            return parse_unary();
        case TOK_MINUS: case TOK_AMP: case TOK_DOT: {
            const uint16_t kind = cs.token == TOK_MINUS ? uint16_t(TOK_NEGATE) : cs.token;
            next_token();
            const int operand = parse_unary();
            const int i = new_node(kind);
            append_child(i, operand);
            return i;
        }
        default:
            return parse_primary();
    }
}

int parse_term3() {
    int left = parse_unary();
    while (cs.token == TOK_POWER) {
        next_token();
        left = binary(TOK_POWER, left, parse_unary());
    }
    return left;
}

int parse_term2() {
    int left = parse_term3();
    while (cs.token == TOK_STAR || cs.token == TOK_SLASH) {
        const uint16_t op = cs.token;
        next_token();
        left = binary(op, left, parse_term3());
    }
    return left;
}

int parse_term1() {
    int left = parse_term2();
    while (cs.token == TOK_PERCENT) {
        next_token();
        left = binary(TOK_PERCENT, left, parse_term2());
    }
    return left;
}

int parse_expression() {
    int left = parse_term1();
    while (cs.token == TOK_PLUS || cs.token == TOK_MINUS || cs.token == TOK_AMP) {
        const uint16_t op = cs.token;
        next_token();
        left = binary(op, left, parse_term1());
    }
    return left;
}

// list: expression { delimiter expression }. Text after a complete list that
// is not a separator is ignored.
int parse_list() {
    const int first = parse_expression();
    if (cs.token != TOK_DELIM) return first;
    const int list = new_node(TOK_LIST);
    append_child(list, first);
    while (cs.token == TOK_DELIM) {
        next_token();
        append_child(list, parse_expression());
    }
    return list;
}

// --------------------------------------------------------------- generator

void emit(uint8_t b) {
    if (cs.code_len + 1 >= EXPR_CODE_LIMIT) fail();
    cs.code[cs.code_len++] = b;
}

void emit_push_const(uint16_t const_offset) {
    emit(OP_PUSH_CONST);
    emit(uint8_t(const_offset));
    emit(uint8_t(const_offset >> 8));
}

// parent: the node's parent (-1 at the root). in_argument: somewhere inside a
// function's argument (literals are then typed by their look rather than by
// the expected type).
void generate(int index, int parent, bool in_argument) {
    const expr_node& n = cs.nodes[index];
    const uint16_t parent_kind = parent >= 0 ? cs.nodes[parent].kind : uint16_t(TOK_END);
    const bool under_unary_amp = parent_kind == TOK_AMP && cs.nodes[parent].child_count == 1;
    switch (n.kind) {
        case TOK_LITERAL:
            emit_push_const(n.operand);
            emit(in_argument ? OP_TEXT_TO_GUESSED : OP_TEXT_TO_EXPECTED);
            return;
        case TOK_NAME: case TOK_QNAME:
            emit_push_const(n.operand);
            if (under_unary_amp) return;  // the name itself, for unary "&"
            if (n.kind == TOK_QNAME)
                emit(OP_COLUMN_REF);
            else
                emit(parent_kind == TOK_DOT ? OP_VAR_REF_ZERO : OP_COLUMN_OR_VAR);
            return;
        case TOK_NULL:
            emit(OP_PUSH_NULL_TEXT);
            return;
        default:
            break;
    }

    const bool function = is_function_token(n.kind);
    int child = n.first_child;
    if (n.kind == TOK_UNKNOWN_FN) {  // the function's name, as a plain text
        emit_push_const(cs.nodes[child].operand);
        child = cs.nodes[child].next_sibling;
    }
    for (; child >= 0; child = cs.nodes[child].next_sibling)
        generate(child, index, in_argument || function);

    switch (n.kind) {
        case TOK_PLUS: case TOK_MINUS: case TOK_STAR: case TOK_SLASH: case TOK_POWER: case TOK_PERCENT:
            emit(uint8_t(n.kind));
            return;
        case TOK_AMP:
            emit(n.child_count == 2 ? OP_JOIN : OP_UNARY_AMP);
            return;
        case TOK_NEGATE: emit(OP_NEGATE); return;
        case TOK_DOT: return;
        case TOK_LIST:
            emit(OP_LIST);
            emit(uint8_t(n.child_count));
            return;
        case TOK_UNKNOWN_FN:
            emit(OP_UNKNOWN_FN);
            emit(uint8_t(n.child_count));
            return;
        default:
            emit(uint8_t(n.kind));
            if (n.kind == 0x07 || n.kind == 0x08 || n.kind == 0x09) emit(uint8_t(n.child_count));
            return;
    }
}

// Length of the scratch instruction at i. The list instruction is followed by
// its count byte.
int scratch_length(int i) {
    if (cs.code[i] == OP_LIST) return 2;
    return int(machine::instruction_length([&](uint32_t k) -> uint8_t {
        return i + int(k) < cs.code_len ? cs.code[i + int(k)] : 0;
    }));
}

// Copies the block into the buffer, each push_const becoming push_rel_const
// with the constant's data offset counted from the first instruction.
bool finish(int buffer_size, uint8_t* buffer) {
    const int total = cs.code_len + cs.const_len;
    if (buffer == nullptr || buffer_size < 2 + total) return false;
    uint8_t* out = buffer + 2;
    for (int i = 0; i < cs.code_len;) {
        int len = scratch_length(i);
        if (len < 1 || i + len > cs.code_len) len = cs.code_len - i;
        std::memcpy(out + i, cs.code + i, size_t(len));
        if (cs.code[i] == OP_PUSH_CONST && len == 3) {
            const int const_offset = cs.code[i + 1] | (cs.code[i + 2] << 8);
            out[i] = OP_PUSH_REL_CONST;
            put16(out + i + 1, uint16_t(cs.code_len + const_offset + 2));
        }
        i += len;
    }
    std::memcpy(out + cs.code_len, cs.consts, size_t(cs.const_len));
    put16(buffer, uint16_t(total));
    return true;
}

}  // namespace

bool compile_expression(int mode, const char* source, int buffer_size, uint8_t* buffer) {
    if (mode != 0 || source == nullptr) return false;
    if (strnlen(source, EXPR_SOURCE_LIMIT + 1) > size_t(EXPR_SOURCE_LIMIT)) return false;
    cs.src = source;
    cs.pos = 0;
    cs.token = cs.prev_token = TOK_END;
    cs.node_count = 0;
    cs.code_len = 0;
    cs.const_len = 0;
    try {
        next_token();
        const int root = parse_list();
        generate(root, -1, false);
        emit(OP_RETURN_VALUE);
        if (cs.code_len & 1) emit(0);
    } catch (const compile_error&) {
        return false;
    }
    return finish(buffer_size, buffer);
}

}  // namespace revive::expr
