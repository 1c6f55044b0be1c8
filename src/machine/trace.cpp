// Tracing for people debugging an application: one line per executed
// instruction (level, module, offset, the instruction, the top of the
// operand stack) and one per module call and return.
#include <cstdio>
#include <cstring>

#include "formats/formats.h"
#include "machine/code_machine.h"
#include "core/opcodes.h"
#include "core/value.h"
#include "machine/layer.h"
#include "machine/translate.h"

namespace revive::machine {

namespace {

// The instruction at `at` in a readable form: mnemonic and operands.
void describe(machine_layer& e, code_addr at, char* out, size_t size) {
    // Offsets are 16 bits and wrap inside the module's 64K: with at.offset 0xFFFE, byte(3) reads
    // offset 0x0001.
    const uint8_t* code = e.mem.bytes + at.base;
    auto byte = [&](uint32_t i) { return code[uint16_t(at.offset + i)]; };
    // Low byte first: the bytes 34 12 give 0x1234.
    auto word = [&](uint32_t i) { return unsigned(byte(i) | (byte(i + 1) << 8)); };
    const opcode_info& op = OPCODES[byte(0)];
    int n = std::snprintf(out, size, "%02X %s", byte(0), op.mnemonic);
    auto add = [&](const char* fmt, auto... args) {
        // snprintf returns the length it wanted, so n can pass size after a truncation. The test
        // then skips later operands, and size - n cannot wrap around.
        if (n >= 0 && size_t(n) < size) n += std::snprintf(out + n, size - size_t(n), fmt, args...);
    };
    switch (op.lay) {
        case layout::none: case layout::not_decoded: break;
        case layout::B: add(" %u", unsigned(byte(1))); break;
        case layout::W:
            // A jump's operand is a signed distance from the opcode byte itself, not from the next
            // instruction: at offset 0010 the word FFF8 prints as "-8 -> 0008". Opcodes 6A and FE
            // carry the jump flag too, but their word is printed plain.
            if (op.flags & F_JUMP && byte(0) != 0x6A && byte(0) != 0xFE)
                add(" %+d -> %04X", int(int16_t(word(1))), unsigned(uint16_t(at.offset + word(1))));
            else
                add(" %04X", word(1));
            break;
        case layout::B3: add(" %u, %u, %u", unsigned(byte(1)), unsigned(byte(2)), unsigned(byte(3))); break;
        case layout::WW: add(" %04X, %04X", word(1), word(3)); break;
        case layout::M: add(" {%u bytes}", word(1)); break;
        default: add(" (%u bytes)", unsigned(instruction_length(byte))); break;
    }
}

// The top entry of the current run's stack.
void describe_top(machine_layer& e, uint8_t opcode, uint8_t operand, char* out, size_t size) {
    // Entries below run_base_sp belong to an outer run, so an empty current run shows "-" instead
    // of its caller's operand.
    if (e.m.sp <= e.m.run_base_sp) {
        std::snprintf(out, size, "-");
        return;
    }
    // The password operand of SET never reaches a trace.
    if (opcode == opcode_of("set") && (operand >> 5) == 3 && ((operand >> 1) & 15) == 5) {
        // The test above matches operand bytes 0x6A and 0x6B; bit 0 plays no part.
        std::snprintf(out, size, "(hidden)");
        return;
    }
    const values::vref v = e.m.stack[e.m.sp - 1];
    const uint16_t t = values::type_of(e, v);
    // Indexed by the type word, so the order must follow the type codes.
    static const char* const names[9] = {"", "INTEGER", "REAL", "TEXT", "DATE", "TIME", "CURRENCY", "DOUBLE", "NOTE"};
    if (values::is_data_type(t)) {
        char buf[formats::FORMAT_BUF_MIN];
        formats::text_view tv = formats::value_to_text(e, v, buf);
        // The cap of 40 keeps the copy and its terminator inside shown[48].
        int len = tv.length > 40 ? 40 : tv.length;
        char shown[48];
        for (int i = 0; i < len; ++i) {
            unsigned char c = static_cast<unsigned char>(tv.chars[i]);
            // Control and non-ASCII bytes become dots, so a line break in a value cannot split the
            // trace line.
            shown[i] = c >= 0x20 && c < 0x7F ? char(c) : '.';
        }
        shown[len] = '\0';
        if (values::is_text_type(t))
            std::snprintf(out, size, "%s \"%s\"%s", names[t], shown, tv.length > 40 ? "..." : "");
        else
            std::snprintf(out, size, "%s %s", names[t], shown);
    } else if (t == values::BOOLEAN) {
        std::snprintf(out, size, "BOOLEAN %u", unsigned(machine::rd16(e, v)));
    } else {
        std::snprintf(out, size, "ref %06X (type %04X)", unsigned(v), unsigned(t));
    }
}

}  // namespace

void set_tracing(machine_layer& e, std::FILE* file, bool calls, bool instructions) {
    e.trace.file = file;
    e.trace.calls = calls;
    e.trace.instructions = instructions;
    // A call site whose key still holds goes through run_call without looking at the trace
    // switches. Dropping the keys sends the next call through check_call, which does.
    drop_direct_roads(e);
}

void trace_instruction(machine_layer& e, code_addr at) {
    if (!e.trace.file) return;
    char text[96], top[96];
    describe(e, at, text, sizeof text);
    const uint8_t* code = e.mem.bytes + at.base;
    // The byte after the opcode goes along because describe_top needs it to recognise the password
    // operand.
    describe_top(e, code[at.offset], code[uint16_t(at.offset + 1)], top, sizeof top);
    std::fprintf(e.trace.file, "%2d %-12s %04X  %-32s | %s\n", int(e.m.call_depth), e.m.level_module[e.m.call_depth],
                 unsigned(at.offset), text, top);
}

// The new level is printed as call_depth + 1, so this has to run before the level is entered. A
// null or empty member leaves just the file name.
void trace_call(machine_layer& e, const char* file, const char* member, int arguments) {
    if (!e.trace.file) return;
    std::fprintf(e.trace.file, "%2d call %s%s%s with %d argument%s -> level %d\n", int(e.m.call_depth), file,
                 member && *member ? "." : "", member ? member : "", arguments, arguments == 1 ? "" : "s",
                 int(e.m.call_depth) + 1);
}

// Reads the level, module and offset as they stand, so the caller's must be restored first.
void trace_return(machine_layer& e) {
    if (!e.trace.file) return;
    std::fprintf(e.trace.file, "%2d return to %s %04X\n", int(e.m.call_depth), e.m.level_module[e.m.call_depth],
                 unsigned(e.m.ip.offset));
}

}  // namespace revive::machine
