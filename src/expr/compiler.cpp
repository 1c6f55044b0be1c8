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
#include "core/memory.h"
#include "core/opcodes.h"
#include "core/settings.h"
#include "core/value.h"
#include "expr/layer.h"

namespace revive::expr {

namespace {

using machine::put16;

// Opcodes the generator emits besides operator and function codes, by their
// names in the opcode table. Unary "&" (absent_50) and a list (fatal_zero)
// compile to opcodes that end the program; a function this system does not
// have compiles to absent_5d.
using machine::opcode_of;

// Each built-in function compiles to the opcode table's row of its name.
consteval bool function_codes_match_the_opcode_table() {
    for (const auto& f : functions::FUNCTION_TABLE) {
        const char* m = machine::OPCODES[f.code].mnemonic;
        for (const char* n = f.name; *n; ++n, ++m)
            if (*m != (*n >= 'A' && *n <= 'Z' ? char(*n - 'A' + 'a') : *n)) return false;
        if (*m) return false;
    }
    return true;
}
static_assert(function_codes_match_the_opcode_table(), "a FUNCTION_TABLE code names another opcode");

struct compile_error {};

[[noreturn]] void fail() { throw compile_error{}; }


// ---------------------------------------------------------------- characters

inline bool is_setting(unsigned char c, uint16_t setting) { return setting != 0 && c == setting; }

// Space, tab and the blank character separate words.
inline bool is_blank(expr_layer& e, unsigned char c) {
    return c == ' ' || c == '\t' || is_setting(c, e.current.blank_char);
}

// Where the text of the expression stops: its end, a new line, the line-end
// character (unless it is also the separator, which then takes precedence).
inline bool is_stop(expr_layer& e, unsigned char c) {
    const auto& set = e.current;
    return c == 0 || c == '\n' || c == '\r' ||
           (is_setting(c, set.line_end_char) && !is_setting(c, set.delimiter_char));
}

// End of a word for the null test: blanks, separators, line ends.
inline bool ends_plain_word(expr_layer& e, unsigned char c) {
    return is_stop(e, c) || is_blank(e, c) || is_setting(c, e.current.delimiter_char);
}

// End of an ordinary word: also the operator characters.
inline bool ends_word(expr_layer& e, unsigned char c) {
    if (ends_plain_word(e, c)) return true;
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
void skip_blanks_and_comments(expr_layer& e) {
    bool after_blank = false;
    for (;;) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(e.cs.src);
        if (is_blank(e, s[e.cs.pos])) {
            while (is_blank(e, s[e.cs.pos])) ++e.cs.pos;
            after_blank = true;
            continue;
        }
        if (after_blank && s[e.cs.pos] == '*' && s[e.cs.pos + 1] == '(') {
            int depth = 1;
            e.cs.pos += 2;
            while (depth > 0) {
                unsigned char c = s[e.cs.pos];
                if (c == 0) fail();
                if (c == '(') ++depth;
                if (c == ')') --depth;
                ++e.cs.pos;
            }
            continue;
        }
        return;
    }
}

// Reads a quoted string starting at the quote character; a doubled quote
// stands for one. Leaves the characters in cs.quoted.
void read_quoted(expr_layer& e, unsigned char quote) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(e.cs.src);
    int i = e.cs.pos + 1, n = 0;
    for (;;) {
        unsigned char c = s[i];
        if (c == 0) fail();  // unterminated quoted string
        if (c == quote) {
            if (s[i + 1] == quote) {
                e.cs.quoted[n++] = char(quote);
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        e.cs.quoted[n++] = char(c);
        ++i;
    }
    e.cs.pos = i;
    e.cs.tok_text = e.cs.quoted;
    e.cs.tok_len = n;
}

// Length of the ordinary word at p. "+" or "-" after an exponent letter that
// follows a digit (or a "." after a digit) stays in a word longer than two
// characters, so that 1.5E+3 is one word.
int word_length(expr_layer& e, const unsigned char* p) {
    int n = 0;
    for (;;) {
        unsigned char c = p[n];
        if ((c == '+' || c == '-') && n > 2 && upper(p[n - 1]) == 'E' &&
            (is_digit(p[n - 2]) || (p[n - 2] == '.' && is_digit(p[n - 3])))) {
            ++n;
            continue;
        }
        if (ends_word(e, c)) return n;
        ++n;
    }
}

// True when the word reads as a value of some type (literal) rather than a name.
bool reads_as_value(expr_layer& e, const char* s, int n) {
    if (values::text_is_null(e, s, uint16_t(n))) return true;
    uint8_t datum[8];
    return formats::guess_value_type(e, s, uint16_t(n), datum) != values::TEXT;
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

uint16_t scan_token(expr_layer& e) {
    skip_blanks_and_comments(e);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(e.cs.src);
    const unsigned char c = s[e.cs.pos];
    if (is_stop(e, c)) return TOK_END;

    const auto& set = e.current;
    const unsigned char quote = uint8_t(set.quote_char);

    // The null word is recognised on the plain word (so "-0-" is one word).
    {
        int n = 0;
        if (quote != 0 && c == quote) {
            n = 1;
            while (s[e.cs.pos + n] != 0 && s[e.cs.pos + n] != quote) ++n;
            if (s[e.cs.pos + n] == quote) ++n;
        } else {
            while (!ends_plain_word(e, s[e.cs.pos + n])) ++n;
        }
        if (n > 0 && values::text_is_null(e, e.cs.src + e.cs.pos, uint16_t(n))) {
            e.cs.pos += n;
            return TOK_NULL;
        }
    }

    switch (c) {
        case '%':
            if (e.cs.prev_token == TOK_DOT || e.cs.prev_token == TOK_AMP) {
                // A name such as %1 after "." or "&".
                e.cs.tok_text = e.cs.src + e.cs.pos;
                e.cs.tok_len = 1 + word_length(e, s + e.cs.pos + 1);
                e.cs.pos += e.cs.tok_len;
                return TOK_NAME;
            }
            ++e.cs.pos;
            return TOK_PERCENT;
        case '&': ++e.cs.pos; return TOK_AMP;
        case '\'': {
            int i = e.cs.pos + 1;
            while (s[i] != 0 && s[i] != '\'') ++i;
            if (s[i] == 0) fail();
            e.cs.tok_text = e.cs.src + e.cs.pos + 1;
            e.cs.tok_len = i - e.cs.pos - 1;
            e.cs.pos = i + 1;
            return TOK_QNAME;
        }
        case '(': ++e.cs.pos; return TOK_LPAREN;
        case ')': ++e.cs.pos; return TOK_RPAREN;
        case '*':
            if (s[e.cs.pos + 1] == '*') {
                e.cs.pos += 2;
                return TOK_POWER;
            }
            ++e.cs.pos;
            return TOK_STAR;
        case '+': ++e.cs.pos; return TOK_PLUS;
        case '-': ++e.cs.pos; return TOK_MINUS;
        case '/': ++e.cs.pos; return TOK_SLASH;
        case '<': case '=': case '>':
            ++e.cs.pos;
            if (s[e.cs.pos] == '>' || s[e.cs.pos] == '=') ++e.cs.pos;
            return TOK_COMPARE;
        default:
            break;
    }
    if (quote != 0 && c == quote) {
        read_quoted(e, quote);
        return e.cs.tok_len == 0 ? TOK_NULL : TOK_LITERAL;
    }
    if (is_setting(c, set.delimiter_char)) {
        ++e.cs.pos;
        return TOK_DELIM;
    }
    if (c == '.') {
        int n = 1;
        while (is_digit(s[e.cs.pos + n])) ++n;
        if (n > 1 && ends_word(e, s[e.cs.pos + n])) {  // ".5"
            e.cs.tok_text = e.cs.src + e.cs.pos;
            e.cs.tok_len = n;
            e.cs.pos += n;
            return TOK_LITERAL;
        }
        ++e.cs.pos;
        return TOK_DOT;
    }

    // An ordinary word: a literal when it reads as a value, else a name; the
    // word after "." is always a name.
    const int n = word_length(e, s + e.cs.pos);
    if (n == 0) fail();  // a character no token starts with
    e.cs.tok_text = e.cs.src + e.cs.pos;
    e.cs.tok_len = n;
    e.cs.pos += n;
    if (e.cs.prev_token != TOK_DOT && reads_as_value(e, e.cs.tok_text, n)) return TOK_LITERAL;
    int p = e.cs.pos;
    while (is_blank(e, s[p])) ++p;
    if (s[p] == '(') {
        uint16_t code = find_function(e.cs.tok_text, n);
        return code ? code : uint16_t(TOK_UNKNOWN_FN);
    }
    return TOK_NAME;
}

void next_token(expr_layer& e) {
    e.cs.prev_token = e.cs.token;
    e.cs.token = scan_token(e);
}

// ------------------------------------------------------------------ tree

int add_constant(expr_layer& e, const char* text, int n) {
    const int size = 4 + n + (n & 1);
    if (e.cs.const_len + size >= EXPR_CONST_LIMIT) fail();
    const int off = e.cs.const_len;
    uint8_t* p = e.cs.consts + off;
    put16(p, values::TEXT);
    put16(p + 2, uint16_t(n));
    std::memcpy(p + 4, text, size_t(n));
    if (n & 1) p[4 + n] = 0;
    e.cs.const_len += size;
    return off;
}

int new_node(expr_layer& e, uint16_t kind) {
    if (e.cs.node_count >= MAX_EXPR_NODES) fail();
    const int i = e.cs.node_count++;
    e.cs.nodes[i] = {kind, 0, 0, -1, -1, -1};
    return i;
}

void append_child(expr_layer& e, int parent, int child) {
    expr_node& p = e.cs.nodes[parent];
    if (p.last_child < 0)
        p.first_child = int16_t(child);
    else
        e.cs.nodes[p.last_child].next_sibling = int16_t(child);
    p.last_child = int16_t(child);
    ++p.child_count;
}

int leaf_from_token(expr_layer& e, uint16_t kind) {
    const int i = new_node(e, kind);
    e.cs.nodes[i].operand = uint16_t(add_constant(e, e.cs.tok_text, e.cs.tok_len));
    return i;
}

int binary(expr_layer& e, uint16_t kind, int left, int right) {
    const int i = new_node(e, kind);
    append_child(e, i, left);
    append_child(e, i, right);
    return i;
}

// ---------------------------------------------------------------- grammar

int parse_expression(expr_layer& e);

bool is_function_token(uint16_t t) {
    return (t >= 1 && t <= 70) || (t >= 215 && t <= 218) || t == TOK_UNKNOWN_FN;
}

// Required argument count of a function code (-1: at least one).
int required_args(uint16_t code) {
    for (const auto& f : functions::FUNCTION_TABLE)
        if (f.code == code) return f.args;
    return 1;
}

int parse_function_call(expr_layer& e) {
    const uint16_t code = e.cs.token;
    const int node = new_node(e, code);
    if (code == TOK_UNKNOWN_FN) append_child(e, node, leaf_from_token(e, TOK_NAME));
    next_token(e);
    if (e.cs.token != TOK_LPAREN) fail();
    next_token(e);

    const int required = code == TOK_UNKNOWN_FN ? -2 : required_args(code);
    int args = 0;
    if (e.cs.token == TOK_RPAREN && (code == TOK_UNKNOWN_FN || required == 0)) {
        // "()" passes nothing to a function that takes no arguments.
    } else {
        for (;;) {
            if (e.cs.token == TOK_DELIM || e.cs.token == TOK_RPAREN) {
                append_child(e, node, new_node(e, TOK_NULL));  // an empty argument
                ++args;
            } else {
                // Blank-separated expressions are separate arguments.
                do {
                    append_child(e, node, parse_expression(e));
                    ++args;
                } while (e.cs.token != TOK_DELIM && e.cs.token != TOK_RPAREN);
            }
            if (e.cs.token == TOK_DELIM) {
                next_token(e);
                continue;
            }
            break;  // ")"
        }
    }
    if (required == functions::AT_LEAST_ONE ? args < 1 : (required >= 0 && args != required)) fail();
    if (e.cs.token != TOK_RPAREN) fail();
    next_token(e);
    return node;
}

int parse_primary(expr_layer& e) {
    switch (e.cs.token) {
        case TOK_NULL: {
            next_token(e);
            return new_node(e, TOK_NULL);
        }
        case TOK_LITERAL: case TOK_NAME: case TOK_QNAME: {
            const int i = leaf_from_token(e, e.cs.token);
            next_token(e);
            return i;
        }
        case TOK_LPAREN: {
            next_token(e);
            const int i = parse_expression(e);
            if (e.cs.token != TOK_RPAREN) fail();
            next_token(e);
            return i;
        }
        default:
            if (is_function_token(e.cs.token)) return parse_function_call(e);
            fail();
    }
}

int parse_unary(expr_layer& e) {
    switch (e.cs.token) {
        case TOK_PLUS:
            next_token(e);
            return parse_unary(e);
        case TOK_MINUS: case TOK_AMP: case TOK_DOT: {
            const uint16_t kind = e.cs.token == TOK_MINUS ? uint16_t(TOK_NEGATE) : e.cs.token;
            next_token(e);
            const int operand = parse_unary(e);
            const int i = new_node(e, kind);
            append_child(e, i, operand);
            return i;
        }
        default:
            return parse_primary(e);
    }
}

int parse_term3(expr_layer& e) {
    int left = parse_unary(e);
    while (e.cs.token == TOK_POWER) {
        next_token(e);
        left = binary(e, TOK_POWER, left, parse_unary(e));
    }
    return left;
}

int parse_term2(expr_layer& e) {
    int left = parse_term3(e);
    while (e.cs.token == TOK_STAR || e.cs.token == TOK_SLASH) {
        const uint16_t op = e.cs.token;
        next_token(e);
        left = binary(e, op, left, parse_term3(e));
    }
    return left;
}

int parse_term1(expr_layer& e) {
    int left = parse_term2(e);
    while (e.cs.token == TOK_PERCENT) {
        next_token(e);
        left = binary(e, TOK_PERCENT, left, parse_term2(e));
    }
    return left;
}

int parse_expression(expr_layer& e) {
    int left = parse_term1(e);
    while (e.cs.token == TOK_PLUS || e.cs.token == TOK_MINUS || e.cs.token == TOK_AMP) {
        const uint16_t op = e.cs.token;
        next_token(e);
        left = binary(e, op, left, parse_term1(e));
    }
    return left;
}

// list: expression { delimiter expression }. Text after a complete list that
// is not a separator is ignored.
int parse_list(expr_layer& e) {
    const int first = parse_expression(e);
    if (e.cs.token != TOK_DELIM) return first;
    const int list = new_node(e, TOK_LIST);
    append_child(e, list, first);
    while (e.cs.token == TOK_DELIM) {
        next_token(e);
        append_child(e, list, parse_expression(e));
    }
    return list;
}

// --------------------------------------------------------------- generator

void emit(expr_layer& e, uint8_t b) {
    if (e.cs.code_len + 1 >= EXPR_CODE_LIMIT) fail();
    e.cs.code[e.cs.code_len++] = b;
}

void emit_push_const(expr_layer& e, uint16_t const_offset) {
    emit(e, opcode_of("push_const"));
    emit(e, uint8_t(const_offset));
    emit(e, uint8_t(const_offset >> 8));
}

// parent: the node's parent (-1 at the root). in_argument: somewhere inside a
// function's argument (literals are then typed by their look rather than by
// the expected type).
void generate(expr_layer& e, int index, int parent, bool in_argument) {
    const expr_node& n = e.cs.nodes[index];
    const uint16_t parent_kind = parent >= 0 ? e.cs.nodes[parent].kind : uint16_t(TOK_END);
    const bool under_unary_amp = parent_kind == TOK_AMP && e.cs.nodes[parent].child_count == 1;
    switch (n.kind) {
        case TOK_LITERAL:
            emit_push_const(e, n.operand);
            emit(e, in_argument ? opcode_of("text_to_guessed") : opcode_of("text_to_expected"));
            return;
        case TOK_NAME: case TOK_QNAME:
            emit_push_const(e, n.operand);
            if (under_unary_amp) return;  // the name itself, for unary "&"
            if (n.kind == TOK_QNAME)
                emit(e, opcode_of("column_ref_3"));
            else
                emit(e, parent_kind == TOK_DOT ? opcode_of("var_ref_zero") : opcode_of("column_ref_4"));
            return;
        case TOK_NULL:
            emit(e, opcode_of("push_null_text"));
            return;
        default:
            break;
    }

    const bool function = is_function_token(n.kind);
    int child = n.first_child;
    if (n.kind == TOK_UNKNOWN_FN) {  // the function's name, as a plain text
        emit_push_const(e, e.cs.nodes[child].operand);
        child = e.cs.nodes[child].next_sibling;
    }
    for (; child >= 0; child = e.cs.nodes[child].next_sibling)
        generate(e, child, index, in_argument || function);

    switch (n.kind) {
        case TOK_PLUS: case TOK_MINUS: case TOK_STAR: case TOK_SLASH: case TOK_POWER: case TOK_PERCENT:
            emit(e, uint8_t(n.kind));
            return;
        case TOK_AMP:
            emit(e, n.child_count == 2 ? opcode_of("join_blank") : opcode_of("absent_50"));
            return;
        case TOK_NEGATE: emit(e, opcode_of("negate")); return;
        case TOK_DOT: return;
        case TOK_LIST:
            emit(e, opcode_of("fatal_zero"));
            emit(e, uint8_t(n.child_count));
            return;
        case TOK_UNKNOWN_FN:
            emit(e, opcode_of("absent_5d"));
            emit(e, uint8_t(n.child_count));
            return;
        default:
            emit(e, uint8_t(n.kind));
            if (n.kind == 0x07 || n.kind == 0x08 || n.kind == 0x09) emit(e, uint8_t(n.child_count));
            return;
    }
}

// Length of the scratch instruction at i. The list instruction is followed by
// its count byte.
int scratch_length(expr_layer& e, int i) {
    if (e.cs.code[i] == opcode_of("fatal_zero")) return 2;
    return int(machine::instruction_length([&](uint32_t k) -> uint8_t {
        return i + int(k) < e.cs.code_len ? e.cs.code[i + int(k)] : 0;
    }));
}

// Copies the block into the buffer, each push_const becoming push_rel_const
// with the constant's data offset counted from the first instruction.
bool finish(expr_layer& e, int buffer_size, uint8_t* buffer) {
    const int total = e.cs.code_len + e.cs.const_len;
    if (buffer == nullptr || buffer_size < 2 + total) return false;
    uint8_t* out = buffer + 2;
    for (int i = 0; i < e.cs.code_len;) {
        int len = scratch_length(e, i);
        if (len < 1 || i + len > e.cs.code_len) len = e.cs.code_len - i;
        std::memcpy(out + i, e.cs.code + i, size_t(len));
        if (e.cs.code[i] == opcode_of("push_const") && len == 3) {
            const int const_offset = e.cs.code[i + 1] | (e.cs.code[i + 2] << 8);
            out[i] = opcode_of("push_rel_const");
            put16(out + i + 1, uint16_t(e.cs.code_len + const_offset + 2));
        }
        i += len;
    }
    std::memcpy(out + e.cs.code_len, e.cs.consts, size_t(e.cs.const_len));
    put16(buffer, uint16_t(total));
    return true;
}

}  // namespace

bool compile_expression(expr_layer& e, int mode, const char* source, int buffer_size, uint8_t* buffer) {
    if (mode != 0 || source == nullptr) return false;
    if (strnlen(source, EXPR_SOURCE_LIMIT + 1) > size_t(EXPR_SOURCE_LIMIT)) return false;
    e.cs.src = source;
    e.cs.pos = 0;
    e.cs.token = e.cs.prev_token = TOK_END;
    e.cs.node_count = 0;
    e.cs.code_len = 0;
    e.cs.const_len = 0;
    try {
        next_token(e);
        const int root = parse_list(e);
        generate(e, root, -1, false);
        emit(e, opcode_of("return_value"));
        if (e.cs.code_len & 1) emit(e, 0);
    } catch (const compile_error&) {
        return false;
    }
    return finish(e, buffer_size, buffer);
}

}  // namespace revive::expr
