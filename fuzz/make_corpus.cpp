// Builds the seed corpora and the dictionaries of the fuzzing harnesses:
//   corpus/app/       each seed program (seeds/*.asm, assembled by our own
//                     assembler) as the app harness's input, in a few option
//                     variants
//   corpus/code/      the main module of each seed as raw byte code
//   corpus/messages/  the seeds' message files with argument texts, and
//                     message files of "$" and "\" runs
//   corpus/expr/      the lines of seeds/expressions.txt
//   corpus/text/      the lines of seeds/texts.txt
//   dict/*.dict       every opcode with its operand layout, value layouts,
//                     header fields, function names, calendar words
//
// Inputs the fuzzers found faults with are kept in the corpora as
// "regress-NAME" and survive a rebuild of the seeds.
//
// usage: make-corpus FUZZ_DIR   (rewrites FUZZ_DIR/corpus and FUZZ_DIR/dict)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/assembler.h"
#include "formats/dates.h"
#include "functions/function_table.h"
#include "core/opcodes.h"
#include "core/messages.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_bytes(const fs::path& p, const bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void put16(bytes& b, size_t v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8 & 0xFF));
}

void append(bytes& b, const bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void append(bytes& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }

// The app harness's input: options, two lengths, the three files.
bytes app_input(uint8_t options, const revive::tools::asm_output& out) {
    bytes b{options};
    put16(b, out.program_bytes.size());
    const bytes& code = out.has_code_file ? out.code_file : bytes{};
    put16(b, code.size());
    append(b, out.program_bytes);
    append(b, code);
    if (out.has_messages) append(b, out.message_file);
    return b;
}

// Unescapes "\n", "\t", "\\" and "\xHH" in a seed line.
std::string unescape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n') r += '\n';
        else if (c == 't') r += '\t';
        else if (c == 'x' && i + 2 < s.size()) {
            r += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else r += c;
    }
    return r;
}

std::vector<std::string> seed_lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(read_text(p));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// A dictionary entry in libFuzzer's quoted form.
std::string dict_entry(const bytes& b) {
    std::string s = "\"";
    for (uint8_t c : b) {
        char hex[8];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') s += char(c);
        else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s + "\"";
}
bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// Every opcode with zero operands of its layout (blocks of length 0 or 1),
// and the constant layouts that push_const refers to.
std::vector<bytes> code_words() {
    using revive::machine::layout;
    std::vector<bytes> words;
    for (const auto& op : revive::machine::OPCODES) {
        bytes b{op.code};
        switch (op.lay) {
            case layout::none: case layout::not_decoded: break;
            case layout::B: b.push_back(1); break;
            case layout::W: b.insert(b.end(), {0, 0}); break;
            case layout::B3: b.insert(b.end(), {0, 0, 0}); break;
            case layout::WW: b.insert(b.end(), {0, 0, 0, 0}); break;
            case layout::M: b.insert(b.end(), {1, 0, 0x59}); break;
            case layout::L: b.insert(b.end(), {0, 0}); break;
            case layout::BL: b.insert(b.end(), {0, 0, 0}); break;
            case layout::wL: b.insert(b.end(), {0, 0, 0, 0}); break;
            case layout::BwL: b.insert(b.end(), {0, 0, 0, 0, 0}); break;
            case layout::wwL: b.insert(b.end(), {0, 0, 0, 0, 0, 0}); break;
            case layout::BKwL: b.insert(b.end(), {0, 0, 0, 0, 0, 0}); break;
        }
        words.push_back(b);
    }
    const std::vector<bytes> constants = {
        {0x01, 0x00, 0x07, 0x00, 0x00, 0x00},                          // INTEGER 7
        {0x03, 0x00, 0x02, 0x00, 'A', 'B'},                            // TEXT "AB"
        {0x03, 0x00, 0x05, 0x00, '(', '1', '+', 'X', ')', 0x00},       // TEXT "(1+X)"
        {0x07, 0x00, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F},                    // DOUBLE 1.5
        {0x04, 0x00, 0xB2, 0x6E, 0x21, 0x00},                          // DATE 2000-01-01
        {0x06, 0x00, 0x10, 0x27, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},  // CURRENCY
        {0xFE, 0x00, 0x01, 0x00},                                      // BOOLEAN true
        {0xFF, 0xFF, 0x02, 0x00},                                      // a value list of 2
        {0xFF, 0xFF, 0xFF, 0x7F},                                      // the null mark
        {0xFF, 0xFF},
        {0x03, 0x00, 0x01, 0x00, 'A', 0x00},            // the module names of the code harness
        {0x03, 0x00, 0x01, 0x00, 'P', 0x00},
        {0x03, 0x00, 0x04, 0x00, 'M', 'A', 'I', 'N'},
        {0x03, 0x00, 0x02, 0x00, '%', '1'},             // a parameter's name
        {0xC3, 0x80}, {0xC3, 0x01},                      // calls by two names, with one argument
        {0x65, 0x10, 0x00, 0xE9},  // push a name, take its value
        {0x65, 0x10, 0x00, 0xC2},  // push a name, evaluate its text
        {0xBD, 0x02, 0x00, 0x84, 0x58, 0xFE, 0x00, 0x00},  // a loop on a true block
    };
    words.insert(words.end(), constants.begin(), constants.end());
    return words;
}

void write_dict(const fs::path& p, const std::vector<bytes>& words) {
    std::ofstream f(p, std::ios::trunc);
    for (const auto& w : words) f << dict_entry(w) << "\n";
}

uint8_t option_of(const std::string& s) { return uint8_t(std::stoi(s, nullptr, 0)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-corpus FUZZ_DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const fs::path corpus = dir / "corpus";
    // Regression inputs (named "regress-...") stay; everything else is made
    // again.
    for (const char* h : {"app", "code", "messages", "expr", "text"}) {
        fs::create_directories(corpus / h);
        for (const auto& e : fs::directory_iterator(corpus / h))
            if (e.path().filename().string().rfind("regress-", 0) != 0) fs::remove(e.path());
    }
    fs::create_directories(dir / "dict");

    // Programs.
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(dir / "seeds"))
        if (e.path().extension() == ".asm") sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    int failures = 0;
    for (const auto& src : sources) {
        const std::string stem = src.stem().string();
        revive::tools::asm_output out;
        std::string error;
        if (!revive::tools::assemble(read_text(src), src.filename().string(), "APP", out, error)) {
            std::fprintf(stderr, "%s", error.c_str());
            ++failures;
            continue;
        }
        // Defaults; a small arena with arguments and the Enter key; no
        // message file with the quit keys.
        for (uint8_t options : {0x00, 0x51, 0x34}) {
            char name[64];
            std::snprintf(name, sizeof name, "%s-%02x", stem.c_str(), options);
            write_bytes(corpus / "app" / name, app_input(options, out));
        }
        const bytes& code = out.code_file;
        size_t main_length = std::min<size_t>(out.program.header.main_module_length, code.size());
        for (uint8_t options : {0x00, 0x0D}) {
            bytes b{options};
            b.insert(b.end(), code.begin(), code.begin() + long(main_length));
            char name[64];
            std::snprintf(name, sizeof name, "%s-%02x", stem.c_str(), options);
            write_bytes(corpus / "code" / name, b);
        }
        if (out.has_messages) {
            bytes b{0x00};
            const std::string args = "APP.DAT\nsecond argument\n$1 and $2";
            put16(b, args.size());
            append(b, args);
            append(b, out.message_file);
            write_bytes(corpus / "messages" / stem, b);
        }
    }

    // Message files of argument marks and continuation marks.
    {
        const size_t size = size_t(revive::run::MESSAGE_RECORD) * revive::run::MESSAGE_INDEX.size();
        struct fill {
            const char* name;
            std::string pattern;
        };
        for (const fill& f : {fill{"dollars", "$"}, fill{"backslashes", "\\"}, fill{"args", "$1$2$3$4$5$6$7$8$9"},
                              fill{"mixed", "a$1\\$\\$"}}) {
            bytes b{0x01};
            const std::string args = std::string(70, 'A') + "\n" + std::string(40, 'B') + "\n\n" + "C";
            put16(b, args.size());
            append(b, args);
            for (size_t k = 0; k < size; ++k) b.push_back(uint8_t(f.pattern[k % f.pattern.size()]));
            write_bytes(corpus / "messages" / f.name, b);
        }
        bytes empty{0x00, 0x00, 0x00};
        write_bytes(corpus / "messages" / "empty", empty);
        bytes shorter{0x02, 0x03, 0x00, 'x', '\n', 'y'};
        append(shorter, std::string(100, 'M'));
        write_bytes(corpus / "messages" / "short", shorter);
    }

    // Expressions: "V text" lines, V the settings variant.
    int k = 0;
    for (const std::string& line : seed_lines(dir / "seeds" / "expressions.txt")) {
        bytes b{uint8_t(line[0] - '0')};
        append(b, unescape(line.substr(2)));
        char name[32];
        std::snprintf(name, sizeof name, "expr-%03d", k++);
        write_bytes(corpus / "expr" / name, b);
    }

    // Texts: "V KIND:VALUE text" lines; KIND i (INTEGER), d (DOUBLE), c
    // (CURRENCY units), t (day number and seconds).
    k = 0;
    for (const std::string& line : seed_lines(dir / "seeds" / "texts.txt")) {
        std::istringstream in(line);
        std::string variant, datum;
        in >> variant >> datum;
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        bytes b{option_of(variant)};
        uint8_t d[8] = {};
        const std::string value = datum.substr(2);
        switch (datum[0]) {
            case 'i': {
                int32_t v = int32_t(std::stol(value));
                std::memcpy(d, &v, 4);
                break;
            }
            case 'd': {
                double v = std::stod(value);
                std::memcpy(d, &v, 8);
                break;
            }
            case 'c': {
                int64_t v = std::stoll(value);
                bool neg = v < 0;
                uint64_t u = uint64_t(neg ? -v : v);
                for (int g = 0; g < 4; ++g) {
                    int16_t x = int16_t(u % 10000);
                    u /= 10000;
                    x = neg ? int16_t(-x) : x;
                    std::memcpy(d + 2 * g, &x, 2);
                }
                break;
            }
            default: {
                int32_t day = int32_t(std::stol(value.substr(0, value.find(','))));
                int32_t sec = int32_t(std::stol(value.substr(value.find(',') + 1)));
                std::memcpy(d, &day, 4);
                std::memcpy(d + 4, &sec, 4);
                break;
            }
        }
        b.insert(b.end(), d, d + 8);
        append(b, unescape(rest));
        char name[32];
        std::snprintf(name, sizeof name, "text-%03d", k++);
        write_bytes(corpus / "text" / name, b);
    }

    // Dictionaries.
    std::vector<bytes> code = code_words();
    write_dict(dir / "dict" / "code.dict", code);
    std::vector<bytes> app = code;
    for (const char* w : {"MAIN\x00", "LIB\x00", "SHOW\x00", "APP\x00"}) app.push_back(bytes(w, w + std::strlen(w) + 1));
    const std::vector<bytes> header = {
        {0x81}, {0x00, 0x00}, {0xFF, 0xFF}, {0x80, 0x00}, {0xB8, 0x0B}, {0xA0, 0x0F}, {0xD0, 0x17},
        {0x01, 'M', 'A', 'I', 'N', 0x00}, {0x02, 'P', 0x00}, {0x08}, {0x10}, {0x00, 0x00, 0x00, 0x00},
    };
    app.insert(app.end(), header.begin(), header.end());
    write_dict(dir / "dict" / "app.dict", app);

    std::vector<bytes> expr;
    for (const auto& f : revive::functions::FUNCTION_TABLE) expr.push_back(text_bytes(std::string(f.name) + "("));
    for (const char* w : {"+", "-", "*", "/", "**", "%", "&", ".", "(", ")", ",", ";", "\"", "'", "-0-", "NIL",
                          " *(", "1.5E+3", ".5", "12/25/89", "10:30", "$1,234.50", "X", "T", "D", "S"})
        expr.push_back(text_bytes(w));
    write_dict(dir / "dict" / "expr.dict", expr);

    std::vector<bytes> text;
    for (int m = 1; m <= 12; ++m) text.push_back(text_bytes(revive::formats::MONTH_NAMES[m]));
    for (int w = 0; w < 7; ++w) text.push_back(text_bytes(revive::formats::DAY_NAMES[w]));
    for (const char* w : {"AM", "PM", "AD", "BC", "E+", "e-", "$", "DM", "*", "?", "%", "_", "-0-", "NIL", "/", ":",
                          ".", ",", "\n", "1e308", "999999999", "9999999999999999"})
        text.push_back(text_bytes(w));
    write_dict(dir / "dict" / "text.dict", text);

    std::vector<bytes> messages;
    for (char d = '0'; d <= '9'; ++d) messages.push_back(bytes{'$', uint8_t(d)});
    messages.push_back(bytes{'\\'});
    messages.push_back(bytes{0});
    messages.push_back(bytes{'\n'});
    write_dict(dir / "dict" / "messages.dict", messages);

    return failures ? 1 : 0;
}
