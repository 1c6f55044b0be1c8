/*
 * Turns a loaded program, a single code image or an expression block into text in the assembler's
 * notation. An image passes through stages that share one image_analysis: code is decoded along
 * its control flow, constants are claimed from the leftover bytes, walk flattens the result into
 * items, and printer names referenced offsets and writes the lines. A whole program's modules are
 * listed in the structured form if a trial rebuild gives back the same code and records, otherwise
 * in the layout form. Fields those directives would not reproduce are collected as .override lines
 * and printed after the modules.
 */
#include "common/disassembler.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>

#include "common/value_text.h"
#include "core/memory.h"
#include "core/opcodes.h"
#include "core/messages.h"
#include "core/value.h"

namespace revive::tools {

using machine::get16;
using machine::get32;
using machine::layout;
using machine::OPCODES;

namespace {


// ---------------------------------------------------------------- analysis

enum role_t : uint8_t { R_NONE, R_CODE, R_CODE_PART, R_CONST, R_CONST_PART };

// A pending decode position. The region limits both how far decoding may run and which jump
// targets are followed; run_base is what push_rel_const operands are added to, 0 at the top level
// and the content start inside a code block.
struct entry {
    uint32_t start, region_start, region_end, run_base;
};

// Working state for one image. It borrows `code`, so the buffer must outlive it. `role` and
// `length` have n entries, and a length is meaningful only where the role is R_CODE or R_CONST.
struct image_analysis {
    const uint8_t* code;
    uint32_t n;
    std::vector<uint8_t> role;
    std::vector<uint32_t> length;  // at an item start: instruction or constant length
    std::vector<bool> wanted;      // offsets some operand refers to (n + 1 entries)
    std::vector<uint32_t> const_wishes;

    // Reads past the end give 0, so operands and type words near the end of the image can be
    // fetched without a bounds check first. Code that goes on to use a length read this way still
    // has to compare it with n.
    uint8_t at(uint32_t i) const { return i < n ? code[i] : 0; }
    uint16_t word(uint32_t i) const { return uint16_t(at(i) | (at(i + 1) << 8)); }
    // An offset equal to n is accepted because an operand may refer to the end of the image;
    // anything beyond has no label slot and is printed as a raw number.
    void want(uint32_t t) {
        if (t <= n) wanted[t] = true;
    }
};

bool is_code_block(uint8_t opc) { return (OPCODES[opc].flags & machine::F_BLOCK) != 0; }

// Bytes before the block content of a code-block instruction: the opcode,
// the length word and, for 0xFA at an odd content offset, the padding byte.
uint32_t block_header(const image_analysis& a, uint32_t p) {
    // Parity is counted from the start of the image. A 0xFA at offset 0 would have its content at
    // 3, which is odd, so the header takes 4 bytes; at offset 1 the content falls on 4 and the
    // header stays 3 bytes.
    return (a.at(p) == 0xFA && ((p + 3) & 1)) ? 4 : 3;
}

// cond_exit is tested before the flags because control can go on to the next instruction even if
// its table entry carries a return flag.
bool ends_flow(const machine::opcode_info& op) {
    std::string fam = op.family;
    if (fam == "cond_exit") return false;
    return (op.flags & (machine::F_RETURN | machine::F_FATAL)) || fam == "invalid_op";
}

// Follows control flow with a work list instead of sweeping linearly, so bytes that no path
// reaches stay R_NONE and can later become constants or data. It ends because each decoded
// instruction claims at least one byte that was R_NONE and adds at most one entry.
void decode_code(image_analysis& a) {
    std::vector<entry> work{{0, 0, a.n, 0}};
    while (!work.empty()) {
        entry e = work.back();
        work.pop_back();
        uint32_t p = e.start;
        // Meeting a byte that already has a role means another path has decoded from here on, or
        // that this path would start in the middle of an instruction; either way there is nothing
        // to add.
        while (p < e.region_end && a.role[p] == R_NONE) {
            uint8_t opc = a.code[p];
            const machine::opcode_info& op = OPCODES[opc];
            uint32_t len = machine::instruction_length([&](uint32_t i) { return a.at(p + i); });
            // The sum is widened to 64 bits so that a large length cannot wrap round and appear to
            // fit.
            if (uint64_t(p) + len > e.region_end) break;  // runs past its region: data
            uint32_t head = is_code_block(opc) ? block_header(a, p) : len;
            // 0xFA whose length leaves no room for its padding, or whose
            // padding is not the zero byte the assembler writes.
            if (head > len || (head == 4 && a.at(p + 3) != 0)) break;
            bool free = true;
            // Only the header of a code block is checked and claimed here. Its content stays
            // R_NONE so that the entry pushed below can decode it; for other instructions head
            // equals len and the whole instruction is claimed.
            for (uint32_t i = 0; i < head; ++i) free = free && a.role[p + i] == R_NONE;
            if (!free) break;
            a.role[p] = R_CODE;
            for (uint32_t i = 1; i < head; ++i) a.role[p + i] = R_CODE_PART;
            a.length[p] = len;
            std::string fam = op.family;
            uint16_t w = a.word(p + 1);
            if (is_code_block(opc)) {
                uint32_t cs = p + head, be = p + len;
                // The content becomes a region of its own with its start as run_base, while this
                // path continues behind the block. Jumps inside the content are followed only
                // within the content.
                work.push_back({cs, cs, be, cs});
                p = be;
                continue;
            }
            if (fam == "jump_rel" || fam == "jump_abs" || fam == "loop_test") {
                // A relative jump counts from its own opcode and wraps at 16 bits: at 0x0010 with
                // operand 0xFFF0 the target is 0x0000. The other two families hold an image offset
                // directly.
                uint32_t t = fam == "jump_rel" ? uint32_t((p + w) & 0xFFFF) : w;
                a.want(t);
                // A target outside the region still gets its label wish above, but is not decoded
                // from here, since this entry's run_base and end would not apply to it.
                if (t >= e.region_start && t < e.region_end) work.push_back({t, e.region_start, e.region_end, e.run_base});
                // Both jump families end the path; loop_test falls through, so the code behind it
                // is decoded as well as its target.
                if (fam != "loop_test") break;
            } else if (fam == "push_const") {
                a.want(w);
                a.const_wishes.push_back(w);
            } else if (fam == "push_rel_const") {
                uint32_t t = (e.run_base + w) & 0xFFFF;
                a.want(t);
                // Constants are only noted now and claimed by mark_constants after all code is
                // known, so a doubtful operand cannot take bytes that turn out to be instructions.
                a.const_wishes.push_back(t);
            }
            if (ends_flow(op)) break;
            p += len;
        }
    }
}

// Storage size of the value whose type word lies at p, or 0.
uint32_t constant_size(const image_analysis& a, uint32_t p) {
    // Sizes include the two-byte type word. A text of 5 bytes takes 2 for the type, 2 for its
    // length, 5 for the characters and 1 pad byte, 10 in all; a value list of 3 takes 4 + 4 * 3 =
    // 16. Any other type gives 0, which callers treat as no constant.
    uint16_t t = a.word(p);
    switch (t) {
        case values::INTEGER: case values::REAL: case values::DATE: case values::TIME: return 6;
        case values::CURRENCY: case values::DOUBLE: return 10;
        case values::TEXT: case values::NOTE: {
            uint32_t len = a.word(p + 2);
            return 4 + len + (len & 1);
        }
        case values::BOOLEAN: return 4;
        case values::VALUE_LIST: return 4 + 4 * uint32_t(a.word(p + 2));
    }
    return 0;
}

// Claims wished constants that do not collide with code. Must run after decode_code. A repeated
// wish finds its bytes taken and is skipped, and where two wishes overlap the earlier one wins.
void mark_constants(image_analysis& a) {
    for (uint32_t t : a.const_wishes) {
        // Operands point at the value's data, just behind the type word, hence the step back by 2.
        // At least two bytes before t and two from t on must exist.
        if (t < 2 || t + 2 > a.n) continue;
        uint32_t p = t - 2, size = constant_size(a, p);
        if (size == 0 || uint64_t(p) + size > a.n) continue;
        bool free = true;
        for (uint32_t i = 0; i < size && free; ++i) free = a.role[p + i] == R_NONE;
        if (!free) continue;
        a.role[p] = R_CONST;
        for (uint32_t i = 1; i < size; ++i) a.role[p + i] = R_CONST_PART;
        a.length[p] = size;
    }
}

// The assembler spelling of the constant of `len` bytes at p.
std::string constant_spelling(const image_analysis& a, uint32_t p, uint32_t len) {
    uint32_t d = p + 2;
    uint16_t type = a.word(p);
    // The 32-bit halves are read for every type, even where the constant is shorter. That is
    // harmless because each case uses only the parts it owns and reads beyond the image give 0.
    uint32_t d32 = uint32_t(a.word(d)) | (uint32_t(a.word(d + 2)) << 16);
    uint32_t hi32 = uint32_t(a.word(d + 4)) | (uint32_t(a.word(d + 6)) << 16);
    // Fallback that lists each byte after the type word, used wherever a friendlier directive
    // could lose information.
    auto raw_value = [&] {
        std::string s = format(".value 0x%04X { ", type);
        for (uint32_t i = 2; i < len; ++i) s += format(i > 2 ? " 0x%02X" : "0x%02X", a.at(p + i));
        return s + (len > 2 ? " }" : "}");
    };
    // Indexed by the type word itself, so the order of the names must match the numeric values of
    // the type codes.
    static const char* const type_names[] = {"", "int", "real", "text", "date", "time", "currency", "double", "note"};
    bool fixed8 = type == values::CURRENCY || type == values::DOUBLE;
    // For the 8-byte types the upper half must also be zero; with other upper bits the value goes
    // on to the normal cases below instead of being shown as null.
    if (values::is_data_type(type) && !values::is_text_type(type) && d32 == values::NULL_MARK &&
        (!fixed8 || hi32 == 0))
        return std::string(".null ") + type_names[type];
    switch (type) {
        case values::INTEGER: return format(".int %d", int32_t(d32));
        case values::REAL: {
            float f;
            std::memcpy(&f, &d32, 4);
            std::string s = format("%.9g", double(f));
            // Nine significant digits are enough to restore a finite float. Parsing the text back
            // and comparing bits rather than values also keeps -0 distinct from 0, while NaN and
            // infinities go to the raw form.
            float back = std::strtof(s.c_str(), nullptr);
            if (std::isfinite(f) && std::memcmp(&back, &f, 4) == 0) return ".real " + s;
            return raw_value();
        }
        case values::DOUBLE: {
            uint64_t bits = uint64_t(d32) | (uint64_t(hi32) << 32);
            double x;
            std::memcpy(&x, &bits, 8);
            std::string s = format("%.17g", x);
            double back = std::strtod(s.c_str(), nullptr);
            if (std::isfinite(x) && std::memcmp(&back, &x, 8) == 0) return ".double " + s;
            return raw_value();
        }
        case values::DATE: {
            int y, m, dd;
            // A day number that has no calendar date is written as a plain integer, so the stored
            // value is still visible.
            if (date_of_day_number(int32_t(d32), y, m, dd)) return format(".date \"%04d-%02d-%02d\"", y, m, dd);
            return format(".date %d", int32_t(d32));
        }
        case values::TIME: {
            int32_t s = int32_t(d32);
            // Only seconds within one day have a clock form: 3661 becomes "01:01:01", while 86400
            // or a negative value is written as a number.
            if (s >= 0 && s < 86400) return format(".time \"%02d:%02d:%02d\"", s / 3600, s / 60 % 60, s % 60);
            return format(".time %d", s);
        }
        case values::CURRENCY: {
            int16_t g[4];
            for (int i = 0; i < 4; ++i) g[i] = int16_t(a.word(d + 2 * uint32_t(i)));
            int64_t scaled;
            if (currency_from_groups(g, scaled)) return ".currency \"" + format_scaled(scaled, 2) + "\"";
            return raw_value();
        }
        case values::TEXT:
        case values::NOTE: {
            uint32_t n = a.word(d);
            // An odd-length text is followed by a pad byte that the quoted form cannot show, so a
            // nonzero pad forces the raw form.
            if ((n & 1) && a.at(d + 2 + n) != 0) return raw_value();
            if (n == 4 && a.word(d + 2) == 0xFFFF && a.word(d + 4) == 0x7FFF)
                return std::string(".null ") + type_names[type];
            return std::string(".") + type_names[type] + " " + quote_bytes(a.code + d + 2, n);
        }
        case values::BOOLEAN: return format(".bool %u", a.word(d));
    }
    return raw_value();
}

// ---------------------------------------------------------------- plan

enum class item_kind { insn, open, close, constant, data };

// One step of the listing. A close item has length 0 and the position just behind its block.
// run_base is carried along so the printer can resolve push_rel_const operands as the decoder did.
struct item {
    item_kind kind;
    uint32_t pos, len;
    int depth;
    uint32_t run_base;
};

struct plan {
    std::vector<item> items;
    std::vector<bool> valid;  // offsets where a label can stand
};

// Covers the bytes from s to e without gaps, in address order, and recurses into code blocks. The
// items therefore list each byte once, as a header, an instruction, a constant or data.
void walk(const image_analysis& a, plan& pl, uint32_t s, uint32_t e, int depth, uint32_t run_base) {
    uint32_t p = s;
    while (p < e) {
        uint32_t len = a.length[p];
        // The length is checked against the current range because an instruction or constant found
        // earlier can reach over the end of a block; it is then listed as data in this range.
        if (a.role[p] == R_CODE && uint64_t(p) + len <= e) {
            pl.valid[p] = true;
            if (is_code_block(a.code[p])) {
                uint32_t cs = p + block_header(a, p);
                pl.items.push_back({item_kind::open, p, len, depth, run_base});
                // The content start serves both as the beginning of the range and as the new
                // run_base, matching the entry that decode_code pushed for this block.
                walk(a, pl, cs, p + len, depth + 1, cs);
                pl.items.push_back({item_kind::close, p + len, 0, depth, run_base});
            } else {
                pl.items.push_back({item_kind::insn, p, len, depth, run_base});
            }
            p += len;
        } else if (a.role[p] == R_CONST && uint64_t(p) + len <= e) {
            // Only the data position behind the type word can carry a label, since the constant is
            // written as one directive and operands refer to that position.
            pl.valid[p + 2] = true;
            pl.items.push_back({item_kind::constant, p, len, depth, run_base});
            p += len;
        } else {
            // Gathers bytes up to the next instruction or constant start. Leftover PART bytes are
            // included, so an item that did not fit is not lost. A label may stand before any of
            // these bytes because .byte rows can be split anywhere.
            uint32_t q = p + 1;
            while (q < e && a.role[q] != R_CODE && a.role[q] != R_CONST) ++q;
            for (uint32_t i = p; i < q; ++i) pl.valid[i] = true;
            pl.items.push_back({item_kind::data, p, q - p, depth, run_base});
            p = q;
        }
    }
}

// ---------------------------------------------------------------- printing

class printer {
public:
    // A name is given only where an offset is both referred to and able to hold a label. A
    // reference into the middle of an instruction gets no name, so its operand stays a number.
    // Keeps references to the analysis and plan, which must outlive the printer.
    printer(const image_analysis& a, const plan& pl, const std::string& indent) : a_(a), pl_(pl), indent_(indent) {
        names_.resize(a.n + 1);
        for (uint32_t t = 0; t <= a.n; ++t) {
            if (!a.wanted[t] || !pl.valid[t]) continue;
            char prefix = 'D';
            if (t < a.n && a.role[t] == R_CODE) prefix = 'L';
            else if (t >= 2 && a.role[t - 2] == R_CONST) prefix = 'C';
            names_[t] = format("%c_%04X", prefix, t);
        }
    }

    std::string run() {
        for (const item& it : pl_.items) {
            switch (it.kind) {
                case item_kind::insn: label(it.pos, it.depth); instruction(it); break;
                case item_kind::open: label(it.pos, it.depth); instruction(it); break;
                // No label is printed for the offset behind a block here: the item that follows
                // starts at that same offset and prints it, or the final label call does.
                case item_kind::close: line(it.depth, "}", ""); break;
                case item_kind::constant: label(it.pos + 2, it.depth); constant(it); break;
                case item_kind::data: data(it); break;
            }
        }
        // The end of the image has no item of its own, so a reference to offset n needs this extra
        // call.
        label(a_.n, 0);
        return out_;
    }

private:
    const image_analysis& a_;
    const plan& pl_;
    std::string indent_;
    std::vector<std::string> names_;
    std::string out_;

    void line(int depth, const std::string& text, const std::string& comment) {
        std::string s = indent_ + std::string(size_t(depth) * 4, ' ') + text;
        if (!comment.empty()) {
            if (s.size() < 44) s.resize(44, ' ');
            else s += ' ';
            s += "; " + comment;
        }
        out_ += s + "\n";
    }
    void label(uint32_t t, int depth) {
        if (t <= a_.n && !names_[t].empty()) {
            // Labels stand four columns left of their instructions, or at the block's own
            // indentation when the base indent is shorter than four.
            out_ += indent_.substr(0, indent_.size() >= 4 ? indent_.size() - 4 : 0) +
                    std::string(size_t(depth) * 4, ' ') + names_[t] + ":\n";
        }
    }
    std::string bytes_comment(uint32_t p, uint32_t n) const {
        std::string s = format("%04X ", p);
        for (uint32_t i = 0; i < n && i < 8; ++i) s += format(" %02X", a_.at(p + i));
        if (n > 8) s += " ...";
        return s;
    }
    std::string target(uint32_t t, uint16_t raw) const {
        // A resolved target may differ from the operand, as with relative jumps, so without a
        // label the raw operand is printed rather than the target; otherwise the number would
        // encode a different word.
        if (t <= a_.n && !names_[t].empty()) return names_[t];
        return format("0x%04X", raw);
    }
    std::string byte_list(uint32_t p, uint32_t n) const {
        std::string s;
        for (uint32_t i = 0; i < n; ++i) s += format(i ? " 0x%02X" : "0x%02X", a_.at(p + i));
        return s;
    }
    std::string inline_block(uint32_t p, uint32_t n) const { return n ? "{ " + byte_list(p, n) + " }" : "{ }"; }

    void instruction(const item& it) {
        uint32_t p = it.pos;
        uint8_t opc = a_.code[p];
        const machine::opcode_info& op = OPCODES[opc];
        std::string text;
        // The assembler takes the first opcode of a mnemonic; others by number.
        bool first = true;
        // Looks for the same mnemonic at a lower opcode. If there is one, the mnemonic alone would
        // select that opcode, so this instruction is written by number.
        for (int c = 0; c < opc; ++c)
            if (std::strcmp(OPCODES[size_t(c)].mnemonic, op.mnemonic) == 0) first = false;
        text = first ? op.mnemonic : format("op 0x%02X", opc);
        std::string fam = op.family;
        // Only the word directly behind the opcode can be a reference, and only in the families
        // tested here. The address arithmetic must stay the same as in decode_code, or the labels
        // it asked for would not be found.
        auto w_at = [&](uint32_t off) -> std::string {
            uint16_t w = a_.word(p + off);
            if (off == 1 && fam == "jump_rel") return target((p + w) & 0xFFFF, w);
            if (off == 1 && (fam == "jump_abs" || fam == "loop_test" || fam == "push_const")) return target(w, w);
            if (off == 1 && fam == "push_rel_const") return target((it.run_base + w) & 0xFFFF, w);
            return format("0x%04X", w);
        };
        auto b_at = [&](uint32_t off) { return std::to_string(a_.at(p + off)); };
        // The word packs a number in its top 4 bits and a byte count in the lower 12: 0x2005
        // prints "2 " and then a block of 5 bytes. A zero number is left out.
        auto l_part = [&](uint32_t off) {
            uint16_t f = a_.word(p + off);
            std::string s = (f >> 12) ? std::to_string(f >> 12) + " " : "";
            return s + inline_block(p + off + 2, f & 0x0FFF);
        };
        uint32_t head = it.len;
        switch (op.lay) {
            case layout::none: case layout::not_decoded: break;
            case layout::B:
                // The call's argument count with the two-name bit reads better in hex.
                text += " " + (fam == "call_module" ? format("0x%02X", a_.at(p + 1)) : b_at(1));
                break;
            case layout::W: text += " " + w_at(1); break;
            case layout::B3: text += " " + b_at(1) + ", " + b_at(2) + ", " + b_at(3); break;
            case layout::WW: text += " " + w_at(1) + ", " + w_at(3); break;
            case layout::M:
                if (is_code_block(opc)) {
                    // The content of a code block is listed by the items that follow, so the byte
                    // comment covers the header only. The closing brace comes from the close item.
                    head = block_header(a_, p);
                    text += " {";
                } else {
                    text += " " + inline_block(p + 3, a_.word(p + 1));
                }
                break;
            case layout::L: text += " " + l_part(1); break;
            case layout::BL: text += " " + b_at(1) + " " + l_part(2); break;
            case layout::wL: text += " " + w_at(1) + " " + l_part(3); break;
            case layout::BwL: text += " " + b_at(1) + ", " + w_at(2) + " " + l_part(4); break;
            case layout::wwL: text += " " + w_at(1) + ", " + w_at(3) + " " + l_part(5); break;
            // K counts the bytes that follow it, so later operands shift. With K = 2 the bytes are
            // at p + 3 and p + 4, the word at p + 5 and the length word of the last part at p + 7.
            case layout::BKwL: {
                uint32_t k = a_.at(p + 2);
                text += " " + b_at(1) + " " + inline_block(p + 3, k) + " " + w_at(3 + k) + " " + l_part(5 + k);
                break;
            }
        }
        line(it.depth, text, bytes_comment(p, head));
    }

    void constant(const item& it) { line(it.depth, constant_spelling(a_, it.pos, it.len), format("%04X", it.pos)); }

    // Writes rows of at most 16 bytes and starts a new row at each named offset, so that the label
    // can stand before it.
    void data(const item& it) {
        uint32_t p = it.pos, e = it.pos + it.len;
        while (p < e) {
            label(p, it.depth);
            uint32_t q = p + 1;
            while (q < e && q - p < 16 && names_[q].empty()) ++q;
            // A long run of zeros (padding) reads better as one line.
            uint32_t z = p;
            while (z < e && a_.code[z] == 0 && (z == p || names_[z].empty())) ++z;
            // Zeros are counted from the start of a row only. For 3 nonzero bytes followed by 20
            // zeros, the first row takes 16 bytes and the 7 zeros left are too few for .fill, so
            // they become a second .byte row.
            if (z - p >= 8) {
                line(it.depth, format(".fill %u", z - p), format("%04X", p));
                p = z;
                continue;
            }
            line(it.depth, ".byte " + byte_list(p, q - p), format("%04X", p));
            p = q;
        }
    }
};

// Runs the stages in their required order: constants need the finished code roles, and walk needs
// both. The label vectors have n + 1 entries so that the end offset can be referred to.
std::string image_text(const uint8_t* code, uint32_t n, const std::string& indent) {
    image_analysis a{code, n, std::vector<uint8_t>(n, R_NONE), std::vector<uint32_t>(n, 0),
                     std::vector<bool>(size_t(n) + 1, false), {}};
    if (n > 0) decode_code(a);
    mark_constants(a);
    plan pl;
    pl.valid.assign(size_t(n) + 1, false);
    // walk marks only positions inside the image, so the end has to be made a valid label position
    // here.
    pl.valid[n] = true;
    walk(a, pl, 0, n, 0, 0);
    return printer(a, pl, indent).run();
}

// ---------------------------------------------------------------- program

std::string name_text(const char* name, size_t max) {
    // A name may fill its field without a terminating zero, so the length is limited to the field
    // size.
    return std::string(name, strnlen(name, max));
}

// Names that pass can be written bare. An empty name, a lower-case letter or a leading digit makes
// the callers quote it.
bool plain_name(const std::string& s) {
    if (s.empty() || !(std::isupper(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

const char* kind_name(uint8_t k) {
    switch (k) {
        case run::KIND_END: return "end";
        case run::KIND_FILE: return "file";
        case run::KIND_PROCEDURE: return "procedure";
        case run::KIND_MEMBER_8: return "member 8";
        case run::KIND_MEMBER_16: return "member 16";
    }
    return "?";
}

struct rebuilt_image {
    uint32_t offset, length;  // where the bytes are in the program's code
};

// What the structured directives would produce for one record. `image` is an index into the images
// list; shared procedures and members use the index of their file's image.
struct rebuilt_record {
    uint8_t kind;
    std::string name;
    int image;
};

// Message records back as .message / .msgrecord lines.
std::string message_lines(const std::vector<uint8_t>& msg) {
    std::string out;
    const size_t R = run::MESSAGE_RECORD;
    size_t records = msg.size() / R;
    // Entry i of the index table belongs to record i + 1. If a message number occurs twice, only
    // the first record gets it and the later one is written as .msgrecord, so that its position is
    // not lost.
    std::vector<int> number_of(records, INT32_MIN);  // first occurrence only
    std::map<int, bool> seen;
    for (size_t i = 0; i + 1 < run::MESSAGE_INDEX.size() && i + 1 < records; ++i) {
        int n = run::MESSAGE_INDEX[i];
        if (!seen[n]) number_of[i + 1] = n;
        seen[n] = true;
    }
    auto text_of = [&](size_t rec, size_t max, std::string& text) {
        const uint8_t* r = &msg[rec * R];
        size_t len = strnlen(reinterpret_cast<const char*>(r), max);
        for (size_t i = len; i < max; ++i)
            if (r[i] != 0) return false;  // bytes after the text: not a plain message
        text.assign(reinterpret_cast<const char*>(r), len);
        return true;
    };
    for (size_t rec = 0; rec < records; ++rec) {
        const uint8_t* r = &msg[rec * R];
        bool empty = true;
        for (size_t i = 0; i < R; ++i) empty = empty && r[i] == 0;
        if (empty) continue;
        std::string first, second;
        if (number_of[rec] != INT32_MIN && text_of(rec, 79, first)) {
            if (r[79] == 0) {
                out += format(".message %d ", number_of[rec]) + quote_bytes(r, first.size()) + "\n";
                continue;
            }
            // A backslash in byte 79 marks a message that continues in the next record. Both texts
            // go into one directive; if the second record is not plain text, this one falls
            // through to .msgrecord and the next is handled by itself.
            if (r[79] == '\\' && rec + 1 < records && text_of(rec + 1, 80, second)) {
                out += format(".message %d ", number_of[rec]) + quote_bytes(r, first.size()) + " \\\n    " +
                       quote_bytes(&msg[(rec + 1) * R], second.size()) + "\n";
                // Skips the continuation, which has just been written; the loop's own increment
                // then moves to the record after it.
                ++rec;
                continue;
            }
        }
        // Trailing zeros are dropped, but zeros between other bytes stay in the quoted text.
        size_t len = R;
        while (len > 0 && r[len - 1] == 0) --len;
        out += format(".msgrecord %zu ", rec) + quote_bytes(r, len) + "\n";
    }
    return out;
}


std::string record_name_text(const run::module_entry& r) {
    // Trims only zeros at the end, unlike name_text, which stops at the first one. A field holding
    // A, B, zero, C is therefore shown with all four bytes, quoted.
    size_t n = run::DIR_NAME_BYTES;
    while (n > 0 && r.name[n - 1] == 0) --n;
    std::string raw(r.name, n);
    return plain_name(raw) ? raw : quote_bytes(reinterpret_cast<const uint8_t*>(r.name), n);
}

// The hash heads and next fields that chaining the named file records in
// directory order gives (what both assembler forms write).
void chained(const std::vector<run::module_entry>& records, size_t count, uint16_t* heads, std::vector<uint16_t>& next) {
    // Each chain is extended at its tail. If file records 0, 3 and 5 share a hash, the head is 0,
    // next[0] is 3, next[3] is 5 and next[5] stays NO_RECORD. An entry of `last` is read only
    // after its head was set, and `heads` must have room for DIRECTORY_HASH_SIZE values.
    uint16_t last[run::DIRECTORY_HASH_SIZE] = {};
    for (int hv = 0; hv < run::DIRECTORY_HASH_SIZE; ++hv) heads[hv] = run::NO_RECORD;
    next.assign(count, run::NO_RECORD);
    for (size_t i = 0; i < count; ++i) {
        if (records[i].kind != run::KIND_FILE || records[i].name[0] == 0) continue;
        uint16_t hv = run::name_hash(records[i].name);
        if (heads[hv] == run::NO_RECORD) heads[hv] = uint16_t(i);
        else next[last[hv]] = uint16_t(i);
        last[hv] = uint16_t(i);
    }
}

std::string hash_overrides(const run::program_file& pf, const uint16_t* heads) {
    std::string s;
    for (int hv = 0; hv < run::DIRECTORY_HASH_SIZE; ++hv)
        if (pf.directory_hash[hv] != heads[hv]) s += format(".override hash %d 0x%04X\n", hv, pf.directory_hash[hv]);
    return s;
}

std::string length_overrides(const run::app_header& h, uint32_t largest, uint32_t main_len) {
    std::string s;
    if (h.largest_module_length != largest) s += format(".override largest %u\n", h.largest_module_length);
    if (h.main_module_length != main_len) s += format(".override main %u\n", h.main_module_length);
    return s;
}

// The modules as .file / .proc / .member blocks, when those rebuild the
// code file and every record's kind, offset and length exactly (the names,
// chains and header lengths may still need overrides, added to
// `overrides`). Empty when they would not.
std::string structured_modules(const run::program_file& pf, const std::vector<uint8_t>& code, std::string& overrides,
                               const image_printer& print) {
    size_t count = pf.records.size();
    // The structured form needs a directory that ends with an unnamed file record and then an end
    // record. Other endings are left to layout_modules.
    if (count < 2 || pf.records[count - 1].kind != run::KIND_END || pf.records[count - 2].kind != run::KIND_FILE ||
        pf.records[count - 2].name[0] != 0)
        return "";
    size_t body = count - 2;
    std::vector<rebuilt_image> images;
    std::vector<rebuilt_record> rebuilt;
    int file_image = -1;
    std::string modules;
    std::vector<std::string> used;  // names taken in the current file, "*" prefix for files
    for (size_t i = 0; i < body; ++i) {
        const run::module_entry& r = pf.records[i];
        std::string nm = name_text(r.name, run::DIR_NAME_BYTES);
        // A name the assembler would refuse (empty, too long, taken) stands
        // in as R<index>; an override restores the real bytes.
        std::string upper = nm;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        // Names are compared in upper case and by kind, so a procedure and a member may share a
        // name. File names must differ across the whole program, the others only within their
        // file.
        std::string key = (r.kind == run::KIND_FILE ? "*" : std::to_string(r.kind) + ":") + upper;
        bool taken = false;
        for (const auto& u : used) taken = taken || u == key;
        if (upper.empty() || upper.size() > 12 || taken) {
            nm = "R" + std::to_string(i);
            key = (r.kind == run::KIND_FILE ? "*" : std::to_string(r.kind) + ":") + nm;
        }
        if (r.kind == run::KIND_FILE) {
            std::vector<std::string> files_only;
            for (const auto& u : used)
                if (u[0] == '*') files_only.push_back(u);
            used = files_only;
        }
        used.push_back(key);
        std::string shown = plain_name(nm) ? nm : quote_bytes(reinterpret_cast<const uint8_t*>(nm.data()), nm.size());
        // A file brings its own image. A procedure does so only if its offset or length differs
        // from its file's; otherwise it is written as shared. Other kinds are assumed to use the
        // file's image, which the check after the rebuild confirms or rejects.
        bool own = r.kind == run::KIND_FILE ||
                   (r.kind == run::KIND_PROCEDURE && file_image >= 0 &&
                    (r.code_offset != images[size_t(file_image)].offset ||
                     r.code_length != images[size_t(file_image)].length));
        if (file_image < 0 && r.kind != run::KIND_FILE) return "";  // a member before any file
        if (own) {
            // The offset is tested first so that the subtraction cannot wrap, and no sum of offset
            // and length is formed that could overflow.
            if (r.code_offset > code.size() || r.code_length > code.size() - r.code_offset) return "";
            images.push_back({r.code_offset, r.code_length});
            if (r.kind == run::KIND_FILE) file_image = int(images.size()) - 1;
            rebuilt.push_back({r.kind, nm, int(images.size()) - 1});
            modules += (r.kind == run::KIND_FILE ? "\n.file " : "\n.proc ") + shown + "\n";
            modules += print(code.data() + r.code_offset, r.code_length, true);
        } else {
            rebuilt.push_back({r.kind, nm, file_image});
            if (r.kind == run::KIND_PROCEDURE) modules += ".proc " + shown + " shared\n";
            else modules += format(".member %u %s\n", r.kind, shown.c_str());
        }
    }
    // The images laid out one after another, each padded to 16, must give
    // the code file and the records' own offsets and lengths.
    std::vector<uint32_t> offsets, padded;
    uint32_t off = 0, largest = 0;
    std::vector<uint8_t> rebuilt_code;
    for (const auto& im : images) {
        // Rounds up to a multiple of 16: 100 becomes 112. Because records must match the padded
        // length below, a record that stores 100 rules out the structured form. Lengths above
        // 0xFFF0 would round to 0x10000 and are refused.
        uint32_t len = (uint32_t(im.length) + 15) & ~15u;
        if (len > 0xFFF0) return "";
        offsets.push_back(off);
        padded.push_back(len);
        off += len;
        largest = std::max(largest, len);
        rebuilt_code.insert(rebuilt_code.end(), code.begin() + long(im.offset), code.begin() + long(im.offset + im.length));
        rebuilt_code.resize(off, 0);
    }
    // Catches gaps, overlaps and images stored in another order than the directory, since any of
    // these makes the concatenated bytes differ from the code file.
    if (rebuilt_code != code) return "";
    for (size_t i = 0; i < body; ++i) {
        const run::module_entry& a = pf.records[i];
        const rebuilt_record& r = rebuilt[i];
        if (a.kind != r.kind || a.code_offset != offsets[size_t(r.image)] || a.code_length != padded[size_t(r.image)])
            return "";
    }
    // The unnamed record behind the last module must point at the end of the rebuilt code and have
    // no length.
    if (pf.records[body].code_offset != off || pf.records[body].code_length != 0) return "";

    std::vector<run::module_entry> canon;
    for (const auto& r : rebuilt) {
        run::module_entry e;
        for (size_t c = 0; c < r.name.size() && c < 13; ++c)
            e.name[c] = char(std::toupper(static_cast<unsigned char>(r.name[c])));
        e.kind = r.kind;
        canon.push_back(e);
    }
    uint16_t heads[run::DIRECTORY_HASH_SIZE];
    std::vector<uint16_t> next;
    chained(canon, canon.size(), heads, next);
    overrides += length_overrides(pf.header, largest, padded.empty() ? 0 : padded[0]);
    overrides += hash_overrides(pf, heads);
    run::module_entry zero;
    for (size_t i = 0; i < count; ++i) {
        const run::module_entry& a = pf.records[i];
        const run::module_entry& c = i < body ? canon[i] : zero;
        uint16_t want_next = i < body ? next[i] : run::NO_RECORD;
        // Only the end record needs these three checks. The modules and the unnamed record before
        // it have already been matched in kind, offset and length.
        if (i == count - 1) {
            if (a.kind != c.kind) overrides += format(".override record %zu kind %u\n", i, a.kind);
            if (a.code_offset != 0) overrides += format(".override record %zu offset %u\n", i, a.code_offset);
            if (a.code_length != 0) overrides += format(".override record %zu length %u\n", i, a.code_length);
        }
        if (std::memcmp(a.name, c.name, run::DIR_NAME_BYTES) != 0)
            overrides += format(".override record %zu name ", i) +
                         quote_bytes(reinterpret_cast<const uint8_t*>(a.name), run::DIR_NAME_BYTES) + "\n";
        if (a.next != want_next) overrides += format(".override record %zu next 0x%04X\n", i, a.next);
    }
    // With no module records this string is empty even though `overrides` may have been filled, so
    // the caller must drop the overrides whenever the result is empty.
    return modules;
}

// The modules in the layout form: the code file as .image blocks in its
// own order, cut where a record's code starts and where uncovered bytes
// begin, then every record with the image it points to. This reproduces
// any order, sharing, gap or member code.
std::string layout_modules(const run::program_file& pf, const std::vector<uint8_t>& code, std::string& overrides,
                           const image_printer& print) {
    const uint64_t S = code.size();
    size_t count = pf.records.size();
    bool has_end = count > 0 && pf.records[count - 1].kind == run::KIND_END;
    size_t body = has_end ? count - 1 : count;
    // Cuts: 0, the end, every record start inside the code, and every end
    // of a record's code that no other record's code runs across.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    std::vector<uint64_t> cuts{0, S};
    for (size_t i = 0; i < body; ++i) {
        const run::module_entry& r = pf.records[i];
        // A record that starts at or behind the end of the code has no bytes to list and so causes
        // no cut; its position is written relative to code_end further down.
        if (r.code_offset >= S) continue;
        uint64_t e = std::min<uint64_t>(uint64_t(r.code_offset) + r.code_length, S);
        spans.push_back({r.code_offset, e});
        cuts.push_back(r.code_offset);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<uint64_t> reach(spans.size());  // the furthest end among spans[0..k]
    // Spans are sorted by start, so this running maximum answers with one lookup whether any span
    // among the first k + 1 goes past a given offset.
    for (size_t k = 0; k < spans.size(); ++k) reach[k] = std::max(spans[k].second, k ? reach[k - 1] : 0);
    for (const auto& sp : spans) {
        uint64_t e = sp.second;
        // Spans that start before e: does any of them run past it?
        size_t k = size_t(std::lower_bound(spans.begin(), spans.end(), std::make_pair(e, uint64_t(0))) - spans.begin());
        // With spans 0 to 100 and 50 to 200, both start before 100 and the furthest end is 200, so
        // no cut is made at 100. At 200 nothing runs further and a cut is made. With the starts,
        // the cuts are 0, 50 and 200, plus the end of the code.
        if (k == 0 || reach[k - 1] <= e) cuts.push_back(e);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    auto image_name = [](uint64_t at) { return format("I_%04llX", static_cast<unsigned long long>(at)); };
    std::string out = "\n; the code file in its own order (.image), then the directory (.record)\n";
    size_t next_record = 0;
    // Record indexes ordered by code offset. next_record then moves forward only, so finding the
    // records that start at an image does not rescan the directory.
    std::vector<size_t> by_start(body);
    for (size_t i = 0; i < body; ++i) by_start[i] = i;
    std::sort(by_start.begin(), by_start.end(),
              [&](size_t a, size_t b) { return pf.records[a].code_offset < pf.records[b].code_offset; });
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        for (uint64_t a = cuts[c]; a < cuts[c + 1];) {
            // An image holds at most 65,535 bytes; longer stretches are cut.
            uint64_t b = std::min<uint64_t>(cuts[c + 1], a + 0xFFF0);
            std::string users;
            while (next_record < body && pf.records[by_start[next_record]].code_offset < a) ++next_record;
            // Only a comment is built here: records sharing an offset are named together. A piece
            // made by splitting a long stretch gets "no record starts here" unless one does.
            for (size_t k = next_record; k < body && pf.records[by_start[k]].code_offset == a; ++k) {
                const run::module_entry& r = pf.records[by_start[k]];
                users += format("%s %s %s (record %zu)", users.empty() ? ":" : ",", kind_name(r.kind),
                                record_name_text(r).c_str(), by_start[k]);
            }
            out += "\n.image " + image_name(a) +
                   format("                 ; offset %llu, %llu byte%s", static_cast<unsigned long long>(a),
                          static_cast<unsigned long long>(b - a), b - a == 1 ? "" : "s") +
                   (users.empty() ? ": no record starts here" : users) + "\n";
            out += print(code.data() + a, size_t(b - a), false);
            a = b;
        }
    }
    uint16_t heads[run::DIRECTORY_HASH_SIZE];
    std::vector<uint16_t> next;
    chained(pf.records, body, heads, next);
    out += "\n";
    uint32_t largest = 0;
    for (size_t i = 0; i < body; ++i) {
        const run::module_entry& r = pf.records[i];
        largest = std::max<uint32_t>(largest, r.code_length);
        std::string kind = r.kind == run::KIND_FILE ? "file" : r.kind == run::KIND_PROCEDURE ? "proc"
                                                                                            : std::to_string(r.kind);
        std::string where;
        // Every record start below S was made a cut, so an image with this name exists. Names come
        // from the offset alone, which lets several records point to one image.
        if (r.code_offset < S) where = image_name(r.code_offset);
        else if (r.code_offset == S) where = "code_end";
        else where = format("code_end + %llu", static_cast<unsigned long long>(r.code_offset - S));
        std::string text = ".record " + kind + " " + record_name_text(r) + " at " + where + format(" length %u", r.code_length);
        // The chain link is written only where it differs from what chaining in directory order
        // gives; the heads are handled by hash_overrides.
        if (r.next != next[i]) text += format(" next 0x%04X", r.next);
        std::string note = format("record %zu", i);
        if (r.code_offset < S && uint64_t(r.code_offset) + r.code_length > S)
            note += format(": only %llu of %u bytes are in the code file",
                           static_cast<unsigned long long>(S - r.code_offset), r.code_length);
        else if (r.code_offset >= S && r.code_length > 0)
            note += ": the code lies outside the code file";
        if (text.size() < 44) text.resize(44, ' ');
        out += text + " ; " + note + "\n";
    }
    overrides += length_overrides(pf.header, largest, body ? pf.records[0].code_length : 0);
    overrides += hash_overrides(pf, heads);
    if (has_end) {
        const run::module_entry& e = pf.records[body];
        run::module_entry zero;
        if (std::memcmp(e.name, zero.name, run::DIR_NAME_BYTES) != 0)
            overrides += format(".override record %zu name ", body) +
                         quote_bytes(reinterpret_cast<const uint8_t*>(e.name), run::DIR_NAME_BYTES) + "\n";
        if (e.code_offset != 0) overrides += format(".override record %zu offset %u\n", body, e.code_offset);
        if (e.code_length != 0) overrides += format(".override record %zu length %u\n", body, e.code_length);
        if (e.next != run::NO_RECORD) overrides += format(".override record %zu next 0x%04X\n", body, e.next);
    } else {
        // Without an end record, `body` covers the whole directory, and this override records that
        // none was stored.
        overrides += ".override noend\n";
    }
    return out;
}
}  // namespace

std::string disassemble_image(const uint8_t* code, size_t size, const std::string& indent) {
    // The size is capped at 0xFFFF, so every offset, including the end, fits the 16-bit operands
    // and the four-digit labels.
    return image_text(code, uint32_t(std::min<size_t>(size, 0xFFFF)), indent);
}

std::string constant_directive(const uint8_t* code, size_t size, uint32_t p, uint32_t& csize) {
    // The role, length and label vectors can stay empty because sizing and spelling a constant
    // read only the bytes.
    image_analysis a{code, uint32_t(std::min<size_t>(size, 0xFFFF)), {}, {}, {}, {}};
    csize = constant_size(a, p);
    // This check must come before the spelling, which hands text bytes to quote_bytes by pointer
    // without the protection of at(). When the constant overruns the image, csize still holds its
    // size, so failure is told by the empty string.
    if (csize == 0 || uint64_t(p) + csize > a.n) return "";
    return constant_spelling(a, p, csize);
}

std::string disassemble_expression(const uint8_t* buffer, size_t buffer_size) {
    if (buffer_size < 2) return "; no block\n";
    // The block starts with its length as a 16-bit word, limited here to the bytes that are
    // present. Offsets in the listing count from behind that word.
    size_t len = std::min<size_t>(get16(buffer), buffer_size - 2);
    return format("; block of %zu bytes (instructions and constants)\n", len) + image_text(buffer + 2, uint32_t(len), "    ");
}

std::string disassemble_program(const run::program_file& pf, const companion_files& files,
                                const image_printer& image_text) {
    // An empty printer selects the built-in listing. The third argument is true for modules of the
    // structured form and false for .image blocks; the default ignores it.
    image_printer print = image_text ? image_text : image_printer([](const uint8_t* c, size_t n, bool) {
        return disassemble_image(c, n);
    });
    const run::app_header& h = pf.header;
    std::string out;
    bool embedded = !h.has_code_file();
    const std::vector<uint8_t>& code = embedded ? pf.code_image : files.code;
    bool have_code = embedded || files.code_found;

    // Header.
    std::string pname = name_text(h.program_name, run::PROGRAM_NAME_BYTES);
    bool name_clean = true;
    // Bytes behind the name's terminator are not visible in the .program line, so if any is
    // nonzero the full field is repeated as an override.
    for (size_t i = pname.size(); i < size_t(run::PROGRAM_NAME_BYTES); ++i) name_clean = name_clean && h.program_name[i] == 0;
    out += format("; code-file flags 0x%02X (%s), text-copy flag %u\n", h.code_file_flags,
                  embedded ? "code embedded in the program file" : "code file", h.text_copy_flag);
    out += format("; largest module length %u, main module length %u, %zu directory records\n",
                  h.largest_module_length, h.main_module_length, pf.records.size());
    out += ".program " + quote_bytes(reinterpret_cast<const uint8_t*>(pname.data()), pname.size()) + "\n";
    out += std::string(".codefile ") + (embedded ? "no" : "yes") + "\n";
    out += std::string(".textcopy ") + (h.text_copy_flag ? "on" : "off") + "\n";
    out += format(".cells %u\n.slots %u\n.heap %u\n.temp %u\n.reserve %u\n", h.value_cells, h.text_slots,
                  h.text_heap_size, h.temp_area_size, h.memory_reserve);
    std::string overrides;
    if (!name_clean)
        overrides += ".override name " +
                     quote_bytes(reinterpret_cast<const uint8_t*>(h.program_name), run::PROGRAM_NAME_BYTES) + "\n";
    // The .codefile line stands for 0x00 when the code is embedded and 0x81 when it is separate;
    // other flag values need an override. In the same way .textcopy can express only 0 and 1.
    if (h.code_file_flags != (embedded ? 0x00 : 0x81)) overrides += format(".override flags 0x%02X\n", h.code_file_flags);
    if (h.text_copy_flag > 1) overrides += format(".override textcopy %u\n", h.text_copy_flag);
    size_t reserved = sizeof h.reserved;
    while (reserved > 0 && h.reserved[reserved - 1] == 0) --reserved;
    if (reserved) overrides += ".override reserved " + quote_bytes(h.reserved, reserved) + "\n";

    // Directory listing.
    out += ";\n; directory\n;    #  kind       name            offset  length  next\n";
    // Maps records back to the chain they head. The range test leaves out empty chains and heads
    // that point outside the directory. If two chains share a head, the higher chain number is
    // shown.
    std::vector<int> head_of(pf.records.size(), -1);
    for (int hv = 0; hv < run::DIRECTORY_HASH_SIZE; ++hv)
        if (pf.directory_hash[hv] < pf.records.size()) head_of[pf.directory_hash[hv]] = hv;
    for (size_t i = 0; i < pf.records.size(); ++i) {
        const run::module_entry& r = pf.records[i];
        std::string nm = name_text(r.name, run::DIR_NAME_BYTES);
        std::string next = r.next == run::NO_RECORD ? "-" : std::to_string(r.next);
        out += format(";  %3zu  %-9s  %-13s %8u  %6u  %4s", i, kind_name(r.kind),
                      quote_bytes(reinterpret_cast<const uint8_t*>(nm.data()), nm.size()).c_str(), r.code_offset,
                      r.code_length, next.c_str());
        if (r.kind == run::KIND_FILE && !nm.empty()) out += format("  hash %u", run::name_hash(nm.c_str()));
        if (head_of[i] >= 0) out += format("  (head of chain %d)", head_of[i]);
        out += "\n";
    }

    if (!have_code) {
        out += "\n; the code file was not found: modules are not listed\n";
    } else {
        // Kept apart from `overrides` until the structured form is accepted; layout_modules
        // computes its own set, and mixing the two would list wrong differences.
        std::string plain_overrides;
        std::string plain = structured_modules(pf, code, plain_overrides, print);
        if (!plain.empty()) {
            out += plain;
            overrides += plain_overrides;
        } else {
            out += layout_modules(pf, code, overrides, print);
        }
    }
    if (!overrides.empty()) out += "\n; fields that differ from what the directives produce\n" + overrides;
    if (files.messages_found) out += "\n; message file\n" + message_lines(files.messages);
    return out;
}

}  // namespace revive::tools
