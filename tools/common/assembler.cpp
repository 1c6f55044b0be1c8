// The assembler. One pass over the text emits every module image byte by
// byte (no instruction's size depends on a label), recording fix-ups for the
// label references; a module's fix-ups are resolved when its image closes.
// Errors are thrown as asm_failure and end the assembly at the first fault.
#include "common/assembler.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "common/asm_api.h"
#include "common/source.h"
#include "common/value_text.h"
#include "core/opcodes.h"
#include "core/messages.h"
#include "settings/set.h"
#include "core/value.h"

namespace revive::tools {

using machine::layout;
using machine::OPCODES;
using run::module_entry;

namespace {

// Turns assembler text into a program file, its code file and its message file, all held in memory
// until write_outputs stores them. The source is tokenised whole, and statements then append bytes
// to the current code image, leaving zeros where a label's value is not known yet. Closing an
// image places its pooled constants, fills in those references and pads it. After the last
// statement the images are joined, the directory and header are built from them, and overrides are
// applied on top. A fault at any point is thrown as this type and becomes a message in assemble.
struct asm_failure {
    int line;
    std::string message;
};

// Marked noreturn so that functions with a result may end in a call to it.
[[noreturn]] void fail(int line, const std::string& message) { throw asm_failure{line, message}; }

// ---------------------------------------------------------------- lexer

enum class tk { eol, eof, ident, number, string, chr, punct };

struct token {
    tk kind;
    std::string text;  // identifier, number spelling, decoded string bytes, or the punctuation
    int line;
};

// Gives -1 for other characters. parse_integer uses it for decimal and binary digits too and
// compares the result with its base.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one escape after a backslash at s[i]; advances i past it.
char escape(const std::string& s, size_t& i, int line) {
    if (i >= s.size()) fail(line, "unfinished escape");
    char c = s[i++];
    switch (c) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case '0': return '\0';
        case '\\': return '\\';
        case '"': return '"';
        case '\'': return '\'';
        case 'x': {
            int hi = i < s.size() ? hex_digit(s[i]) : -1;
            // Exactly two digits are taken, so "\x412" is the byte 0x41 followed by the character
            // 2. The bounds are tested before each look ahead.
            int lo = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
            if (hi < 0 || lo < 0) fail(line, "\\x needs two hexadecimal digits");
            i += 2;
            return char(hi * 16 + lo);
        }
    }
    fail(line, std::string("unknown escape \\") + c);
}

// A leading dot is allowed so that directives come out as identifiers; "$" may appear only after
// the first character.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}

std::vector<token> lex(const std::string& s) {
    std::vector<token> out;
    int line = 1;
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == '\n') {
            // Line ends are kept as tokens because they end statements. The token carries the
            // number of the line it closes.
            out.push_back({tk::eol, "", line});
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == ';') {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '\\') {
            // Line continuation: only blanks or a comment may follow.
            size_t j = i + 1;
            while (j < n && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r')) ++j;
            if (j < n && s[j] == ';')
                while (j < n && s[j] != '\n') ++j;
            if (j < n && s[j] != '\n') fail(line, "'\\' continues a line only at its end");
            // Steps over the newline without an eol token, which joins the two lines into one
            // statement, while the line count still advances so that messages stay right.
            i = j + 1;
            ++line;
        } else if (ident_start(c)) {
            size_t j = i;
            while (j < n && ident_char(s[j])) ++j;
            out.push_back({tk::ident, s.substr(i, j - i), line});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // In decimal, "1e+5" is one token. In hexadecimal "e" is a digit, so "0x1E+2" must
            // split into a number, a plus and another number.
            bool hex = c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X');
            size_t j = i;
            while (j < n && (ident_char(s[j]) ||
                             (!hex && (s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                ++j;
            // Letters are swallowed too, so "12ab" becomes one number token that is refused when
            // its value is needed.
            out.push_back({tk::number, s.substr(i, j - i), line});
            i = j;
        } else if (c == '"') {
            std::string text;
            ++i;
            for (;;) {
                // A string cannot run past its line; a newline inside one is written as an escape.
                if (i >= n || s[i] == '\n') fail(line, "unterminated string");
                char d = s[i++];
                if (d == '"') break;
                text += d == '\\' ? escape(s, i, line) : d;
            }
            out.push_back({tk::string, text, line});
        } else if (c == '\'') {
            ++i;
            if (i >= n || s[i] == '\n') fail(line, "unterminated character");
            char d = s[i++];
            if (d == '\\') d = escape(s, i, line);
            if (i >= n || s[i] != '\'') fail(line, "a character literal holds one character");
            ++i;
            out.push_back({tk::chr, std::string(1, d), line});
        } else if (std::strchr("{}:,+-|=()", c)) {
            out.push_back({tk::punct, std::string(1, c), line});
            ++i;
        } else {
            char buf[48];
            std::snprintf(buf, sizeof buf, "unexpected character 0x%02X", static_cast<unsigned char>(c));
            fail(line, buf);
        }
    }
    // The added eol ends a last line that has no newline. The eof stays the final token, which
    // peek and next rely on for their bounds.
    out.push_back({tk::eol, "", line});
    out.push_back({tk::eof, "", line});
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Integer spelling: decimal, 0x hexadecimal or 0b binary.
bool parse_integer(const std::string& t, int64_t& v) {
    int base = 10;
    size_t i = 0;
    // Longer than two characters, so a bare "0x" is treated as decimal and fails on the "x".
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, i = 2;
    else if (t.size() > 2 && t[0] == '0' && (t[1] == 'b' || t[1] == 'B')) base = 2, i = 2;
    if (i >= t.size()) return false;
    uint64_t acc = 0;
    for (; i < t.size(); ++i) {
        // Underscores only group digits: 1_000 is 1000.
        if (t[i] == '_') continue;
        int d = hex_digit(t[i]);
        if (d < 0 || d >= base) return false;
        // Tested before the multiplication, so the accumulator stays far below the 64-bit limit
        // even in base 16.
        if (acc > (uint64_t(1) << 40)) return false;  // far beyond any operand
        acc = acc * uint64_t(base) + uint64_t(d);
    }
    v = int64_t(acc);
    return true;
}

// ---------------------------------------------------------------- model

struct expr_term {
    // Terms are applied strictly from left to right, without precedence: 0x10|1+2 is (16|1)+2 =
    // 19.
    char op;  // '+', '-' or '|', applied to the running value
    bool is_label;
    int64_t value;
    std::string label;
};

struct expr {
    std::vector<expr_term> terms;
    int line = 0;
    bool has_label() const {
        for (const auto& t : terms)
            if (t.is_label) return true;
        return false;
    }
};

struct label_def {
    uint32_t offset;
    int line;
};

enum class fix_mode { absolute, relative };  // relative: target minus base when a label is named

// A place in the image that waits for a label. `pos` and `width` say which bytes to fill, and the
// expression is kept as a copy because its labels may be defined further down.
struct fixup {
    size_t pos;
    int width;
    fix_mode mode;
    uint32_t base;
    expr e;
};

// One module's code while it is being built. Labels belong to the image, so code cannot refer to a
// label of another module.
struct code_image {
    std::string owner;
    std::vector<uint8_t> bytes;
    // Offsets count from the start of the image, not from the start of the code file.
    std::map<std::string, label_def> labels;
    std::vector<fixup> fixups;
    // Entries stay listed after they are placed, so a later equal constant refers back to the
    // earlier copy.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pool;  // label, type word + data
    size_t pool_placed = 0;            // entries of the pool already in the bytes
    std::vector<std::string> pending;  // labels at the current offset, nothing emitted since
    uint32_t offset = 0;               // in the code file
    bool padded = true;                // .file / .proc images end on a paragraph; .image ones as written
    bool closed = false;
};

struct record_src {
    uint8_t kind;
    std::string name;
    // An index and not a pointer, because the vector of images grows while records are collected.
    // A shared member carries its file's index.
    int image;
    int line;
};

struct file_src {
    record_src record;
    std::vector<record_src> members;
};

// A directory record written out field by field (.record): the layout form.
struct layout_record_src {
    uint8_t kind;
    std::string name;  // the name field's bytes as written
    expr where;        // image names, code_end and numbers
    int64_t length;
    bool has_next;
    uint16_t next;
    int line;
};

struct message_src {
    int number;
    std::string first, second;
    bool continued;
    int line;
};

struct raw_record_src {
    int64_t record;
    std::string bytes;
    int line;
};

// One requested change to a finished field. `index` is the record number or hash slot where the
// field needs one, and `text` holds raw bytes for name and reserved fields.
struct override_src {
    std::string field;
    int64_t index = 0;
    int64_t value = 0;
    std::string text;
    int line;
};

// Built once, on first use. An opcode whose mnemonic repeats an earlier row cannot be reached by
// name and has to be written as `op` with its number.
const std::map<std::string, int>& mnemonic_table() {
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> t;
        for (const auto& op : OPCODES) t.emplace(op.mnemonic, op.code);  // the first row of a name wins
        return t;
    }();
    return table;
}

bool is_constant_keyword(const std::string& word) {
    static const char* const words[] = {"int",  "integer", "real",   "text",  "note", "date",    "time",
                                        "currency", "double", "null", "bool", "boolean", "value", "password"};
    std::string w = lower(word);
    // One leading dot is dropped, so "int" after an instruction and ".int" as a directive both
    // match.
    if (!w.empty() && w[0] == '.') w.erase(0, 1);
    for (const char* k : words)
        if (w == k) return true;
    return false;
}

// ---------------------------------------------------------------- parser

class assembler {
public:
    // Lexing happens here, so a lexical fault is thrown before any statement is assembled; the
    // object must be created inside the caller's try block.
    explicit assembler(const std::string& source) : toks_(lex(source)) {}

    void run(asm_output& out, const std::string& default_name);

private:
    std::vector<token> toks_;
    size_t pos_ = 0;

    std::vector<code_image> images_;
    std::vector<file_src> files_;
    // The layout form: .image blocks in code-file order and .record lines in
    // directory order; it does not mix with .file / .proc / .member.
    bool layout_form_ = false;
    std::map<std::string, int> image_names_;
    std::vector<layout_record_src> layout_records_;
    // Set by open_image; -1 until the first image exists, in which case emitting code is an error.
    int current_ = -1;  // image receiving code
    // A stack of the starting offsets of the open M blocks. Relative constant pushes count from
    // the top entry.
    std::vector<uint32_t> block_bases_;
    int block_depth_ = 0;

    // Constants are built apart from the image; labels cannot live there.
    std::vector<uint8_t>* target_ = nullptr;
    // While set, emitted bytes go to `target_` instead of the image, and labels and instructions
    // are refused.
    bool in_constant_ = false;

    run::app_header header_;
    bool name_set_ = false;
    std::vector<message_src> messages_;
    std::vector<raw_record_src> raw_records_;
    std::vector<override_src> overrides_;

    // tokens
    const token& peek(size_t k = 0) const { return toks_[std::min(pos_ + k, toks_.size() - 1)]; }
    // Does not move past the closing eof token, so reading at the end keeps giving eof. The tokens
    // do not change after construction, so the returned reference stays valid.
    const token& next() {
        const token& t = peek();
        if (pos_ < toks_.size() - 1) ++pos_;
        return t;
    }
    int line() const { return peek().line; }
    bool at_punct(const char* p, size_t k = 0) const { return peek(k).kind == tk::punct && peek(k).text == p; }
    // A closing brace also ends a statement, which allows a block with its content on one line.
    bool at_end_of_statement() const {
        return peek().kind == tk::eol || peek().kind == tk::eof || at_punct("}");
    }
    void expect_punct(const char* p) {
        if (!at_punct(p)) fail(line(), std::string("expected '") + p + "'" + found());
        next();
    }
    std::string found() const {
        const token& t = peek();
        switch (t.kind) {
            case tk::eol: return " at the end of the line";
            case tk::eof: return " at the end of the text";
            case tk::string: return ", found a string";
            default: return ", found '" + t.text + "'";
        }
    }
    void end_statement() {
        if (!at_end_of_statement()) fail(line(), "unexpected '" + peek().text + "' after the statement");
        // The line end is consumed, but a brace is left for block_body to see.
        if (peek().kind == tk::eol) next();
    }
    // Where a run of the innermost block starts (0 for the module's own run).
    uint32_t block_base() const { return block_bases_.empty() ? 0 : block_bases_.back(); }
    void optional_comma() {
        if (at_punct(",")) next();
    }

    // output
    code_image& image() {
        if (current_ < 0) fail(line(), "code before the first .file");
        return images_[size_t(current_)];
    }
    std::vector<uint8_t>& out() {
        if (in_constant_) return *target_;
        return image().bytes;
    }
    // Inside a constant this counts from the constant's own start, so .align and .org work
    // relative to it.
    uint32_t offset() { return uint32_t(out().size()); }
    void emit8(uint8_t b) {
        // A label names a constant only when it stands directly in front, so any byte put into the
        // image ends that chance.
        if (!in_constant_) image().pending.clear();
        out().push_back(b);
    }
    // Words are stored low byte first, and emit32 builds on this with the low word first.
    void emit16(uint16_t w) {
        emit8(uint8_t(w));
        emit8(uint8_t(w >> 8));
    }
    void emit32(uint32_t d) {
        emit16(uint16_t(d));
        emit16(uint16_t(d >> 16));
    }
    // Fills in a length once the block behind it is complete. `at` counts in the current output,
    // so it must be used in the same mode in which the place was reserved.
    void patch16(size_t at, uint16_t w) {
        out()[at] = uint8_t(w);
        out()[at + 1] = uint8_t(w >> 8);
    }

    // expressions
    expr parse_expr();
    int64_t eval(const expr& e, const code_image* img) const;
    int64_t const_expr(int64_t lo, int64_t hi, const char* what);
    void emit_value(const expr& e, int width, fix_mode mode, uint32_t base);
    static void check_width(int64_t v, int width, int line);

    // statements
    void statement();
    void define_label(const std::string& name, int at_line);
    void directive(const std::string& name, int at_line);
    void instruction(const std::string& mnemonic, int at_line);
    void block_body(int opened_line);
    void data_list(int width);
    std::vector<uint8_t> constant(const std::string& keyword, int at_line);
    void emit_constant_here(const std::string& keyword, int at_line);
    std::string pool_constant(const std::string& keyword, int at_line);
    void word_operand(const machine::opcode_info& op, uint32_t at);
    std::string parse_name(const char* what);
    std::string number_text(const char* what);
    double parse_double(const char* what);
    float parse_real(const char* what);
    bool parse_switch();

    // modules
    void open_image(const std::string& owner);
    void close_image();
    void place_pool(code_image& img);
    void build(asm_output& out, const std::string& default_name);
    void build_structured(run::program_file& pf, uint32_t code_end);
    void build_layout(run::program_file& pf, uint32_t code_end);
    void layout_directive(const std::string& d, int at_line);
    void build_messages(asm_output& out);
    void apply_overrides(run::program_file& pf, bool& drop_end, int64_t& truncate);
};

// ---------------------------------------------------------------- expressions

expr assembler::parse_expr() {
    expr e;
    e.line = line();
    char op = '+';
    // A leading minus belongs to the first term alone: -2+5 is 3.
    if (at_punct("-")) {
        next();
        op = '-';
    }
    for (;;) {
        const token& t = next();
        expr_term term{op, false, 0, {}};
        if (t.kind == tk::number) {
            if (!parse_integer(t.text, term.value)) fail(t.line, "'" + t.text + "' is not an integer");
        } else if (t.kind == tk::chr) {
            // Goes through unsigned char, so a character such as '\xFF' counts as 255 and not as
            // -1.
            term.value = static_cast<unsigned char>(t.text[0]);
        } else if (t.kind == tk::ident) {
            // Whether the name exists is not asked here, because the label may be defined later in
            // the image.
            term.is_label = true;
            term.label = t.text;
        } else {
            // Steps back so that found() describes the token that did not fit.
            --pos_;
            fail(t.line, "expected a number or a label" + found());
        }
        e.terms.push_back(term);
        if (at_punct("+") || at_punct("-") || at_punct("|")) {
            op = next().text[0];
            continue;
        }
        return e;
    }
}

int64_t assembler::eval(const expr& e, const code_image* img) const {
    int64_t v = 0;
    for (const auto& t : e.terms) {
        int64_t x = t.value;
        if (t.is_label) {
            // Callers without an image pass null; they have ruled labels out beforehand, and this
            // still refuses one.
            if (!img) fail(e.line, "unknown label '" + t.label + "'");
            auto it = img->labels.find(t.label);
            if (it == img->labels.end()) fail(e.line, "unknown label '" + t.label + "'");
            x = it->second.offset;
        }
        if (t.op == '+') v += x;
        else if (t.op == '-') v -= x;
        else v |= x;
    }
    return v;
}

// For operands that shape the output at once, such as counts and field values. They cannot wait
// for a label, so only numbers within the given range pass.
int64_t assembler::const_expr(int64_t lo, int64_t hi, const char* what) {
    expr e = parse_expr();
    if (e.has_label()) fail(e.line, std::string(what) + " must be a number, not a label");
    int64_t v = eval(e, nullptr);
    if (v < lo || v > hi)
        fail(e.line, std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) + ".." +
                         std::to_string(hi));
    return v;
}

void assembler::check_width(int64_t v, int width, int at_line) {
    // The range joins the signed and the unsigned reading: a byte takes -128 to 255, so both -1
    // and 255 are accepted and give the same bits.
    int64_t lo = width == 1 ? -128 : width == 2 ? -32768 : -2147483648LL;
    int64_t hi = width == 1 ? 255 : width == 2 ? 65535 : 4294967295LL;
    if (v < lo || v > hi)
        fail(at_line, "value " + std::to_string(v) + " does not fit " + std::to_string(width * 8) + " bits");
}

void assembler::emit_value(const expr& e, int width, fix_mode mode, uint32_t base) {
    if (e.has_label()) {
        if (in_constant_) fail(e.line, "a constant cannot refer to a label");
        // Recorded before the zeros are emitted, so the position is that of the first byte to
        // fill. The zeros have the final width, which keeps later offsets correct.
        image().fixups.push_back({image().bytes.size(), width, mode, base, e});
        for (int i = 0; i < width; ++i) emit8(0);
        return;
    }
    // Without a label the mode plays no part: a relative operand given as a plain number is stored
    // as that number and not reduced by the base.
    int64_t v = eval(e, nullptr);
    check_width(v, width, e.line);
    for (int i = 0; i < width; ++i) emit8(uint8_t(uint64_t(v) >> (8 * i)));
}

// ---------------------------------------------------------------- statements

void assembler::statement() {
    // Looks one token ahead, since an identifier is a label only if a colon follows. A statement
    // may stand behind the label on the same line.
    if (peek().kind == tk::ident && at_punct(":", 1)) {
        const token& t = next();
        next();
        define_label(t.text, t.line);
        if (at_end_of_statement()) return end_statement();
    }
    const token& t = peek();
    // A line that starts with a value is a list of bytes, the same as .byte.
    if (t.kind == tk::number || t.kind == tk::string || t.kind == tk::chr || at_punct("-")) {
        data_list(1);
    } else if (t.kind == tk::ident) {
        next();
        // Directives and mnemonics are matched without regard to case, while labels keep their
        // spelling and are case-sensitive.
        if (t.text[0] == '.') directive(lower(t.text), t.line);
        else instruction(t.text, t.line);
    } else {
        fail(t.line, "expected an instruction or a directive" + found());
    }
    end_statement();
}

void assembler::define_label(const std::string& name, int at_line) {
    if (in_constant_) fail(at_line, "a label cannot stand inside a constant");
    code_image& img = image();
    // emplace leaves an existing entry alone and returns it, which supplies the line of the first
    // definition for the message.
    auto [it, fresh] = img.labels.emplace(name, label_def{uint32_t(img.bytes.size()), at_line});
    if (!fresh) fail(at_line, "label '" + name + "' is already defined on line " + std::to_string(it->second.line));
    img.pending.push_back(name);
}

void assembler::data_list(int width) {
    for (;;) {
        if (peek().kind == tk::string) {
            // A string gives one byte per character, so it has no meaning in a list of words or
            // double words.
            if (width != 1) fail(line(), "strings are bytes: use .byte or .ascii");
            for (char c : next().text) emit8(uint8_t(c));
        } else {
            emit_value(parse_expr(), width, fix_mode::absolute, 0);
        }
        if (at_end_of_statement()) return;
        // Commas are optional between values, but after one a further value must follow.
        optional_comma();
    }
}

std::string assembler::parse_name(const char* what) {
    const token& t = next();
    if (t.kind != tk::ident && t.kind != tk::string) {
        --pos_;
        fail(t.line, std::string("expected ") + what + found());
    }
    std::string name;
    // Stored in capitals, so names that differ only in case count as the same file or member.
    for (char c : t.text) name += char(std::toupper(static_cast<unsigned char>(c)));
    if (name.empty()) fail(t.line, std::string(what) + " is empty");
    // One byte of the directory's name field is left over for a closing zero.
    if (name.size() > size_t(run::DIR_NAME_BYTES - 1))
        fail(t.line, std::string(what) + " '" + name + "' is longer than 12 characters");
    if (name.find('\0') != std::string::npos) fail(t.line, std::string(what) + " holds a zero byte");
    return name;
}

bool assembler::parse_switch() {
    const token& t = peek();
    if (t.kind == tk::ident) {
        std::string w = lower(next().text);
        if (w == "yes" || w == "on") return true;
        if (w == "no" || w == "off") return false;
        fail(t.line, "expected yes, no, on, off or a number");
    }
    return const_expr(0, 1, "switch") != 0;
}

// The spelling of a real number: an optional "-" and a number token.
std::string assembler::number_text(const char* what) {
    std::string text;
    if (at_punct("-")) {
        next();
        text = "-";
    }
    const token& t = next();
    if (t.kind != tk::number) {
        --pos_;
        fail(t.line, std::string("expected ") + what + found());
    }
    int64_t iv;
    // Hexadecimal, binary and underscored spellings are rewritten in decimal, so that strtod and
    // strtof can read them; 0b101 becomes "5". A spelling such as 1.5 is passed on unchanged.
    if (parse_integer(t.text, iv)) return text + std::to_string(iv);
    return text + t.text;
}

// Real numbers are read in their own precision, so that a REAL is not
// rounded twice. Underflow gives the tiny or zero value; overflow is refused.
double assembler::parse_double(const char* what) {
    int at_line = line();
    std::string text = number_text(what);
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // ERANGE is set for underflow as well, so infinity is what marks a number as too large. A
    // leftover character, as in "1.5x", is refused too.
    if (*end || (errno == ERANGE && std::isinf(v))) fail(at_line, "'" + text + "' is not a usable number");
    return v;
}

float assembler::parse_real(const char* what) {
    int at_line = line();
    std::string text = number_text(what);
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(text.c_str(), &end);
    if (*end || (errno == ERANGE && std::isinf(v))) fail(at_line, "'" + text + "' is not a usable REAL");
    return v;
}

void assembler::directive(const std::string& d, int at_line) {
    // Constants and the data directives come first because they may appear inside blocks. The
    // program-level directives follow the block check further down.
    if (is_constant_keyword(d)) return emit_constant_here(d, at_line);
    if (d == ".byte" || d == ".ascii") return data_list(1);
    if (d == ".word") return data_list(2);
    if (d == ".dword") return data_list(4);
    if (d == ".fill") {
        int64_t n = const_expr(0, 0xFFFF, "fill count");
        int64_t v = 0;
        if (!at_end_of_statement()) {
            optional_comma();
            v = const_expr(-128, 255, "fill byte");
        }
        for (int64_t i = 0; i < n; ++i) emit8(uint8_t(v));
        return;
    }
    if (d == ".pool") {
        // Pool bytes in the middle of a block would be counted in its length and run as part of
        // it.
        if (in_constant_ || block_depth_ > 0) fail(at_line, ".pool cannot stand inside a block");
        return place_pool(image());
    }
    if (d == ".align") {
        // Zero bytes are added until the offset is a multiple of `n`; it need not be a power of
        // two.
        int64_t n = const_expr(1, 4096, "alignment");
        while (offset() % uint32_t(n)) emit8(0);
        return;
    }
    if (d == ".org") {
        int64_t n = const_expr(0, 0xFFFF, "origin");
        // .org moves forward only, filling the gap with zeros, because bytes already emitted are
        // not taken back.
        if (n < offset()) fail(at_line, ".org " + std::to_string(n) + " lies behind the current offset " +
                                            std::to_string(offset()));
        while (offset() < n) emit8(0);
        return;
    }

    // Everything below shapes the program, not the current code.
    if (in_constant_ || block_depth_ > 0) fail(at_line, d + " cannot stand inside a block");
    if (d == ".program") {
        const token& t = next();
        if (t.kind != tk::string && t.kind != tk::ident) fail(t.line, "expected the program name");
        if (t.text.size() > size_t(run::PROGRAM_NAME_BYTES)) fail(t.line, "the program name is longer than 14 bytes");
        // Cleared first, so a shorter name given by a second .program leaves no tail of the longer
        // one.
        std::memset(header_.program_name, 0, sizeof header_.program_name);
        std::memcpy(header_.program_name, t.text.data(), t.text.size());
        // Keeps build from putting in the default name, even if the given name is empty.
        name_set_ = true;
    } else if (d == ".codefile") {
        header_.code_file_flags = parse_switch() ? 0x81 : 0x00;
    } else if (d == ".textcopy") {
        header_.text_copy_flag = parse_switch() ? 1 : 0;
    } else if (d == ".cells") {
        header_.value_cells = uint16_t(const_expr(0, 0xFFFF, "value cells"));
    } else if (d == ".slots") {
        header_.text_slots = uint16_t(const_expr(0, 0xFFFF, "text slots"));
    } else if (d == ".heap") {
        header_.text_heap_size = uint16_t(const_expr(0, 0xFFFF, "text heap size"));
    } else if (d == ".temp") {
        header_.temp_area_size = uint16_t(const_expr(0, 0xFFFF, "temp area size"));
    } else if (d == ".reserve") {
        header_.memory_reserve = uint32_t(const_expr(0, 0xFFFFFFFFLL, "memory reserve"));
    } else if (d == ".image" || d == ".record") {
        layout_directive(d, at_line);
    } else if (d == ".file") {
        if (layout_form_) fail(at_line, ".file does not mix with .image and .record");
        std::string name = parse_name("file name");
        for (const auto& f : files_)
            if (f.record.name == name)
                fail(at_line, "file " + name + " is already defined on line " + std::to_string(f.record.line));
        // Opened before the record is stored, because `current_` must already be the new image's
        // index.
        open_image(name);
        files_.push_back({{run::KIND_FILE, name, current_, at_line}, {}});
    } else if (d == ".proc" || d == ".member") {
        if (layout_form_) fail(at_line, d + " does not mix with .image and .record");
        if (files_.empty()) fail(at_line, d + " before the first .file");
        uint8_t kind = run::KIND_PROCEDURE;
        if (d == ".member") {
            // .member takes the record kind as a number, while .proc has a fixed one.
            kind = uint8_t(const_expr(0, 255, "record kind"));
            optional_comma();
        }
        std::string name = parse_name("member name");
        file_src& f = files_.back();
        for (const auto& m : f.members)
            if (m.name == name && m.kind == kind)
                fail(at_line, "member " + name + " of " + f.record.name + " is already defined on line " +
                                  std::to_string(m.line));
        // A .member has no code of its own and points at its file's image. A .proc opens a new
        // image unless "shared" follows its name.
        bool shared = d == ".member";
        if (!shared && peek().kind == tk::ident) {
            if (lower(peek().text) != "shared") fail(line(), "expected 'shared' or the end of the line");
            next();
            shared = true;
        }
        if (shared) {
            // No image is opened for a shared record, so code that follows still goes to the
            // current one.
            f.members.push_back({kind, name, f.record.image, at_line});
        } else {
            open_image(f.record.name + "." + name);
            f.members.push_back({kind, name, current_, at_line});
        }
    } else if (d == ".message") {
        // The first line may have 79 characters, one less than the record, because its last byte
        // is kept for the mark that says a continuation follows.
        message_src m{int(const_expr(-32768, 32767, "message number")), {}, {}, false, at_line};
        optional_comma();
        if (peek().kind != tk::string) fail(line(), "expected the message text" + found());
        m.first = next().text;
        if (!at_end_of_statement()) {
            optional_comma();
            if (peek().kind != tk::string) fail(line(), "expected the continuation line" + found());
            m.second = next().text;
            m.continued = true;
        }
        if (m.first.size() > 79) fail(at_line, "a message line holds at most 79 characters");
        if (m.second.size() > 80) fail(at_line, "a continuation line holds at most 80 characters");
        for (const auto& o : messages_)
            if (o.number == m.number)
                fail(at_line, "message " + std::to_string(m.number) + " is already given on line " +
                                  std::to_string(o.line));
        // Messages have fixed places in the message file, so a number missing from the index
        // cannot be stored.
        if (run::message_record(m.number) < 0)
            fail(at_line, "message " + std::to_string(m.number) + " has no record in the message index");
        messages_.push_back(m);
    } else if (d == ".msgrecord") {
        raw_record_src r{const_expr(0, 4095, "record number"), {}, at_line};
        optional_comma();
        if (peek().kind != tk::string) fail(line(), "expected the record's bytes as a string" + found());
        r.bytes = next().text;
        if (r.bytes.size() > size_t(run::MESSAGE_RECORD)) fail(at_line, "a record holds 80 bytes");
        raw_records_.push_back(r);
    } else if (d == ".override") {
        const token& t = next();
        if (t.kind != tk::ident) fail(t.line, "expected the field to override");
        override_src o{lower(t.text), 0, 0, {}, at_line};
        if (o.field == "noend") {
        } else if (o.field == "name") {
            if (peek().kind != tk::string) fail(line(), "expected the raw name as a string");
            o.text = next().text;
            if (o.text.size() > size_t(run::PROGRAM_NAME_BYTES)) fail(at_line, "the name field holds 14 bytes");
        } else if (o.field == "reserved") {
            if (peek().kind != tk::string) fail(line(), "expected the reserved bytes as a string");
            o.text = next().text;
            if (o.text.size() > sizeof header_.reserved) fail(at_line, "the reserved field holds 8 bytes");
        } else if (o.field == "hash") {
            // The slot is checked against the table size here, as it is later used directly as an
            // array index.
            o.index = const_expr(0, run::DIRECTORY_HASH_SIZE - 1, "hash value");
            optional_comma();
            o.value = const_expr(0, 0xFFFF, "record index");
        } else if (o.field == "record") {
            o.index = const_expr(0, 0xFFFF, "record index");
            optional_comma();
            const token& f = next();
            if (f.kind != tk::ident) fail(f.line, "expected kind, name, offset, length or next");
            // The prefix keeps a record's name field apart from the program's own "name" override.
            o.field = "record." + lower(f.text);
            if (o.field == "record.name") {
                if (peek().kind != tk::string) fail(line(), "expected the raw name as a string");
                o.text = next().text;
                if (o.text.size() > size_t(run::DIR_NAME_BYTES)) fail(at_line, "the name field holds 13 bytes");
            } else if (o.field == "record.kind" || o.field == "record.offset" || o.field == "record.length" ||
                       o.field == "record.next") {
                o.value = const_expr(0, 0xFFFFFFFFLL, "field value");
            } else {
                fail(f.line, "records have the fields kind, name, offset, length and next");
            }
        } else if (o.field == "flags" || o.field == "textcopy" || o.field == "cells" || o.field == "slots" ||
                   o.field == "heap" || o.field == "temp" || o.field == "reserve" || o.field == "largest" ||
                   o.field == "main" || o.field == "truncate") {
            // Accepted up to 32 bits here; apply_overrides checks the narrower fields once it
            // knows which one is meant.
            o.value = const_expr(0, 0xFFFFFFFFLL, "field value");
        } else {
            fail(t.line, "unknown override '" + t.text + "'");
        }
        // Only collected now, since the header and the records they change do not exist before
        // build.
        overrides_.push_back(o);
    } else {
        fail(at_line, "unknown directive '" + d + "'");
    }
}

void assembler::layout_directive(const std::string& d, int at_line) {
    if (!files_.empty()) fail(at_line, d + " does not mix with .file, .proc and .member");
    // Once set, .file, .proc and .member are refused. The check above covers the opposite order.
    layout_form_ = true;
    if (d == ".image") {
        const token& t = next();
        if (t.kind != tk::ident || t.text[0] == '.') fail(t.line, "expected the image's name");
        if (t.text == "code_end") fail(t.line, "code_end names the end of the code, not an image");
        // The number is taken before open_image appends the image, so it is the index the image is
        // about to get.
        auto [it, fresh] = image_names_.emplace(t.text, int(images_.size()));
        if (!fresh) fail(t.line, "image " + t.text + " is already defined");
        open_image(t.text);
        // Images of the layout form keep their exact length, so padding is switched off after
        // opening.
        images_.back().padded = false;
        return;
    }
    // Zero-initialised, so a record without "next" is marked as having none.
    layout_record_src r{};
    r.line = at_line;
    if (peek().kind == tk::ident && (lower(peek().text) == "file" || lower(peek().text) == "proc")) {
        r.kind = lower(next().text) == "file" ? run::KIND_FILE : run::KIND_PROCEDURE;
    } else {
        r.kind = uint8_t(const_expr(0, 255, "record kind"));
    }
    optional_comma();
    const token& t = next();
    if (t.kind != tk::string && t.kind != tk::ident) fail(t.line, "expected the record's name" + found());
    // The full 13 bytes may be used here, one more than parse_name allows, because the field is
    // written as given.
    if (t.text.size() > size_t(run::DIR_NAME_BYTES)) fail(t.line, "the name field holds 13 bytes");
    r.name = t.text;
    // Consumes the word only if it matches, so the optional "next" can be tried without losing a
    // token.
    auto keyword = [&](const char* k) {
        if (peek().kind != tk::ident || lower(peek().text) != k) return false;
        next();
        return true;
    };
    if (!keyword("at")) fail(line(), "expected 'at' and the record's code" + found());
    // Kept as an expression because it may name an image defined further down; build_layout works
    // it out.
    r.where = parse_expr();
    if (!keyword("length")) fail(line(), "expected 'length' and the record's code length" + found());
    r.length = const_expr(0, 0xFFFF, "code length");
    if (keyword("next")) {
        r.has_next = true;
        r.next = uint16_t(const_expr(0, 0xFFFF, "next record"));
    }
    layout_records_.push_back(r);
}

void assembler::block_body(int opened_line) {
    // The brace must stand on the same line as the statement that opens the block, since line ends
    // are not skipped before it.
    expect_punct("{");
    ++block_depth_;
    for (;;) {
        while (peek().kind == tk::eol) next();
        if (at_punct("}")) {
            next();
            break;
        }
        // Reported at the opening line; the end of the text would not tell which block was left
        // open.
        if (peek().kind == tk::eof) fail(opened_line, "the block opened here has no '}'");
        statement();
    }
    --block_depth_;
}

void assembler::word_operand(const machine::opcode_info& op, uint32_t at) {
    std::string fam = op.family;
    bool pushes = fam == "push_const" || fam == "push_rel_const";
    // An inline constant: a constant keyword with its operand, or a bare
    // string for a TEXT.
    bool keyword_form = peek().kind == tk::ident && is_constant_keyword(peek().text) &&
                        !(peek(1).kind == tk::eol || peek(1).kind == tk::eof || at_punct("}", 1));
    if (pushes && (keyword_form || peek().kind == tk::string)) {
        // A keyword counts only if something follows it on the line. `int 5` is therefore a
        // constant, while a lone `int` is taken as a label of that name.
        int at_line = line();
        std::string keyword = keyword_form ? lower(next().text) : "text";
        std::string label = pool_constant(keyword, at_line);
        expr e;
        e.line = at_line;
        // The operand becomes a reference to the pooled value's label. The address is filled in
        // when the image closes, because the pool's place is not known yet.
        e.terms.push_back({'+', true, 0, label});
        uint32_t base = fam == "push_rel_const" ? block_base() : 0;
        return emit_value(e, 2, fam == "push_rel_const" ? fix_mode::relative : fix_mode::absolute, base);
    }
    // Jumps count from the offset of their own opcode byte: a jump at 10 to a label at 30 stores
    // 20.
    if (fam == "jump_rel") return emit_value(parse_expr(), 2, fix_mode::relative, at);
    // Constant pushes of this family count from the start of the enclosing M block, or from 0
    // outside one.
    if (fam == "push_rel_const") return emit_value(parse_expr(), 2, fix_mode::relative, block_base());
    emit_value(parse_expr(), 2, fix_mode::absolute, 0);
}

void assembler::instruction(const std::string& mnemonic, int at_line) {
    if (in_constant_) fail(at_line, "only data can stand inside a constant");
    std::string m = lower(mnemonic);
    int code;
    // `op` with a number reaches opcodes that have no usable mnemonic; operands are still read in
    // that opcode's layout.
    if (m == "op") {
        code = int(const_expr(0, 255, "opcode"));
        optional_comma();
    } else {
        auto it = mnemonic_table().find(m);
        if (it == mnemonic_table().end()) fail(at_line, "unknown mnemonic '" + mnemonic + "'");
        code = it->second;
    }
    const machine::opcode_info& op = OPCODES[size_t(code)];
    // Taken before the opcode is emitted, because relative jumps are measured from it.
    uint32_t at = offset();
    emit8(uint8_t(code));

    auto byte = [&] {
        emit_value(parse_expr(), 1, fix_mode::absolute, 0);
        optional_comma();
    };
    auto word = [&] {
        word_operand(op, at);
        optional_comma();
    };
    // An M block: the whole 16-bit word is the length (including the padding
    // byte of 0xFA when the block would start at an odd offset).
    auto m_block = [&](bool even) {
        size_t len_at = offset();
        emit16(0);
        // The padding byte lies behind the length word and is counted in it. With 0xFA at offset 4
        // the length is at 5 and the body would start at 7, so one zero moves it to 8; a body of 3
        // bytes gives length 4.
        if (even && (offset() & 1)) emit8(0);
        // Pushed after the padding, so that relative pushes in the body count from its first real
        // byte.
        block_bases_.push_back(offset());
        block_body(line());
        block_bases_.pop_back();
        // Measured from just behind the length word.
        size_t m_len = offset() - (len_at + 2);
        if (m_len > 0xFFFF) fail(at_line, "the block is longer than 65535 bytes");
        patch16(len_at, uint16_t(m_len));
    };
    // An L block: f = the top-bit value << 12 | the block length.
    auto l_block = [&] {
        int64_t top = 0;
        // The flag bits are optional and count as 0 when the block opens at once.
        if (!at_punct("{")) top = const_expr(0, 15, "L flag bits");
        size_t len_at = offset();
        emit16(0);
        block_body(line());
        size_t n = offset() - (len_at + 2);
        if (n > 0x0FFF) fail(at_line, "an L block holds at most 4095 bytes");
        // The length has the low 12 bits: flag value 2 with a body of 5 bytes gives 0x2005. No
        // block base is pushed for an L block, so relative pushes inside it still count from the
        // enclosing M block.
        patch16(len_at, uint16_t((top << 12) | int64_t(n)));
    };
    auto k_block = [&] {
        size_t len_at = offset();
        emit8(0);
        block_body(line());
        size_t k = offset() - (len_at + 1);
        if (k > 0xFF) fail(at_line, "a K block holds at most 255 bytes");
        // The length is a single byte and does not count itself.
        out()[len_at] = uint8_t(k);
        optional_comma();
    };

    // The opcode's layout decides which operands are read and in what order. The commas between
    // them are optional, because each reader skips one after its operand.
    switch (op.lay) {
        case layout::none:
        case layout::not_decoded: break;
        case layout::B: byte(); break;
        case layout::W: word(); break;
        case layout::B3: byte(), byte(), byte(); break;
        case layout::WW: word(), word(); break;
        case layout::M: m_block(code == 0xFA); break;
        case layout::L: l_block(); break;
        case layout::BL: byte(), l_block(); break;
        case layout::wL: word(), l_block(); break;
        case layout::BwL: byte(), word(), l_block(); break;
        case layout::wwL: word(), word(), l_block(); break;
        case layout::BKwL: byte(), k_block(), word(), l_block(); break;
    }
}

// The bytes of a constant (type word and data) after its keyword.
std::vector<uint8_t> assembler::constant(const std::string& keyword, int at_line) {
    std::string k = keyword[0] == '.' ? keyword.substr(1) : keyword;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t>* saved_target = target_;
    bool saved_mode = in_constant_;
    // Output is redirected to a local buffer, so the image stays untouched until the caller
    // decides whether the bytes go in place or into the pool.
    target_ = &bytes;
    in_constant_ = true;
    auto fixed4 = [&](uint16_t type, uint32_t v) {
        emit16(type);
        emit32(v);
    };
    auto texts = [&](uint16_t type) {
        std::string s;
        do {
            optional_comma();
            if (peek().kind != tk::string) fail(line(), "expected a string" + found());
            // Several strings on one statement are joined, so a long text can be spread over
            // continued lines.
            s += next().text;
        } while (!at_end_of_statement());
        if (s.size() > 0xFFFF) fail(at_line, "a text holds at most 65535 characters");
        emit16(type);
        emit16(uint16_t(s.size()));
        for (char c : s) emit8(uint8_t(c));
        // An odd text gets a zero byte that its length word does not count: "abc" is stored as
        // length 3 followed by four bytes.
        if (s.size() & 1) emit8(0);
    };
    auto type_name = [&]() -> uint16_t {
        if (peek().kind == tk::number) return uint16_t(const_expr(1, 8, "type code"));
        const token& t = next();
        std::string w = lower(t.text);
        static const char* const names[] = {"",     "int",  "real",     "text",   "date",
                                            "time", "currency", "double", "note"};
        for (uint16_t i = 1; i <= 8; ++i)
            if (w == names[i]) return i;
        if (w == "integer") return 1;
        fail(t.line, "expected a type: int, real, text, date, time, currency, double or note");
    };

    if (k == "int" || k == "integer") {
        // Takes the signed and the unsigned 32-bit range, so 0xFFFFFFFF and -1 give the same
        // value.
        fixed4(values::INTEGER, uint32_t(const_expr(-2147483648LL, 4294967295LL, "integer")));
    } else if (k == "real") {
        float f = parse_real("a number");
        uint32_t bits;
        // Copies the bit pattern, since a conversion to an integer would drop the fraction.
        std::memcpy(&bits, &f, 4);
        fixed4(values::REAL, bits);
    } else if (k == "double") {
        double d = parse_double("a number");
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        emit16(values::DOUBLE);
        emit32(uint32_t(bits));
        emit32(uint32_t(bits >> 32));
    } else if (k == "text") {
        texts(values::TEXT);
    } else if (k == "note") {
        texts(values::NOTE);
    } else if (k == "date" || k == "time") {
        int32_t v;
        if (peek().kind == tk::string) {
            const token& t = next();
            bool ok = k == "date" ? parse_date_text(t.text, v) : parse_time_text(t.text, v);
            if (!ok) fail(t.line, k == "date" ? "expected a date \"YYYY-MM-DD\"" : "expected a time \"HH:MM:SS\"");
        } else {
            // Without a string the number is the stored value itself, with no calendar or clock
            // conversion.
            v = int32_t(const_expr(-2147483648LL, 2147483647LL, "value"));
        }
        fixed4(k == "date" ? values::DATE : values::TIME, uint32_t(v));
    } else if (k == "currency") {
        std::string amount;
        // In front of a number the minus is a token of its own, so it is put back in front of the
        // amount.
        if (at_punct("-")) {
            next();
            amount = "-";
        }
        const token& t = next();
        if (t.kind != tk::number && t.kind != tk::string) fail(t.line, "expected a currency amount");
        amount += t.text;
        // Amounts have two decimals unless a second operand says otherwise.
        int64_t decimals = 2;
        if (!at_end_of_statement()) {
            optional_comma();
            decimals = const_expr(0, 15, "currency decimals");
        }
        int64_t scaled;
        if (!parse_currency_amount(amount, int(decimals), scaled))
            fail(t.line, "'" + amount + "' is not a currency amount of at most 16 digits with " +
                             std::to_string(decimals) + " decimals");
        int16_t g[4];
        currency_groups(scaled, g);
        emit16(values::CURRENCY);
        for (int16_t x : g) emit16(uint16_t(x));
    } else if (k == "null") {
        uint16_t type = type_name();
        emit16(type);
        // A null text has a length word like any other: four characters, which are the null mark.
        if (values::is_text_type(type)) emit16(4);
        emit32(values::NULL_MARK);
        // The eight-byte types carry the mark in their first four bytes and zeros in the rest.
        if (type == values::CURRENCY || type == values::DOUBLE) emit32(0);
    } else if (k == "bool" || k == "boolean") {
        emit16(values::BOOLEAN);
        emit16(uint16_t(const_expr(0, 0xFFFF, "truth word")));
    } else if (k == "value") {
        emit16(uint16_t(const_expr(0, 0xFFFF, "type code")));
        optional_comma();
        // The block is assembled in constant mode, so data is accepted in it but instructions and
        // labels are not.
        block_body(line());
    } else if (k == "password") {
        // The SET operand of a given password: the text scrambled as the
        // SET instruction expects it, always eight characters.
        if (peek().kind != tk::string) fail(line(), "expected the password as a string" + found());
        const token& t = next();
        if (t.text.size() > 8) fail(t.line, "a password holds at most 8 characters");
        if (t.text.find('\0') != std::string::npos) fail(t.line, "a password cannot hold a zero byte");
        // Room for eight characters and a closing zero; the eight are emitted.
        char scrambled[9];
        settings::scramble_password(t.text.c_str(), scrambled);
        emit16(values::TEXT);
        emit16(8);
        for (int i = 0; i < 8; ++i) emit8(uint8_t(scrambled[i]));
    } else {
        fail(at_line, "unknown constant type '" + keyword + "'");
    }
    // The earlier mode is put back so that emitting returns to the image. After a thrown error
    // this is skipped, which does not matter because the assembly ends there.
    target_ = saved_target;
    in_constant_ = saved_mode;
    return bytes;
}

void assembler::emit_constant_here(const std::string& keyword, int at_line) {
    if (in_constant_) fail(at_line, "a constant cannot stand inside a constant");
    code_image& img = image();
    // A label directly in front of a constant names the value: its data, two
    // bytes after the type word.
    std::vector<std::string> named = img.pending;
    std::vector<uint8_t> bytes = constant(keyword, at_line);
    // Must come before the bytes are emitted, as the labels still stand at the type word. A label
    // at offset 6 moves to 8, where the data starts.
    for (const auto& n : named) img.labels[n].offset += 2;
    for (uint8_t b : bytes) emit8(b);
}

// Places an inline constant in the image's pool (equal constants shared)
// and returns the label that names it.
std::string assembler::pool_constant(const std::string& keyword, int at_line) {
    std::vector<uint8_t> bytes = constant(keyword, at_line);
    code_image& img = image();
    // The type word takes part in the comparison, so equal data of different types is not shared.
    for (const auto& [label, b] : img.pool)
        if (b == bytes) return label;
    // The control character cannot occur in an identifier, so a pool label cannot clash with one
    // from the source.
    std::string label = "\x01pool" + std::to_string(img.pool.size());
    img.pool.emplace_back(label, bytes);
    return label;
}

// ---------------------------------------------------------------- modules

void assembler::open_image(const std::string& owner) {
    // The previous image is finished first, while `current_` still points at it.
    close_image();
    images_.push_back({});
    images_.back().owner = owner;
    current_ = int(images_.size()) - 1;
}

// The constants of the pool not placed yet: even offsets, each value named
// by its data.
void assembler::place_pool(code_image& img) {
    if (img.pool_placed == img.pool.size()) return;
    if (img.bytes.size() & 1) img.bytes.push_back(0);
    for (; img.pool_placed < img.pool.size(); ++img.pool_placed) {
        const auto& [label, bytes] = img.pool[img.pool_placed];
        img.labels[label] = {uint32_t(img.bytes.size() + 2), 0};
        img.bytes.insert(img.bytes.end(), bytes.begin(), bytes.end());
    }
    // Labels in front of the pool must not be taken as names of a constant written after it.
    img.pending.clear();
}

void assembler::close_image() {
    if (current_ < 0) return;
    code_image& img = images_[size_t(current_)];
    // An image is finished once; a second pass would resolve its references again.
    if (img.closed) return;
    // The pool goes in before the references are resolved, because some of them name its entries.
    place_pool(img);
    for (const fixup& f : img.fixups) {
        int64_t v = eval(f.e, &img);
        // A backward distance wraps to 16 bits: target 10 from base 30 is -20, stored as 0xFFEC.
        if (f.mode == fix_mode::relative) v = (v - int64_t(f.base)) & 0xFFFF;
        check_width(v, f.width, f.e.line);
        for (int i = 0; i < f.width; ++i) img.bytes[f.pos + size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
    }
    if (img.padded) {
        while (img.bytes.size() % 16) img.bytes.push_back(0);
        // 65,520 is the largest multiple of 16 that a 16-bit length can hold.
        if (img.bytes.size() > 0xFFF0)
            fail(toks_[pos_].line, "the code of " + img.owner + " is longer than 65520 bytes");
    } else if (img.bytes.size() > 0xFFFF) {
        fail(toks_[pos_].line, "image " + img.owner + " is longer than 65535 bytes");
    }
    img.closed = true;
}

void assembler::build_messages(asm_output& out) {
    out.has_messages = !messages_.empty() || !raw_records_.empty();
    if (!out.has_messages) return;
    size_t records = run::MESSAGE_INDEX.size();  // record 0 and one per index entry
    // A raw record beyond the index makes the file longer; the records in between stay zero.
    for (const auto& r : raw_records_) records = std::max(records, size_t(r.record) + 1);
    out.message_file.assign(records * run::MESSAGE_RECORD, 0);
    // Zero means not written yet, which works because source lines count from 1.
    std::vector<int> owner(records, 0);  // the line that wrote each record
    auto put = [&](size_t rec, const std::string& bytes, int at_line) {
        if (owner[rec])
            fail(at_line, "message record " + std::to_string(rec) + " is already written on line " +
                              std::to_string(owner[rec]));
        owner[rec] = at_line;
        std::memcpy(&out.message_file[rec * run::MESSAGE_RECORD], bytes.data(), bytes.size());
    };
    for (const auto& m : messages_) {
        // Moved up by one because record 0 comes before the records of the index.
        size_t rec = size_t(run::message_record(m.number)) + 1;
        put(rec, m.first, m.line);
        if (m.continued) {
            if (rec + 1 >= records) fail(m.line, "the continuation of the last record has no record to go to");
            // The backslash in the record's last byte marks the continuation. The first line is
            // limited to 79 characters and so cannot reach it.
            out.message_file[rec * run::MESSAGE_RECORD + 79] = '\\';
            // The second line takes the record right behind, which may belong to another message;
            // `put` then reports the clash.
            put(rec + 1, m.second, m.line);
        }
    }
    for (const auto& r : raw_records_) put(size_t(r.record), r.bytes, r.line);
}

void assembler::apply_overrides(run::program_file& pf, bool& drop_end, int64_t& truncate) {
    run::app_header& h = pf.header;
    // Applied in source order, so the later of two overrides of one field wins.
    for (const auto& o : overrides_) {
        auto v16 = [&] {
            if (o.value > 0xFFFF) fail(o.line, "the field holds 16 bits");
            return uint16_t(o.value);
        };
        auto v8 = [&] {
            if (o.value > 0xFF) fail(o.line, "the field holds 8 bits");
            return uint8_t(o.value);
        };
        if (o.field == "noend") drop_end = true;
        else if (o.field == "truncate") truncate = o.value;
        else if (o.field == "name") {
            std::memset(h.program_name, 0, sizeof h.program_name);
            std::memcpy(h.program_name, o.text.data(), o.text.size());
        } else if (o.field == "reserved") {
            std::memset(h.reserved, 0, sizeof h.reserved);
            std::memcpy(h.reserved, o.text.data(), o.text.size());
        } else if (o.field == "flags") h.code_file_flags = v8();
        else if (o.field == "textcopy") h.text_copy_flag = v8();
        else if (o.field == "cells") h.value_cells = v16();
        else if (o.field == "slots") h.text_slots = v16();
        else if (o.field == "heap") h.text_heap_size = v16();
        else if (o.field == "temp") h.temp_area_size = v16();
        else if (o.field == "reserve") h.memory_reserve = uint32_t(o.value);
        else if (o.field == "largest") h.largest_module_length = v16();
        else if (o.field == "main") h.main_module_length = v16();
        else if (o.field == "hash") pf.directory_hash[o.index] = uint16_t(o.value);
        else {
            // The index can be checked only now. It counts the finished directory, including the
            // closing records the assembler adds.
            if (size_t(o.index) >= pf.records.size())
                fail(o.line, "record " + std::to_string(o.index) + " does not exist (the directory has " +
                                 std::to_string(pf.records.size()) + " records)");
            module_entry& r = pf.records[size_t(o.index)];
            if (o.field == "record.kind") r.kind = v8();
            else if (o.field == "record.offset") r.code_offset = uint32_t(o.value);
            else if (o.field == "record.length") r.code_length = v16();
            else if (o.field == "record.next") r.next = v16();
            else {
                // What is left here is record.name, because the parser let no other record field
                // through.
                std::memset(r.name, 0, sizeof r.name);
                std::memcpy(r.name, o.text.data(), o.text.size());
            }
        }
    }
}

// Chains the named file records into the hash table in directory order.
void chain_files(run::program_file& pf, const std::vector<bool>& keep_next) {
    // The last record seen in each hash slot. An entry is read only after its slot has a first
    // record, so the initial zeros do not matter.
    uint16_t last[run::DIRECTORY_HASH_SIZE] = {};
    for (size_t i = 0; i < pf.records.size(); ++i) {
        module_entry& r = pf.records[i];
        // Members are left out of the chains, as is a file record with an empty name.
        if (r.kind != run::KIND_FILE || r.name[0] == 0) continue;
        uint16_t hv = run::name_hash(r.name);
        // The first file of a slot is entered in the table and later ones are linked from their
        // predecessor. Files at records 0 and 3 with the same hash give a table entry of 0 and a
        // next of 3 in record 0. A next given in the source is left as written.
        if (pf.directory_hash[hv] == run::NO_RECORD) pf.directory_hash[hv] = uint16_t(i);
        else if (!keep_next[last[hv]]) pf.records[last[hv]].next = uint16_t(i);
        // Advanced even where a written next was kept, so the following file links from this
        // record.
        last[hv] = uint16_t(i);
    }
}

void assembler::build_structured(run::program_file& pf, uint32_t code_end) {
    uint16_t largest = 0;
    for (const auto& img : images_) largest = std::max(largest, uint16_t(img.bytes.size()));
    pf.header.largest_module_length = largest;
    // The first image is the main module, which is why a structured program needs at least one
    // .file.
    pf.header.main_module_length = uint16_t(images_[0].bytes.size());
    auto add = [&](const record_src& r) {
        module_entry e;
        e.kind = r.kind;
        std::memcpy(e.name, r.name.data(), r.name.size());
        // The image offsets are assigned in build before this runs.
        e.code_offset = images_[size_t(r.image)].offset;
        e.code_length = uint16_t(images_[size_t(r.image)].bytes.size());
        pf.records.push_back(e);
    };
    for (const auto& f : files_) {
        add(f.record);
        // Members follow their file directly, because a scan for a member runs on from the file
        // record to the next one.
        for (const auto& m : f.members) add(m);
    }
    // Leaves room for the two records appended below and keeps record indexes under the value that
    // means "none".
    if (pf.records.size() + 2 > run::NO_RECORD) fail(toks_.back().line, "the directory holds too many records");
    chain_files(pf, std::vector<bool>(pf.records.size(), false));
    // The closing file record with an empty name ends the last member scan.
    module_entry closing;
    closing.kind = run::KIND_FILE;
    closing.code_offset = code_end;
    pf.records.push_back(closing);
    // The end record must stay last: the "noend" override drops whatever stands at the end of the
    // directory.
    pf.records.push_back(module_entry{});
}

// Every record as written; offsets from the images they name. The end
// record follows; the lengths in the header are those of the first record
// and of the longest.
void assembler::build_layout(run::program_file& pf, uint32_t code_end) {
    if (layout_records_.size() + 1 > run::NO_RECORD) fail(toks_.back().line, "the directory holds too many records");
    std::vector<bool> keep_next;
    uint16_t largest = 0;
    for (const auto& r : layout_records_) {
        int64_t at = 0;
        // Worked out here and not by eval, because the names are images and `code_end` instead of
        // labels within one image.
        for (const auto& t : r.where.terms) {
            int64_t x = t.value;
            if (t.is_label) {
                auto it = image_names_.find(t.label);
                if (t.label == "code_end") x = code_end;
                else if (it == image_names_.end()) fail(r.where.line, "unknown image '" + t.label + "'");
                else x = images_[size_t(it->second)].offset;
            }
            // Left to right without precedence, the same rule as in code expressions.
            at = t.op == '+' ? at + x : t.op == '-' ? at - x : (at | x);
        }
        if (at < 0 || at > 0xFFFFFFFFLL) fail(r.where.line, "the code offset " + std::to_string(at) + " does not fit 32 bits");
        module_entry e;
        e.kind = r.kind;
        std::memcpy(e.name, r.name.data(), r.name.size());
        e.code_offset = uint32_t(at);
        e.code_length = uint16_t(r.length);
        if (r.has_next) e.next = r.next;
        keep_next.push_back(r.has_next);
        // Uses the lengths as written in the records, which may differ from the real sizes of the
        // images.
        largest = std::max(largest, e.code_length);
        pf.records.push_back(e);
    }
    pf.header.largest_module_length = largest;
    pf.header.main_module_length = pf.records.empty() ? 0 : pf.records[0].code_length;
    // Runs before the end record is added, so `keep_next` has one entry for each record looked at.
    chain_files(pf, keep_next);
    pf.records.push_back(module_entry{});
}

void assembler::build(asm_output& out, const std::string& default_name) {
    // The layout form may do without images, since its records can hold plain numbers.
    if (images_.empty() && !layout_form_) fail(toks_.back().line, "the program has no .file (its main module)");
    uint32_t off = 0;
    out.code_file.clear();
    for (auto& img : images_) {
        // The images lie in the code file in the order they were opened, without gaps. The
        // directory is built afterwards because it needs these offsets.
        img.offset = off;
        off += uint32_t(img.bytes.size());
        out.code_file.insert(out.code_file.end(), img.bytes.begin(), img.bytes.end());
    }

    run::program_file& pf = out.program;
    pf = run::program_file{};
    pf.header = header_;
    if (!name_set_) {
        std::memset(pf.header.program_name, 0, sizeof pf.header.program_name);
        std::memcpy(pf.header.program_name, default_name.data(),
                    std::min(default_name.size(), size_t(run::PROGRAM_NAME_BYTES)));
    }
    if (layout_form_) build_layout(pf, off);
    else build_structured(pf, off);

    out.has_code_file = pf.header.has_code_file();
    if (!out.has_code_file) pf.code_image = out.code_file;

    bool drop_end = false;
    int64_t truncate = -1;
    apply_overrides(pf, drop_end, truncate);
    // Asked again because a "flags" override may have changed whether the code is kept in a
    // separate file or inside the program file.
    out.has_code_file = pf.header.has_code_file();
    if (!out.has_code_file) pf.code_image = out.code_file;
    if (drop_end) {
        // Without its end record the directory runs into whatever follows.
        run::program_file cut = pf;
        // Works on a copy, so `out.program` still shows the complete directory.
        cut.records.pop_back();
        out.program_bytes = run::program_file_bytes(cut);
    } else {
        out.program_bytes = run::program_file_bytes(pf);
    }
    // Truncation can only shorten the file; a larger number has no effect.
    if (truncate >= 0 && size_t(truncate) < out.program_bytes.size()) out.program_bytes.resize(size_t(truncate));
    build_messages(out);
}

void assembler::run(asm_output& out, const std::string& default_name) {
    while (peek().kind != tk::eof) {
        if (peek().kind == tk::eol) {
            next();
            continue;
        }
        if (at_punct("}")) fail(line(), "'}' without a block");
        statement();
    }
    // The last image has no successor to close it, so its pool and references are finished here.
    close_image();
    build(out, default_name);
}

}  // namespace

std::string program_name_for(const std::string& program_path) {
    size_t slash = program_path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? program_path : program_path.substr(slash + 1);
    size_t dot = base.rfind('.');
    // The extension is cut, but a name that begins with its only dot is kept whole: apps/shop.exe
    // gives SHOP, while .cfg gives .CFG.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (base.size() > size_t(run::PROGRAM_NAME_BYTES)) base.resize(run::PROGRAM_NAME_BYTES);
    return base;
}

bool assemble(const std::string& source, const std::string& source_name, const std::string& program_name,
              asm_output& out, std::string& error) {
    // Statements of the source notation become assembler lines first.
    std::string text, message;
    // Holds the source line for each assembler line, because the translation can change the number
    // of lines.
    std::vector<int> line_of;
    int at_line = 0;
    if (!source_to_assembler(source, text, line_of, message, at_line)) {
        error = source_name + ":" + std::to_string(at_line) + ": " + message;
        return false;
    }
    try {
        assembler a(text);
        a.run(out, program_name);
        return true;
    } catch (const asm_failure& f) {
        // Leads the fault back to the line the user wrote; a number outside the map is shown as it
        // is.
        int at = f.line >= 1 && size_t(f.line) <= line_of.size() ? line_of[size_t(f.line) - 1] : f.line;
        error = source_name + ":" + std::to_string(at) + ": " + f.message;
        return false;
    }
}

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    // An empty file is a valid result, and fwrite is skipped for it because data() of an empty
    // vector may be null.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only on closing, so its result counts too. fclose stands
    // first so that the file is closed even after a failed write.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) error = path + ": cannot write: " + std::strerror(errno);
    return ok;
}

}  // namespace

bool write_outputs(const asm_output& out, const std::string& program_path, std::string& error) {
    if (!write_file(program_path, out.program_bytes, error)) return false;
    std::string ovl = run::companion_path(program_path, ".OVL");
    std::string msg = run::companion_path(program_path, ".MSG");
    // The three files belong together: a companion left from an earlier
    // build would be read with this program.
    if (out.has_code_file) {
        if (!write_file(ovl, out.code_file, error)) return false;
    } else {
        // The result is ignored, as there is usually no such file to remove.
        std::remove(ovl.c_str());
    }
    if (out.has_messages) {
        if (!write_file(msg, out.message_file, error)) return false;
    } else {
        std::remove(msg.c_str());
    }
    return true;
}

bool assemble_text(const std::string& source, const std::string& out_path, std::string& error) {
    asm_output out;
    if (!assemble(source, "source", program_name_for(out_path), out, error)) return false;
    return write_outputs(out, out_path, error);
}

}  // namespace revive::tools
