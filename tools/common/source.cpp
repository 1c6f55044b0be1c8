// The source notation: a translator from statements to assembler lines, and
// a lifter from module code to statements. The lifter only ever proposes a
// text; an image is shown in the notation when that text compiles back to
// exactly the image's bytes, and as its disassembly otherwise, so nothing
// is guessed and nothing dropped.
#include "common/source.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>

#include "common/assembler.h"
#include "common/value_text.h"
#include "core/opcodes.h"
#include "core/value.h"

namespace revive::tools {

using machine::layout;
using machine::OPCODES;

namespace {


// ---------------------------------------------------------------- tables

// Infix operators: the spelling, the opcode's mnemonic and the binding
// (higher binds tighter). Comparisons (1) do not chain.
struct infix_op {
    // Matched against the text of one whole punctuation token, so a spelling of several characters
    // must also stand in the lexer's `multi` list.
    const char* symbol;
    const char* mnemonic;
    int prec;
};
// Read in both directions: the translator searches by symbol and emits the mnemonic, the lifter
// searches by mnemonic and writes the symbol. A new row must keep both lookups unambiguous, and
// its level must lie between 1 and 5, the levels that `binary` walks.
constexpr infix_op INFIX[] = {
    {"=", "eq", 1},           {"<>", "ne", 1},           {">=", "ge", 1},           {">", "gt", 1},
    {"<", "lt", 1},           {"<=", "le", 1},           {"~=", "eq_lenient", 1},   {"~<>", "ne_lenient", 1},
    {"~>=", "ge_lenient", 1}, {"~>", "gt_lenient", 1},   {"~<", "lt_lenient", 1},   {"~<=", "le_lenient", 1},
    {"+", "add", 2},          {"-", "subtract", 2},      {"&", "join_blank", 2},    {"%", "percent", 3},
    {"*", "multiply", 4},     {"/", "divide", 4},        {"**", "power", 5},
};
// The levels above the infix ones. A unary minus binds tighter than `**`, so -a ** b reads as (-a)
// ** b; a primary needs no parentheses anywhere.
constexpr int PREC_UNARY = 6, PREC_PRIMARY = 7;

// Values without operands spelled as words.
struct word_value {
    const char* word;
    const char* mnemonic;
};
constexpr word_value WORD_VALUES[] = {
    {"true", "push_true"}, {"false", "push_false"}, {"zero", "push_int_zero"}, {"nulltext", "push_null_text"}};

// declare_var's type operand by name.
constexpr const char* TYPE_NAMES[] = {"", "int", "real", "text", "date", "time", "currency", "double", "note"};

// Words of the notation; a variable of such a name is written `NAME`.
constexpr const char* KEYWORDS[] = {"and",  "or",   "not",  "at",   "in",      "with",     "as",     "nocheck",
                                    "show", "call", "declare", "while", "if",  "else",     "end",    "true",
                                    "false", "zero", "nulltext", "int", "real", "text",    "date",   "time",
                                    "currency", "double", "note", "bool", "null", "value", "password", "integer",
                                    "boolean", "eval"};
// Constant keywords whose operand is one token (or a type word for null).
constexpr const char* CONSTANT_WORDS[] = {"int", "integer", "real", "text", "date", "time", "currency",
                                          "double", "note", "bool", "boolean", "null"};

// The comparison is exact, so `Show` is an ordinary name while `show` is not. The translator uses
// it to refuse bare words, the lifter to decide when a variable needs backticks; both must see the
// same list.
bool is_keyword(const std::string& s) {
    for (const char* k : KEYWORDS)
        if (s == k) return true;
    return false;
}

// Returns the first table entry with this mnemonic, or -1. When several opcodes share a mnemonic
// the later ones cannot be reached by name, which is why the lifter asks `first_of_mnemonic`
// before it writes one.
int opcode_of(const std::string& mnemonic) {
    for (const auto& op : OPCODES)
        if (mnemonic == op.mnemonic) return op.code;
    return -1;
}

// True when writing the mnemonic and looking it up again gives this same opcode. The lifter leaves
// other opcodes out of statements and writes them as `op 0xNN`, since their name would stand for a
// different byte.
bool first_of_mnemonic(uint8_t opc) { return opcode_of(OPCODES[opc].mnemonic) == opc; }

// Value instructions the notation writes as an operator or a call: one
// result, a fixed number of operands (or b of them), no jump, return,
// block or statement.
bool value_instruction(uint8_t opc) {
    const machine::opcode_info& op = OPCODES[opc];
    if (op.pushes != 1 || (op.flags & (machine::F_RETURN | machine::F_JUMP | machine::F_STATEMENT |
                                       machine::F_BLOCK | machine::F_FATAL)))
        return false;
    // A negative pops means that the count comes from the operand byte. An instruction without an
    // operand has no such byte, so here the count must be fixed.
    if (op.lay == layout::none) return op.pops >= 0;
    return op.lay == layout::B;  // push_small_int, ave/max/min, member
}

bool counted_call(uint8_t opc) {  // layout B, b = the number of operands
    return OPCODES[opc].lay == layout::B && OPCODES[opc].pops < 0;
}

bool statement_instruction(uint8_t opc) {
    const machine::opcode_info& op = OPCODES[opc];
    // Returning instructions are left out although they may carry the statement flag, and so are
    // layouts with a word operand: the form op[b](args) has room for one byte only.
    return (op.flags & machine::F_STATEMENT) && !(op.flags & machine::F_RETURN) &&
           (op.lay == layout::none || op.lay == layout::B);
}

// Keywords fail as well, so a variable called `while` is written with backticks and reads back as
// a name and not as the start of a block.
bool plain_identifier(const std::string& s) {
    // The cast matters: the <cctype> functions are undefined for negative values, which a plain
    // char above 0x7F can have.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return !is_keyword(s);
}

// A name that can stand between backticks: printable, no backtick, no
// backslash or quote (it becomes a string of the assembler).
bool tick_name(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < 0x21 || c > 0x7E || c == '`' || c == '"' || c == '\\') return false;
    return true;
}

// ---------------------------------------------------------------- lexer

enum class tk { ident, number, string, tick, punct, end };

// A token of kind end has empty text when the line was read to its end, and holds the message when
// the lexing stopped at a fault.
struct token {
    tk kind;
    std::string text;  // strings keep their quotes and escapes
};

// Thrown by `fail` and caught in two places: `lex_line` turns it into an error token, and
// `source_to_assembler` turns it into the caller's error with the line number.
struct source_failure {
    std::string message;
};
[[noreturn]] void fail(const std::string& m) { throw source_failure{m}; }

// Lexes one line. A fault ends the tokens with an error token (kind end,
// the message as text), so that a line that turns out to be an assembler
// line is never refused here.
std::vector<token> lex_line(const std::string& s) {
    std::vector<token> out;
    try {
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == ';') {
            break;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            out.push_back({tk::ident, s.substr(i, j - i)});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // In a hexadecimal number `e` is a digit, so a sign after it is an operator: 0x1e+2
            // gives three tokens, while 1e+5 stays one.
            bool hex = c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X');
            size_t j = i;
            // Takes letters, dots and underscores freely and leaves it to the reader of the token
            // to refuse a malformed number. s[j - 1] exists whenever it is looked at, because the
            // first character is a digit and passes by the first test.
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '.' ||
                             (!hex && (s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                ++j;
            out.push_back({tk::number, s.substr(i, j - i)});
            i = j;
        } else if (c == '"') {
            // An escape is skipped as a pair, so \" does not end the string. With a backslash as
            // the last character j steps past the end, which the test below takes as unterminated.
            size_t j = i + 1;
            while (j < n && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            if (j >= n) fail("unterminated string");
            out.push_back({tk::string, s.substr(i, j + 1 - i)});
            i = j + 1;
        } else if (c == '`') {
            size_t j = s.find('`', i + 1);
            if (j == std::string::npos) fail("unterminated `name`");
            std::string name = s.substr(i + 1, j - i - 1);
            if (!tick_name(name)) fail("a `name` holds printable characters other than ` \" and \\");
            out.push_back({tk::tick, name});
            i = j + 1;
        } else {
            // Tried in order, so a longer spelling must come before its own beginning: with `~<`
            // ahead of `~<>`, the text ~<> would fall apart into ~< and >. Single characters are
            // tried only after all of these.
            static const char* const multi[] = {"~<>", "~>=", "~<=", "**", "<=", ">=", "<>", "~=", "~>", "~<"};
            bool done = false;
            for (const char* m : multi) {
                size_t len = std::strlen(m);
                if (s.compare(i, len, m) == 0) {
                    out.push_back({tk::punct, m});
                    i += len;
                    done = true;
                    break;
                }
            }
            if (done) continue;
            if (!std::strchr("()[],=+-*/%&<>{}@", c)) fail(format("unexpected character 0x%02X", static_cast<unsigned char>(c)));
            out.push_back({tk::punct, std::string(1, c)});
            ++i;
        }
    }
    } catch (const source_failure& f) {
        // The tokens read before the fault are kept, since `starts_statement` needs them to decide
        // whose line this is. Only when it is a statement does the message become an error.
        out.push_back({tk::end, f.message});
        return out;
    }
    out.push_back({tk::end, ""});
    return out;
}

// ---------------------------------------------------------------- translator

class line_compiler {
public:
    // A recursive-descent parser for one statement or one condition, emitting as it parses:
    // operands come out before their operator, in the order of a stack machine. The token list
    // must not be empty and must close with an end token, as `lex_line` leaves it, because `peek`
    // and `next` rely on that last element.
    explicit line_compiler(std::vector<token> t) : t_(std::move(t)) {}
    // The assembler lines so far. The caller copies them only after the whole line has parsed, so
    // a fault leaves no half statement in its output.
    std::vector<std::string> out;

    // Looking past the end gives the end token again, so callers can look ahead without checking
    // the length.
    const token& peek(size_t k = 0) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
    // Stays on the end token once it is reached. The reference remains valid after further calls
    // because the token list does not change during parsing.
    const token& next() {
        const token& t = peek();
        if (p_ < t_.size() - 1) ++p_;
        return t;
    }
    bool at(const char* punct) const { return peek().kind == tk::punct && peek().text == punct; }
    bool at_word(const char* w) const { return peek().kind == tk::ident && peek().text == w; }
    void expect(const char* punct) {
        if (!at(punct)) fail(std::string("expected '") + punct + "'" + found());
        next();
    }
    std::string found() const {
        if (peek().kind == tk::end) return " at the end of the line";
        return ", found '" + peek().text + "'";
    }
    bool at_end() const { return peek().kind == tk::end; }

    void emit(const std::string& line) { out.push_back(line); }

    // expressions
    void expression() { binary(1); }
    // One recursion level per binding strength; above level 5 only unary forms remain. The right
    // operand is read one level higher, which makes operators group to the left: a - b - c is (a -
    // b) - c, and ** does the same. 1 + 2 * 3 emits the pushes of 1, 2 and 3, then multiply, then
    // add.
    void binary(int level) {
        if (level > 5) return unary();
        binary(level + 1);
        for (;;) {
            const infix_op* op = nullptr;
            if (peek().kind == tk::punct)
                for (const auto& o : INFIX)
                    if (o.prec == level && peek().text == o.symbol) op = &o;
            if (!op) return;
            next();
            binary(level + 1);
            emit(op->mnemonic);
            if (level == 1) {  // comparisons do not chain
                // Without this test a = b = c would stop after the first comparison and be
                // reported as an unexpected '=' by whoever called, which says less about the
                // cause.
                for (const auto& o : INFIX)
                    if (o.prec == 1 && at(o.symbol)) fail("comparisons do not chain: use parentheses");
                return;
            }
        }
    }
    // Recursive, so - - x emits negate twice. The minus is an instruction of its own: -5 becomes
    // push_small_int 5 and negate, while `int -5` is a single constant.
    void unary() {
        if (at("-")) {
            next();
            unary();
            emit("negate");
            return;
        }
        primary();
    }
    // A name (a word or a `name`) as the TEXT constant that names it.
    static std::string name_string(const token& t) { return "\"" + t.text + "\""; }
    // Consumes its first token and then decides by that token, with a look at the next one for
    // calls. Each path emits code that leaves one value on the stack, which the operators and
    // argument counts above depend on.
    void primary() {
        const token& t = next();
        if (t.kind == tk::number) {
            char* end = nullptr;
            // Base 0 follows the C spelling: 0x10 is 16 and 010 is 8. Whatever strtol leaves
            // unread, such as the .5 of 1.5, refuses the number.
            long v = std::strtol(t.text.c_str(), &end, 0);
            if (*end || v < 0 || v > 255) fail("a bare number is a small INTEGER (0 to 255); write int " + t.text);
            emit("push_small_int " + std::to_string(v));
        } else if (t.kind == tk::string) {
            // The token still has its quotes and escapes, so it goes to the assembler as written
            // and is decoded there.
            emit("push_const text " + t.text);
        } else if (t.kind == tk::tick) {
            // A variable's value takes two steps: its name as a TEXT constant, then var_ref to
            // look it up. Bare words take the same two steps at the end of this function.
            emit("push_const text " + name_string(t));
            emit("var_ref");
        } else if (t.kind == tk::punct && t.text == "(") {
            expression();
            expect(")");
        } else if (t.kind == tk::punct && t.text == "@") {
            emit("push_const " + label_operand());
        } else if (t.kind == tk::punct && t.text == "{") {
            // The block's lines are nested between braces and close with return_value, the shape
            // that `lifter::value` recognises as { E }.
            emit("push_block {");
            expression();
            expect("}");
            emit("return_value");
            emit("}");
        } else if (t.kind == tk::ident) {
            if (at("(") || at("[")) return call(t.text);  // before the words: int(X) is the function
            if (t.text == "eval") {  // a variable's text evaluated as an expression
                const token& n = next();
                if (!((n.kind == tk::ident && !is_keyword(n.text)) || n.kind == tk::tick))
                    fail("eval needs a variable's name");
                emit("push_const text " + name_string(n));
                emit("dot_ref_eval");
                return;
            }
            for (const auto& w : WORD_VALUES)
                if (t.text == w.word) return emit(w.mnemonic);
            for (const char* k : CONSTANT_WORDS)
                if (t.text == k) return constant(t.text);
            // Reached by words that have no meaning as a value, such as `with`. Refusing them
            // catches an operand left out, as in `show at 1`, that would otherwise read a variable
            // named at.
            if (is_keyword(t.text)) fail("'" + t.text + "' is a word of the notation: write `" + t.text + "`");
            emit("push_const text " + name_string(t));
            emit("var_ref");
        } else {
            fail("expected a value" + std::string(t.kind == tk::end ? " at the end of the line" : ", found '" + t.text + "'"));
        }
    }
    // Passes keyword and operand to the assembler without judging them; whether the operand suits
    // the type is decided there. For `null` the operand is a type word instead of a number or
    // string.
    void constant(const std::string& keyword) {
        std::string operand;
        if (keyword == "null") {
            if (peek().kind != tk::ident) fail("null needs a type");
            operand = next().text;
        } else {
            // The lexer delivers the sign as a token of its own, so it is joined to the value
            // here: `int -300` gives push_const int -300.
            if (at("-")) {
                next();
                operand = "-";
            }
            if (peek().kind != tk::number && peek().kind != tk::string) fail(keyword + " needs its value" + found());
            operand += next().text;
        }
        emit("push_const " + keyword + " " + operand);
    }
    // op(args) or op[b](args): a value instruction by its mnemonic.
    void call(const std::string& mnemonic) {
        int opc = opcode_of(mnemonic);
        if (opc < 0 || !value_instruction(uint8_t(opc)) || mnemonic == "push_const")
            fail("'" + mnemonic + "' is not a value instruction");
        const machine::opcode_info& op = OPCODES[size_t(opc)];
        // -1 stands for no bracket at all, which differs from [0].
        long b = -1;
        if (at("[")) {
            next();
            b = byte_operand();
            expect("]");
        }
        int args = arguments();
        // The operand byte of these instructions is the argument count, so it is taken from the
        // list: max(a, b, c) emits the three values and then max 3. A bracket is tolerated when it
        // names the same count.
        if (counted_call(uint8_t(opc))) {
            if (b >= 0 && b != args) fail(mnemonic + " takes the count of its arguments");
            emit(mnemonic + " " + std::to_string(args));
        } else if (op.lay == layout::B) {
            // Here the byte is independent of the arguments, so it has to be written out, and the
            // argument count must equal the fixed pops of the table or the stack would be left
            // unbalanced.
            if (b < 0) fail(mnemonic + " needs its operand: " + mnemonic + "[N](...)");
            if (args != op.pops) fail(mnemonic + format(" takes %d operand(s)", op.pops));
            emit(mnemonic + " " + std::to_string(b));
        } else {
            if (b >= 0) fail(mnemonic + " has no operand byte");
            if (args != op.pops) fail(mnemonic + format(" takes %d operand(s)", op.pops));
            emit(mnemonic);
        }
    }
    std::string label_operand() {
        if (peek().kind != tk::ident) fail("expected a label after '@'" + found());
        return next().text;
    }
    long byte_operand() {
        const token& t = next();
        char* end = nullptr;
        // `end` is set only for a number token, so the test below must check the kind first;
        // otherwise it would read through a null pointer.
        long v = t.kind == tk::number ? std::strtol(t.text.c_str(), &end, 0) : -1;
        if (t.kind != tk::number || *end || v < 0 || v > 255) fail("expected a byte (0 to 255)");
        return v;
    }
    // Returns how many values were pushed. () is valid and gives 0; after a comma another
    // expression must follow, so a trailing comma is refused.
    int arguments() {
        expect("(");
        int n = 0;
        if (!at(")")) {
            for (;;) {
                expression();
                ++n;
                if (!at(",")) break;
                next();
            }
        }
        expect(")");
        return n;
    }

    // a name operand: IDENT, `name`, "string" or (expression)
    void name_operand() {
        // Pushes the name itself, without the var_ref that `primary` would add: after `call`, the
        // word M means the text "M" and not the content of a variable M. A computed name needs
        // parentheses.
        const token& t = peek();
        if (t.kind == tk::ident && !is_keyword(t.text)) {
            next();
            emit("push_const text " + name_string(t));
        } else if (t.kind == tk::tick) {
            next();
            emit("push_const text " + name_string(t));
        } else if (t.kind == tk::string) {
            next();
            emit("push_const text " + t.text);
        } else if (at("@")) {
            next();
            emit("push_const " + label_operand());
        } else if (at("(")) {
            next();
            expression();
            expect(")");
        } else {
            fail("expected a name" + found());
        }
    }

    // A condition chain: [not] E { (and|or) [not] E }.
    void condition() {
        for (;;) {
            // `not` covers one term and is folded into the exit or return that follows it. `a and
            // not b` emits a, and_exit, b, return_not. The terms are joined strictly in the order
            // written, with no precedence between and and or and no parentheses around them.
            bool negated = at_word("not");
            if (negated) next();
            expression();
            if (at_word("and") || at_word("or")) {
                bool is_and = next().text == "and";
                emit(is_and ? (negated ? "and_not_exit" : "and_exit") : (negated ? "or_not_exit" : "or_exit"));
                continue;
            }
            emit(negated ? "return_not" : "return_truth");
            return;
        }
    }

    // The statement's end: a checkpoint unless `nocheck` follows.
    void finish_statement() {
        bool check = true;
        if (at_word("nocheck")) {
            next();
            check = false;
        }
        // The end token is required even after `nocheck`, so leftovers on the line are reported
        // instead of dropped.
        if (!at_end()) fail("unexpected '" + peek().text + "' after the statement");
        if (check) emit("statement_end");
    }

    void statement();

private:
    std::vector<token> t_;
    // Index of the token to be read next; it stays at most at the last element, the end token.
    size_t p_ = 0;
};

// Assignment is tested before the statement words, so `end = 1` sets a variable named end. In each
// form the values are emitted first, in stack order, then the instruction, then the checkpoint
// from `finish_statement`.
void line_compiler::statement() {
    const token& first = peek();
    if ((first.kind == tk::ident || first.kind == tk::tick) && peek(1).kind == tk::punct && peek(1).text == "=") {
        next();
        next();
        // The name goes below the value on the stack; `lifter::window` reads the two back in this
        // order.
        emit("push_const text " + name_string(first));
        expression();
        emit("assign");
        return finish_statement();
    }
    std::string w = first.text;
    next();
    if (w == "declare") {
        const token& n = next();
        if (!((n.kind == tk::ident && !is_keyword(n.text)) || n.kind == tk::tick)) fail("expected the variable's name");
        emit("push_const text " + name_string(n));
        if (!at_word("as")) fail("expected 'as' and the type" + found());
        next();
        long type = -1;
        // A number gives the type byte directly, for operands that have no name. The lifter writes
        // such types in this form.
        if (peek().kind == tk::number) {
            type = byte_operand();
        } else {
            const token& t = next();
            // The index in TYPE_NAMES is the operand byte: `declare x as text` ends in declare_var
            // 3.
            for (int i = 1; i <= 8; ++i)
                if (t.text == TYPE_NAMES[i]) type = i;
            if (type < 0) fail("unknown type '" + t.text + "'");
        }
        emit("declare_var " + std::to_string(type));
        return finish_statement();
    }
    if (w == "show") {
        expression();
        // The low four bits count the shown value and its position, 1 to 3, and 0x10 tells that a
        // colour follows. `show x at 1, 2 in c` pushes four values and emits display 19, that is 3
        // | 0x10.
        int n = 1, colour = 0;
        if (at_word("at")) {
            next();
            expression();
            ++n;
            if (at(",")) {
                next();
                expression();
                ++n;
            }
        }
        if (at_word("in")) {
            next();
            expression();
            colour = 0x10;
        }
        emit("display " + std::to_string(n | colour));
        return finish_statement();
    }
    if (w == "call") {
        name_operand();
        // The byte shares its bits: 0x80 says that a second name follows the first, the low seven
        // bits count the arguments. `call M in L with 1, 2` gives 0x82.
        int flags = 0;
        if (at_word("in")) {
            next();
            name_operand();
            flags = 0x80;
        }
        int n = 0;
        if (at_word("with")) {
            next();
            for (;;) {
                expression();
                ++n;
                if (!at(",")) break;
                next();
            }
        }
        // An argument count of 128 would set the 0x80 bit and be read as the second name's flag.
        if (n > 127) fail("a call passes at most 127 arguments");
        emit(format("call_module 0x%02X", n | flags));
        return finish_statement();
    }
    // op(args) or op[b](args): a statement instruction by its mnemonic.
    int opc = opcode_of(w);
    if (opc < 0 || !statement_instruction(uint8_t(opc))) fail("'" + w + "' is not a statement");
    long b = -1;
    if (at("[")) {
        next();
        b = byte_operand();
        expect("]");
    }
    // The two sides must agree: an operand byte is given exactly when the instruction's layout has
    // one.
    if ((OPCODES[size_t(opc)].lay == layout::B) != (b >= 0))
        fail(w + (b >= 0 ? " has no operand byte" : " needs its operand: " + w + "[N](...)"));
    int args = arguments();
    (void)args;
    emit(b >= 0 ? w + " " + std::to_string(b) : w);
    finish_statement();
}

// Decides between a statement and an assembler line from the first two tokens, so it also works on
// a list cut short by a fault. A label such as `again:` yields one word and an error token for the
// colon, and passes as an assembler line.
bool starts_statement(const std::vector<token>& t) {
    if (t.empty() || t[0].kind == tk::end) return false;
    if ((t[0].kind == tk::ident || t[0].kind == tk::tick) && t.size() > 1 && t[1].kind == tk::punct && t[1].text == "=")
        return true;
    if (t[0].kind != tk::ident) return false;
    static const char* const words[] = {"declare", "show", "call", "while", "if", "else", "end"};
    for (const char* w : words)
        if (t[0].text == w) return true;
    // A mnemonic directly followed by ( or [ is the call form of a statement; with any other
    // second token the line belongs to the assembler.
    return t.size() > 1 && t[1].kind == tk::punct && (t[1].text == "(" || t[1].text == "[");
}

// Whether an assembler line continues on the next one (a "\" at its end,
// outside strings and comments).
bool continues(const std::string& line) {
    // The last character that counts, with blanks, comments and the inside of strings left out.
    char last = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ';') break;
        if (c == '"' || c == '\'') {
            char q = c;
            for (++i; i < line.size() && line[i] != q; ++i)
                if (line[i] == '\\') ++i;
            // Recording the quote makes a string at the end of the line count as its quote, so a
            // backslash inside it does not pass for a continuation.
            last = q;
            continue;
        }
        if (c != ' ' && c != '\t' && c != '\r') last = c;
    }
    return last == '\\';
}

// The first word of a line, for telling statements from assembler lines
// cheaply: a line whose first character cannot begin a statement passes.
bool may_be_statement(const std::string& line) {
    size_t i = line.find_first_not_of(" \t\r");
    if (i == std::string::npos) return false;
    char c = line[i];
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '`';
}

}  // namespace

// Works line by line: assembler lines are copied as they are, statements replaced by their lines,
// and while/if blocks tracked on a stack. On failure `error` and `error_line` are set and `out`
// holds only what came before the fault, so it is usable only when true is returned.
bool source_to_assembler(const std::string& source, std::string& out, std::vector<int>& line_map, std::string& error,
                         int& error_line) {
    out.clear();
    line_map.clear();
    struct open_block {
        char kind;  // 'w' while, 'i' if, 'e' if with its else
        // Part of the generated label names, so nested and successive blocks do not collide. It is
        // drawn from a counter that starts at 1 and is not reused within one source.
        int id;
        // Where the block was opened, reported when its `end` does not come.
        int line;
    };
    std::vector<open_block> open;
    int next_id = 0, line_no = 0;
    // True while the previous assembler line runs on into this one. Such a line is copied
    // untested, since its start could look like a statement.
    bool continued = false;
    size_t pos = 0;
    // The one way into `out`, so that `line_map` gets exactly one entry per output line. A
    // statement that becomes four lines gives four entries with the same source line, which lets
    // assembler errors be traced back.
    auto put = [&](const std::string& s) {
        out += s;
        out += '\n';
        line_map.push_back(line_no);
    };
    // The bound includes the size itself, so a final line without a newline is handled too. A text
    // that ends in a newline gives one empty line at the end, which the test below drops.
    while (pos <= source.size()) {
        size_t nl = source.find('\n', pos);
        if (nl == std::string::npos) nl = source.size();
        std::string line = source.substr(pos, nl - pos);
        bool last = nl == source.size();
        pos = nl + 1;
        ++line_no;
        if (last && line.empty()) break;
        if (continued || !may_be_statement(line)) {
            continued = continues(line);
            put(line);
            continue;
        }
        try {
            std::vector<token> t = lex_line(line);
            if (!starts_statement(t)) {
                continued = continues(line);
                put(line);
                continue;
            }
            // The line is known to be a statement by now, so a fault stored by the lexer counts.
            if (!t.back().text.empty()) fail(t.back().text);
            // Empty for a name in backticks, so a variable written `end` is not taken for the end
            // of a block.
            const std::string w = t[0].kind == tk::ident ? t[0].text : "";
            bool assignment = t.size() > 1 && t[1].kind == tk::punct && t[1].text == "=";
            if (!assignment && (w == "while" || w == "if")) {
                open_block b{w == "while" ? 'w' : 'i', ++next_id, line_no};
                // The condition starts after the keyword. The copy still closes with the end token
                // that the compiler needs.
                line_compiler c(std::vector<token>(t.begin() + 1, t.end()));
                c.condition();
                if (!c.at_end()) fail("unexpected '" + c.peek().text + "' after the condition");
                // The head label stands before the condition's block, so each round tests the
                // condition again. `while x < 3` becomes __c1_head:, the block with x, 3, lt and
                // return_truth, then loop_test __c1_end; the matching `end` adds jump_abs
                // __c1_head and __c1_end:.
                if (b.kind == 'w') put(format("__c%d_head:", b.id));
                put("push_block {");
                for (const auto& s : c.out) put(s);
                put("}");
                // An if leaves for its else label whether or not an `else` will come, as this is
                // not known yet. Without one, `end` defines that label.
                put(format("loop_test __c%d_%s", b.id, b.kind == 'w' ? "end" : "else"));
                open.push_back(b);
                continue;
            }
            if (!assignment && (w == "else" || w == "end")) {
                // Two tokens are the word and the end token.
                if (t.size() != 2) fail("'" + w + "' stands alone on its line");
                if (open.empty()) fail("'" + w + "' without an open while or if");
                open_block& b = open.back();
                if (w == "else") {
                    if (b.kind != 'i') fail("'else' belongs to an if");
                    // The jump belongs to the first branch and takes it past the second, so it has
                    // to come before the else label.
                    put(format("jump_abs __c%d_end", b.id));
                    put(format("__c%d_else:", b.id));
                    // Makes a second `else` fail the test above and lets `end` choose the end
                    // label.
                    b.kind = 'e';
                    continue;
                }
                if (b.kind == 'w') put(format("jump_abs __c%d_head", b.id));
                // Closes the label that is still undefined: else for an if without `else`, end for
                // a while or for an if that had one.
                put(format("__c%d_%s:", b.id, b.kind == 'i' ? "else" : "end"));
                open.pop_back();
                continue;
            }
            line_compiler c(t);
            c.statement();
            for (const auto& s : c.out) put(s);
        } catch (const source_failure& f) {
            error = f.message;
            error_line = line_no;
            return false;
        }
    }
    // Names the innermost open block, the one whose `end` was expected next.
    if (!open.empty()) {
        error = std::string(open.back().kind == 'w' ? "while" : "if") + " without its end";
        error_line = open.back().line;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- lifter

namespace {

struct insn {
    // Offset from the start of the image, also inside nested blocks, and the length with operands
    // and any block content.
    uint32_t pos, len;
    uint8_t op;
    // Both operand fields are filled for each instruction without regard to its layout, so they
    // mean something only where the layout has that operand.
    uint16_t w;  // the word operand (layout W)
    uint8_t b;   // the byte operand (layout B)
    // The offset just behind the instruction; for a block it serves as the end position of its
    // content.
    uint32_t content_end;
    std::vector<insn> body;  // the content of a code block
};

// The state of one attempt: `decode` and `analyse` fill it, the lifter reads it. The bytes are
// borrowed and must outlive it.
struct image_code {
    const uint8_t* code;
    uint32_t n;
    std::vector<insn> top;
    uint32_t code_end = 0;     // where the instructions end
    std::map<uint32_t, int> refs;  // jump targets and how many jumps name them
    std::map<uint32_t, std::string> constants;  // data offset -> spelling (without the dot)
    std::set<uint32_t> labelled;                // constants named by label, not pooled
    std::vector<uint32_t> ref_order;            // push_const operands in the order of the text
    std::vector<std::string> data_lines;        // the labelled constants, between code and pool
    bool has_pool = false;
    uint32_t tail_zeros = 0;
    uint32_t limit = 0;  // the instructions end here at the latest
    // Reads zero beyond the image, so the operands of a cut-off instruction can be fetched before
    // its length is checked.
    uint8_t at(uint32_t i) const { return i < n ? code[i] : 0; }
};

// Decodes [start, end) into instructions; at the top level (`top`) the
// decoding also stops where the first constant that the code names lies.
bool decode(image_code& ic, uint32_t start, uint32_t end, std::vector<insn>& out, uint32_t& stop,
            std::set<uint32_t>& const_refs, bool top) {
    uint32_t p = start;
    // At the top level the bound is read anew each time, because a push_const met on the way can
    // lower it.
    while (p < (top ? ic.limit : end)) {
        uint8_t opc = ic.code[p];
        const machine::opcode_info& op = OPCODES[opc];
        uint32_t len = machine::instruction_length([&](uint32_t i) { return ic.at(p + i); });
        // Added in 64 bits, so that a large length cannot wrap around and pass.
        if (uint64_t(p) + len > end) return false;
        insn in{p, len, opc, uint16_t(ic.at(p + 1) | (ic.at(p + 2) << 8)), ic.at(p + 1), p + len, {}};
        std::string fam = op.family;
        if (op.flags & machine::F_BLOCK) {
            // For this opcode the content starts at an even offset: a block at 0x10 has a padding
            // byte at 0x13 and content from 0x14, one at 0x11 has content from 0x14 without
            // padding. The padding must be zero, since the text has no place to record another
            // value.
            uint32_t head = (opc == 0xFA && ((p + 3) & 1)) ? 4 : 3;
            if (head > len || (head == 4 && ic.at(p + 3) != 0)) return false;
            uint32_t inner_stop = 0;
            // The content must be used up exactly; an instruction that crosses the block's end
            // makes the whole image unliftable.
            if (!decode(ic, p + head, p + len, in.body, inner_stop, const_refs, false) || inner_stop != p + len)
                return false;
        } else if (fam == "jump_rel" || fam == "jump_abs" || fam == "loop_test") {
            // A relative jump counts from its own first byte and wraps at 64 KiB: at 0x0100 the
            // operand 0xFFF0 leads to 0x00F0. `asm_line` repeats this formula, and both must give
            // the same target.
            uint32_t t = fam == "jump_rel" ? uint32_t((p + in.w) & 0xFFFF) : in.w;
            ic.refs[t]++;
        } else if (fam == "push_const") {
            // The operand points two bytes into the constant, so smaller values have no room for
            // its start, and the subtraction below would wrap.
            if (in.w < 2) return false;
            const_refs.insert(in.w);
            ic.ref_order.push_back(in.w);
            // Constants lie behind the code, so the lowest one ends it: an operand of 0x40 means
            // that the instructions stop at 0x3E at the latest.
            ic.limit = std::min<uint32_t>(ic.limit, uint32_t(in.w) - 2);
        } else if (fam == "push_rel_const") {
            return false;
        }
        out.push_back(std::move(in));
        p += len;
        if (p > ic.limit) return false;  // a constant inside the instructions
    }
    stop = p;
    return true;
}

// Splits the image into instructions, the constant pool behind them (in
// the order the assembler's pool would give) and trailing zero bytes.
bool analyse(image_code& ic, bool pool) {
    std::set<uint32_t> const_refs;
    uint32_t stop = 0;
    ic.limit = ic.n;
    if (!decode(ic, 0, ic.n, ic.top, stop, const_refs, true)) return false;
    uint32_t q = stop;
    if (!const_refs.empty()) {
        // A zero byte that pads the code to the first constant's even offset.
        if (!ic.top.empty() && ic.top.back().op == 0x00 && (ic.top.back().pos & 1) &&
            !ic.refs.count(ic.top.back().pos) && ic.top.back().pos + 1 == stop)
            ic.top.pop_back();
        // Taken again after the padding byte may have been removed, so that the byte is looked at
        // as a gap before the constants.
        uint32_t code_end = ic.top.empty() ? 0 : ic.top.back().pos + ic.top.back().len;
        // Constants, each one referred to, and single zero bytes before them.
        struct item {
            uint32_t pos, size;
            bool gap;
        };
        std::vector<item> items;
        q = code_end;
        while (q < ic.n) {
            // References name the offset two bytes behind a constant's start, so the test at q
            // looks for q + 2, and the one for a gap at q, with the constant starting at q + 1,
            // for q + 3.
            if (const_refs.count(q + 2)) {
                uint32_t size = 0;
                std::string spelling = constant_directive(ic.code, ic.n, q, size);
                if (spelling.empty()) return false;
                // Drops the leading dot of the directive; what is left serves as the operand of
                // push_const and, with the dot put back, as a data line.
                ic.constants[q + 2] = spelling.substr(1);
                items.push_back({q, size, false});
                q += size;
            } else if (ic.code[q] == 0 && const_refs.count(q + 3)) {
                items.push_back({q, 1, true});
                ++q;
            } else {
                break;
            }
        }
        // A constant that the code names but that does not lie in the unbroken run behind it
        // cannot be written, so the image is given up.
        for (uint32_t t : const_refs)
            if (!ic.constants.count(t)) return false;
        // The pool is the longest run at the end whose order is the order of
        // first use and whose values differ; the constants before it are
        // written where they lie and named by label.
        std::vector<uint32_t> first_use;
        // Reduces the references to their first occurrence, in the order of the text.
        std::set<uint32_t> seen;
        for (uint32_t t : ic.ref_order)
            if (seen.insert(t).second) first_use.push_back(t);
        size_t start = items.size();
        // Tries ever longer runs from the end and keeps the longest that fits. With constants A B
        // C and first uses B, C, A, the runs C and B C match their order of use but A B C does
        // not, so A gets a label and B C form the pool. With `pool` false the loop does not run
        // and each constant gets a label.
        for (size_t s = items.size(); pool && s-- > 0;) {
            if (items[s].gap) break;
            std::vector<uint32_t> run;
            std::set<std::string> values;
            bool distinct = true;
            for (size_t k = s; k < items.size(); ++k) {
                run.push_back(items[k].pos + 2);
                distinct = distinct && values.insert(ic.constants[items[k].pos + 2]).second;
            }
            std::vector<uint32_t> used;
            for (uint32_t t : first_use)
                if (std::find(run.begin(), run.end(), t) != run.end()) used.push_back(t);
            if (distinct && used == run) start = s;
        }
        ic.has_pool = start < items.size();
        for (size_t k = 0; k < start; ++k) {
            const item& it = items[k];
            // The pool's own padding byte comes back by itself.
            if (it.gap && k + 1 == start && start < items.size() && (it.pos & 1)) continue;
            if (it.gap) {
                ic.data_lines.push_back("    .byte 0x00");
                continue;
            }
            ic.labelled.insert(it.pos + 2);
            // The name carries the offset that push_const holds, not the constant's start, so that
            // the references written by `value` and `asm_line` spell the same label.
            ic.data_lines.push_back(format("C_%04X:", it.pos + 2));
            ic.data_lines.push_back("    ." + ic.constants[it.pos + 2]);
        }
    } else {
        // Without constants, zero bytes at the end are padding.
        while (!ic.top.empty() && ic.top.back().op == 0x00 && !ic.refs.count(ic.top.back().pos)) {
            q = ic.top.back().pos;
            ic.top.pop_back();
        }
    }
    // Computed again because zero instructions may have been taken off the end.
    ic.code_end = ic.top.empty() ? 0 : ic.top.back().pos + ic.top.back().len;
    if (const_refs.empty()) q = ic.code_end;
    // Whatever follows the code and constants must be zero, as only a fill can express it.
    for (uint32_t i = q; i < ic.n; ++i)
        if (ic.code[i] != 0) return false;
    ic.tail_zeros = ic.n - q;
    // Every jump lands on an instruction or the end of the instructions.
    std::set<uint32_t> starts;
    // Walks the nested blocks with a work list. The pointers stay valid because the instruction
    // tree is no longer changed.
    std::vector<const std::vector<insn>*> work{&ic.top};
    while (!work.empty()) {
        const std::vector<insn>* v = work.back();
        work.pop_back();
        for (const auto& in : *v) {
            starts.insert(in.pos);
            if (!in.body.empty()) work.push_back(&in.body);
        }
    }
    // A jump to the end of the code is allowed, as `finish` can put a label there. One into the
    // middle of an instruction has no line to carry its label and refuses the image.
    starts.insert(ic.code_end);
    for (const auto& [t, count] : ic.refs)
        if (!starts.count(t)) return false;
    return true;
}

// An expression as text, with the binding of its outermost operator.
struct node {
    std::string text;
    // Decides about parentheses when this text becomes an operand; names, constants and calls keep
    // the highest value.
    int prec = PREC_PRIMARY;
    bool name = false;       // a TEXT constant that can stand as a name
    std::string name_bytes;  // its characters
    std::string quoted;      // its string spelling
};

node leaf(const std::string& text) {
    node n;
    n.text = text;
    return n;
}

class lifter {
public:
    explicit lifter(image_code& ic) : ic_(ic) {}
    std::vector<std::string> lines;
    size_t statements = 0, asm_lines = 0;

    void region(const std::vector<insn>& v, size_t a, size_t b, int depth, uint32_t end_pos);
    void finish(bool implicit_tail);

private:
    image_code& ic_;
    // How many jumps to each offset a written while, if or else already expresses. Set against
    // `refs`, it tells whether a label is still needed.
    std::map<uint32_t, int> owned_;
    size_t zero_run_ = 1;  // zero bytes that the next assembler line stands for

    std::string indent(int depth) const { return std::string(size_t(4 + 4 * depth), ' '); }
    // Counts every jump to the offset, owned or not. Such an offset must begin a line of the text,
    // so it cannot lie inside an expression or statement.
    bool referred(uint32_t p) const {
        auto it = ic_.refs.find(p);
        return it != ic_.refs.end() && it->second > 0;
    }
    // Writes a label only when more jumps lead here than the blocks account for: with two
    // references and one owned, one jump remains and needs it. `owned_` must therefore be updated
    // before the call.
    void label(uint32_t p) {
        auto it = ic_.refs.find(p);
        if (it == ic_.refs.end()) return;
        auto o = owned_.find(p);
        if (it->second > (o == owned_.end() ? 0 : o->second)) lines.push_back(format("L_%04X:", p));
    }
    std::string label_name(uint32_t t) const { return format("L_%04X", t); }

    bool value(const insn& in, std::vector<node>& stack);
    bool condition(const std::vector<insn>& body, std::string& text);
    size_t window(const std::vector<insn>& v, size_t i, size_t b, std::string& text);
    void asm_line(const insn& in, int depth);
    static std::string operand_text(const node& n, int min_prec) {
        return n.prec < min_prec ? "(" + n.text + ")" : n.text;
    }
    std::string name_form(const node& n) const {
        if (plain_identifier(n.name_bytes)) return n.name_bytes;
        return "`" + n.name_bytes + "`";
    }
    // False for TEXT constants with, say, a blank in them. These stay in the call form, as in
    // var_ref("a b"), where the string keeps its quotes.
    bool nameable(const node& n) const { return n.name && (plain_identifier(n.name_bytes) || tick_name(n.name_bytes)); }
};

// Plays one instruction on a stack of texts: takes the operands' texts off and pushes the combined
// one. False means that the notation has no form for it here; the caller then gives up the whole
// statement or condition, so the state of the stack no longer matters.
bool lifter::value(const insn& in, std::vector<node>& stack) {
    const machine::opcode_info& op = OPCODES[in.op];
    std::string mn = op.mnemonic;
    if (mn == "push_const") {
        // The lookup cannot fail, because `analyse` refused the image unless each referenced
        // constant was found.
        const std::string& sp = ic_.constants.at(in.w);
        node n;
        if (ic_.labelled.count(in.w)) {
            n.text = format("@C_%04X", in.w);
            stack.push_back(n);
            return true;
        }
        if (sp.compare(0, 6, "value ") == 0) return false;
        if (sp.compare(0, 5, "text ") == 0) {
            n.text = n.quoted = sp.substr(5);
            // The operand points at a length word, low byte first, with the characters behind it.
            // They are taken raw from the image, as the spelling may contain escapes and would not
            // do for judging a name.
            uint32_t len = uint32_t(ic_.at(in.w) | (ic_.at(in.w + 1) << 8));
            n.name = true;
            n.name_bytes.assign(reinterpret_cast<const char*>(ic_.code + in.w + 2), len);
        } else {
            n.text = sp;
        }
        stack.push_back(n);
        return true;
    }
    if (in.op == 0xBD) {  // a block that returns one value: { E }
        std::vector<node> inner;
        for (size_t k = 0; k < in.body.size(); ++k) {
            const insn& b = in.body[k];
            if (referred(b.pos)) return false;
            if (k + 1 == in.body.size()) {
                // The block must leave exactly one value for its closing return; anything else has
                // no { E } form.
                if (b.op != 0xC1 || inner.size() != 1) return false;
                stack.push_back(leaf("{ " + inner[0].text + " }"));
                return true;
            }
            if (!value(b, inner)) return false;
        }
        return false;
    }
    if (!value_instruction(in.op) || !first_of_mnemonic(in.op)) return false;
    if (mn == "push_small_int") {
        stack.push_back(leaf(std::to_string(in.b)));
        return true;
    }
    for (const auto& w : WORD_VALUES)
        if (mn == w.mnemonic) {
            stack.push_back(leaf(w.word));
            return true;
        }
    // The count comes from the operand byte or from the table. Too few texts on the stack mean
    // that the values were pushed by code before this statement, so it cannot be written as one.
    int pops = counted_call(in.op) ? in.b : op.pops;
    if (pops < 0 || stack.size() < size_t(pops)) return false;
    std::vector<node> args(stack.end() - pops, stack.end());
    stack.resize(stack.size() - size_t(pops));
    node r;
    if (mn == "var_ref" && nameable(args[0])) {
        r.text = name_form(args[0]);
    } else if (mn == "dot_ref_eval" && nameable(args[0])) {
        r.text = "eval " + name_form(args[0]);
    } else if (mn == "negate") {
        const node& a = args[0];
        // An operand that is itself negated gets parentheses, giving -(-x); so does each infix
        // operation, since those bind weaker.
        r.text = "-" + (a.prec <= PREC_UNARY ? "(" + a.text + ")" : a.text);
        r.prec = PREC_UNARY;
    } else {
        const infix_op* inf = nullptr;
        for (const auto& o : INFIX)
            if (mn == o.mnemonic) inf = &o;
        if (inf) {
            // The left operand may have the same binding and the right one may not, matching the
            // translator's grouping to the left: (a - b) - c is written a - b - c, but a - (b - c)
            // keeps its parentheses. Comparisons do not chain, so for them the left side must bind
            // tighter too.
            int left_min = inf->prec == 1 ? 2 : inf->prec;
            r.text = operand_text(args[0], left_min) + " " + inf->symbol + " " + operand_text(args[1], inf->prec + 1);
            r.prec = inf->prec;
        } else {
            r.text = mn;
            // The byte is shown only where it says something of its own; for counted calls the
            // translator gets it back from the number of arguments.
            if (op.lay == layout::B && !counted_call(in.op)) r.text += format("[%u]", in.b);
            r.text += "(";
            for (size_t k = 0; k < args.size(); ++k) r.text += (k ? ", " : "") + args[k].text;
            r.text += ")";
        }
    }
    stack.push_back(r);
    return true;
}

// A loop test's block: expressions joined by the early exits, ending in a
// truth return.
bool lifter::condition(const std::vector<insn>& body, std::string& text) {
    std::vector<node> stack;
    text.clear();
    for (size_t k = 0; k < body.size(); ++k) {
        const insn& in = body[k];
        if (referred(in.pos)) return false;
        std::string mn = OPCODES[in.op].mnemonic;
        bool last = k + 1 == body.size();
        if (mn == "and_exit" || mn == "or_exit" || mn == "and_not_exit" || mn == "or_not_exit" ||
            (last && (mn == "return_truth" || mn == "return_not"))) {
            // Each term of the chain must have come down to exactly one value when its exit is
            // reached.
            if (stack.size() != 1 || !first_of_mnemonic(in.op)) return false;
            bool negated = mn == "and_not_exit" || mn == "or_not_exit" || mn == "return_not";
            text += (negated ? "not " : "") + stack[0].text;
            // The first letter separates the and exits from the or exits; the two returns begin
            // with r and add no joining word.
            if (mn[0] == 'a') text += " and ";
            else if (mn[0] == 'o') text += " or ";
            stack.clear();
            if (last) return true;
            continue;
        }
        if (!value(in, stack)) return false;
    }
    return false;
}

// A statement from instruction i: values, then the statement instruction
// (and its checkpoint). Returns the index after it, or i when there is none.
size_t lifter::window(const std::vector<insn>& v, size_t i, size_t b, std::string& text) {
    std::vector<node> stack;
    for (size_t k = i; k < b; ++k) {
        const insn& in = v[k];
        // A jump to the first instruction is fine, since `region` has written the label before the
        // statement. One into the middle has no place in a single line.
        if (k > i && referred(in.pos)) return i;
        if (statement_instruction(in.op) && first_of_mnemonic(in.op)) {
            const machine::opcode_info& op = OPCODES[in.op];
            std::string mn = op.mnemonic;
            auto list = [&](size_t from) {
                std::string s;
                for (size_t a = from; a < stack.size(); ++a) s += (a > from ? ", " : "") + stack[a].text;
                return s;
            };
            // Each special form checks the stack's exact size and its operands; what does not fit
            // falls through to the general form op[b](args) at the end, which can take any values.
            if (mn == "assign" && stack.size() == 2 && nameable(stack[0])) {
                text = name_form(stack[0]) + " = " + stack[1].text;
            } else if (mn == "declare_var" && stack.size() == 1 && nameable(stack[0])) {
                text = "declare " + name_form(stack[0]) + " as " +
                       (in.b >= 1 && in.b <= 8 ? TYPE_NAMES[in.b] : std::to_string(in.b));
            } else if (mn == "display" && (in.b >> 4) <= 1 && (in.b & 15) >= 1 && (in.b & 15) <= 3 &&
                       stack.size() == size_t(in.b & 15) + (in.b >> 4)) {
                size_t n = in.b & 15;
                text = "show " + stack[0].text;
                if (n >= 2) text += " at " + stack[1].text;
                if (n == 3) text += ", " + stack[2].text;
                if (in.b >> 4) text += " in " + stack[n].text;
            } else if (mn == "call_module" && stack.size() == size_t(in.b & 0x7F) + 1 + (in.b >> 7)) {
                // Mirrors `name_operand`: a label as @C_NNNN, a plain name bare, other text as its
                // string, and a computed name in parentheses.
                auto name_arg = [&](const node& n) {
                    if (n.text[0] == '@') return n.text;
                    if (n.name && plain_identifier(n.name_bytes)) return n.name_bytes;
                    if (n.name) return n.quoted;
                    return "(" + n.text + ")";
                };
                size_t args = 1 + (in.b >> 7);
                text = "call " + name_arg(stack[0]);
                if (in.b & 0x80) text += " in " + name_arg(stack[1]);
                if (stack.size() > args) text += " with " + list(args);
            } else {
                text = mn + (op.lay == layout::B ? format("[%u]", in.b) : "") + "(" + list(0) + ")";
            }
            // The checkpoint is part of the statement's normal form, so it is swallowed silently
            // and its absence is written as nocheck. One that is a jump target stays outside,
            // because it needs a label line of its own.
            if (k + 1 < b && v[k + 1].op == 0x53 && !referred(v[k + 1].pos)) return k + 2;
            text += " nocheck";
            return k + 1;
        }
        // An instruction that is neither a value nor a statement ends the attempt; `region` then
        // writes only instruction i as an assembler line and tries again from the next.
        if (!value(in, stack)) return i;
    }
    return i;
}

void lifter::asm_line(const insn& in, int depth) {
    const machine::opcode_info& op = OPCODES[in.op];
    std::string fam = op.family;
    // A mnemonic shared by several opcodes would assemble to the first of them, so the others are
    // given by number.
    std::string mn = first_of_mnemonic(in.op) ? op.mnemonic : format("op 0x%02X", in.op);
    ++asm_lines;
    if (op.flags & machine::F_BLOCK) {
        lines.push_back(indent(depth) + mn + " {");
        // The content goes through `region` again, so statements are recognised inside blocks too.
        region(in.body, 0, in.body.size(), depth + 1, in.content_end);
        lines.push_back(indent(depth) + "}");
        return;
    }
    if (fam == "jump_rel" || fam == "jump_abs" || fam == "loop_test") {
        uint32_t t = fam == "jump_rel" ? uint32_t((in.pos + in.w) & 0xFFFF) : in.w;
        lines.push_back(indent(depth) + mn + " " + label_name(t));
        return;
    }
    if (fam == "push_const") {
        lines.push_back(indent(depth) + "push_const " +
                        (ic_.labelled.count(in.w) ? format("C_%04X", in.w) : ic_.constants.at(in.w)));
        return;
    }
    if (in.op == 0x00) {  // a run of zero bytes
        size_t k = 0;
        while (k < zero_run_ && k < 0xFFFF) ++k;
        // `region` has gathered the neighbouring zero bytes, so five of them become one `.fill 5`;
        // a single one keeps its instruction name.
        lines.push_back(indent(depth) + (k > 1 ? format(".fill %zu", k) : std::string("invalid_op")));
        return;
    }
    // Anything else reads as the disassembler writes it.
    std::string text = disassemble_image(ic_.code + in.pos, in.len, "");
    // The disassembler's comment is cut off, and the trailing blanks and newline with it, as the
    // line is stored without its end.
    size_t semi = text.find(';');
    text = text.substr(0, semi);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    lines.push_back(indent(depth) + text);
}

// Writes the instructions with indices a to b - 1. At each step it tries a while or if, then a
// statement, then an assembler line, so each step advances by at least one instruction. `end_pos`
// is the offset behind the last one, needed because jumps that close a block may lead there.
void lifter::region(const std::vector<insn>& v, size_t a, size_t b, int depth, uint32_t end_pos) {
    auto pos_of = [&](size_t k) { return k < b ? v[k].pos : end_pos; };
    auto index_of = [&](uint32_t p, size_t from) -> size_t {
        for (size_t k = from; k <= b; ++k)
            if (pos_of(k) == p) return k;
        // The target lies outside this region or before `from`, so the jump cannot become a block
        // and stays an assembler line.
        return SIZE_MAX;
    };
    size_t i = a;
    while (i < b) {
        const insn& in = v[i];
        std::string cond;
        // while / if, from a code block of a condition and its loop test.
        if (in.op == 0xBD && i + 1 < b && v[i + 1].op == 0xFE && !referred(v[i + 1].pos) && condition(in.body, cond)) {
            uint32_t t = v[i + 1].w;
            size_t e = index_of(t, i + 2);
            if (e != SIZE_MAX) {
                // The jump right before the test's target tells the forms apart: back to the
                // condition is a while, forward beyond the target is an if with else, and anything
                // else is an if whose body includes that jump.
                const insn* jump = e > i + 2 && v[e - 1].op == 0x6A ? &v[e - 1] : nullptr;
                if (jump && jump->w == in.pos) {
                    // Both jumps of the loop are booked before the label call; otherwise the
                    // loop's head would get a label that nothing in the text uses.
                    owned_[t]++;
                    owned_[in.pos]++;
                    label(in.pos);
                    lines.push_back(indent(depth) + "while " + cond);
                    ++statements;
                    // The closing jump is left out, as `end` brings it back, but its offset is the
                    // end of the body, so that an if at the end of the loop finds its target.
                    region(v, i + 2, e - 1, depth + 1, v[e - 1].pos);
                    lines.push_back(indent(depth) + "end");
                    i = e;
                    continue;
                }
                // The target must lie strictly behind the else part's start and inside this
                // region.
                size_t f = jump && jump->w > t ? index_of(jump->w, e) : SIZE_MAX;
                owned_[t]++;
                label(in.pos);
                lines.push_back(indent(depth) + "if " + cond);
                ++statements;
                if (f != SIZE_MAX) {
                    owned_[jump->w]++;
                    region(v, i + 2, e - 1, depth + 1, v[e - 1].pos);
                    lines.push_back(indent(depth) + "else");
                    region(v, e, f, depth + 1, pos_of(f));
                    lines.push_back(indent(depth) + "end");
                    i = f;
                } else {
                    region(v, i + 2, e, depth + 1, pos_of(e));
                    lines.push_back(indent(depth) + "end");
                    i = e;
                }
                continue;
            }
        }
        label(in.pos);
        std::string text;
        size_t j = window(v, i, b, text);
        if (j > i) {
            lines.push_back(indent(depth) + text);
            ++statements;
            i = j;
            continue;
        }
        size_t run = 1;
        while (in.op == 0x00 && i + run < b && v[i + run].op == 0x00 && !referred(v[i + run].pos)) ++run;
        // Must be set before `asm_line`, which reads it for the fill. A zero byte that is a jump
        // target starts a new run, so that its label can stand in front.
        zero_run_ = run;
        asm_line(in, depth);
        i += run;
    }
}

void lifter::finish(bool implicit_tail) {
    // For jumps that lead just behind the last instruction; it has to come before the data lines,
    // which occupy the bytes that follow.
    label(ic_.code_end);
    for (const auto& d : ic_.data_lines) lines.push_back(d);
    if (ic_.tail_zeros && !implicit_tail) {
        // Places the pool here, ahead of the zero bytes, as they lie behind it in the image.
        if (ic_.has_pool) lines.push_back("    .pool");
        lines.push_back(format("    .fill %u", ic_.tail_zeros));
    }
}

// The test that lets the lifter guess freely: the text counts only if it assembles to the same
// number of bytes with the same content. A text that does not assemble is merely a miss, so its
// error message is dropped.
bool rebuilds(const std::string& text, const uint8_t* code, size_t size, bool padded) {
    asm_output out;
    std::string error;
    if (!assemble((padded ? ".file X\n" : ".image X\n") + text, "source", "X", out, error)) return false;
    return out.code_file.size() == size && std::equal(out.code_file.begin(), out.code_file.end(), code);
}

}  // namespace

std::string source_image(const uint8_t* code, size_t size, bool padded, source_stats* stats) {
    if (stats) ++stats->images;
    // First with the constants behind the code as the pool of inline
    // constants, then with every constant named by its label; where the
    // assembler pads the image, first without the padding.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Attempt 0 is pool with the padding left to the assembler, 1 pool with the zeros written
        // out, 2 and 3 the same with labels. For an image without padding only 1 and 3 are tried.
        bool pool = attempt < 2, implicit_tail = attempt % 2 == 0;
        // Operands and labels hold 16-bit offsets, so a larger image goes straight to the
        // disassembly.
        if (size > 0xFFFF) break;
        if (implicit_tail && !padded) continue;
        // Built anew for each attempt, since the analysis leaves its results in it.
        image_code ic{code, uint32_t(size), {}, 0, {}, {}, {}, {}, {}, false, 0, 0};
        if (!analyse(ic, pool)) continue;
        lifter l(ic);
        l.region(ic.top, 0, ic.top.size(), 0, ic.code_end);
        l.finish(implicit_tail);
        std::string text;
        for (const auto& s : l.lines) text += s + "\n";
        if (!rebuilds(text, code, size, implicit_tail)) continue;
        // Counted only for the attempt that is accepted, so failed ones do not inflate the
        // numbers.
        if (stats) {
            ++stats->lifted;
            stats->statements += l.statements;
            stats->asm_lines += l.asm_lines;
        }
        return text;
    }
    // No attempt gave the bytes back, so the plain disassembly is returned under a comment line.
    if (stats) ++stats->fallback;
    return "    ; assembler lines: the notation would not rebuild these bytes exactly\n" +
           disassemble_image(code, size);
}

std::string decompile_program(const run::program_file& pf, const companion_files& files, source_stats* stats) {
    // Leaves the program's overall layout to the disassembler and supplies only the text of each
    // code image through the callback. `stats` may be null and otherwise adds up over all the
    // images.
    return disassemble_program(pf, files,
                               [stats](const uint8_t* c, size_t n, bool padded) { return source_image(c, n, padded, stats); });
}

}  // namespace revive::tools
