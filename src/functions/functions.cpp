// The entry point of the built-in functions: the opcode selects a family
// routine and its selector (both from the opcode table), the arguments are
// released, and the family builds the result.
#include <array>

#include "functions/function_table.h"
#include "core/opcodes.h"
#include "core/errors.h"
#include "values/temp_area.h"
#include "functions/layer.h"

namespace revive::functions {

using values::vref;

// Family routines: (selector, arguments in written order, count) -> result.
// Arguments are released before the call, except for CTXT, which may hand
// its argument back.
using family_fn = function_routine;

// numeric.cpp
vref fn_abs(functions_layer&, int, const vref*, int);
vref fn_elementary(functions_layer&, int, const vref*, int);
vref fn_atan2(functions_layer&, int, const vref*, int);
vref fn_dim_mod_sign(functions_layer&, int, const vref*, int);
vref fn_integer_part(functions_layer&, int, const vref*, int);
vref fn_ave_max_min(functions_layer&, int, const vref*, int);
vref fn_if(functions_layer&, int, const vref*, int);
vref fn_financial(functions_layer&, int, const vref*, int);
vref fn_rate_term(functions_layer&, int, const vref*, int);
// calendar.cpp
vref fn_rdate(functions_layer&, int, const vref*, int);
vref fn_rtime(functions_layer&, int, const vref*, int);
vref fn_date_part(functions_layer&, int, const vref*, int);
vref fn_time_part(functions_layer&, int, const vref*, int);
// text.cpp
vref fn_ctxt(functions_layer&, int, const vref*, int);
vref fn_ichar(functions_layer&, int, const vref*, int);
vref fn_char(functions_layer&, int, const vref*, int);
vref fn_slen(functions_layer&, int, const vref*, int);
vref fn_strim(functions_layer&, int, const vref*, int);
vref fn_recase(functions_layer&, int, const vref*, int);
vref fn_sfil(functions_layer&, int, const vref*, int);
vref fn_sget(functions_layer&, int, const vref*, int);
vref fn_sloc(functions_layer&, int, const vref*, int);
vref fn_sput(functions_layer&, int, const vref*, int);
vref fn_smove(functions_layer&, int, const vref*, int);
vref fn_justify(functions_layer&, int, const vref*, int);

namespace {

// DRIVE, PATH, DISKSP and FILE belong to the host's drives and files, which
// an application must not reach: they answer "unknown" (null) whatever their
// argument. DISKSP, a number of bytes, answers with the null INTEGER.
vref fn_absent(functions_layer& e, int, const vref*, int) { return e.constants.null_of[values::TEXT]; }
vref fn_disksp(functions_layer& e, int, const vref*, int) { return e.constants.null_of[values::INTEGER]; }

// Family numbers; 0 marks an opcode that is not a function.
enum family_id : uint8_t {
    NOT_A_FUNCTION, ABS, ELEMENTARY, ATAN2, DIM_MOD_SIGN, INTEGER_PART, AVE_MAX_MIN, IF_TEST, FINANCIAL,
    RATE_TERM, RDATE, RTIME, DATE_PART, TIME_PART, CTXT, ICHAR, CHAR, SLEN, STRIM, RECASE, SFIL, SGET, SLOC,
    SPUT, SMOVE, JUSTIFY, ABSENT, DISKSP, FAMILY_COUNT
};

// In family_id order.
const family_fn FAMILY_FN[FAMILY_COUNT] = {
    nullptr,   fn_abs,  fn_elementary, fn_atan2,  fn_dim_mod_sign, fn_integer_part, fn_ave_max_min,
    fn_if,     fn_financial, fn_rate_term, fn_rdate, fn_rtime, fn_date_part, fn_time_part,
    fn_ctxt,   fn_ichar, fn_char,     fn_slen,   fn_strim,  fn_recase, fn_sfil,  fn_sget,
    fn_sloc,   fn_sput, fn_smove,     fn_justify, fn_absent, fn_disksp,
};

constexpr family_id family_of(uint8_t op) {
    switch (op) {
        case 0x01: return ABS;
        case 0x02: case 0x0A: case 0x0B: return DIM_MOD_SIGN;
        case 0x03: case 0x04: case 0x05: case 0x06: case 0x0C: case 0x0D: case 0x0E:
        case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: return ELEMENTARY;
        case 0x07: case 0x08: case 0x09: return AVE_MAX_MIN;
        case 0x0F: return ATAN2;
        case 0x16: case 0x17: case 0x18: case 0x19: case 0x1A: return INTEGER_PART;
        case 0x1B: return CTXT;
        case 0x1C: return ICHAR;
        case 0x1D: return CHAR;
        case 0x1E: return SFIL;
        case 0x1F: return SGET;
        case 0x20: return SLEN;
        case 0x21: return SLOC;
        case 0x22: return SMOVE;
        case 0x23: return SPUT;
        case 0x24: return STRIM;
        case 0x25: case 0x26: case 0x27: case 0x28: return RECASE;
        case 0x29: case 0x2A: case 0x2B: return JUSTIFY;
        case 0x2C: return RDATE;
        case 0x2D: return RTIME;
        case 0x2E: case 0x2F: case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: return DATE_PART;
        case 0x35: case 0x36: case 0x37: return TIME_PART;
        case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: return FINANCIAL;
        case 0x3E: case 0x3F: case 0x40: case 0x41: case 0x42: case 0x43: return RATE_TERM;
        case 0x44: case 0x45: case 0x46: return IF_TEST;
        case 0xD7: case 0xD8: case 0xDA: return ABSENT;
        case 0xD9: return DISKSP;
        default: return NOT_A_FUNCTION;
    }
}

// The family of every opcode, from the switch above, as one lookup.
consteval std::array<family_id, 256> make_family_table() {
    std::array<family_id, 256> t{};
    for (int op = 0; op < 256; ++op) t[op] = family_of(uint8_t(op));
    return t;
}
constexpr std::array<family_id, 256> FAMILY = make_family_table();

// Every function opcode of the opcode table has a family, and the opcodes of
// the function table are exactly those.
consteval bool families_match_tables() {
    int functions = 0;
    for (int op = 0; op < 256; ++op) {
        const char* f = machine::OPCODES[op].family;
        const char* want = "function";
        while (*f && *f == *want) ++f, ++want;
        bool is_fn = *f == 0 && *want == 0;
        if (is_fn != (FAMILY[op] != NOT_A_FUNCTION)) return false;
        functions += is_fn;
    }
    for (const auto& f : FUNCTION_TABLE)
        if (FAMILY[f.code] == NOT_A_FUNCTION) return false;
    return functions == int(FUNCTION_TABLE.size());
}
static_assert(families_match_tables(), "function families out of step with the opcode and function tables");

}  // namespace

uint32_t call_function(functions_layer& e, uint8_t opcode, const uint32_t* args, int n) {
    family_id id = FAMILY[opcode];
    const machine::opcode_info& row = machine::OPCODES[opcode];
    // A fixed-count function must get exactly its arguments; the dispatch
    // loop always passes them, this keeps the families' reads in bounds.
    if (id == NOT_A_FUNCTION || (row.pops >= 0 && n != row.pops) || n < 0) {
        run::set_error_code(e, 2179);
        run::abort_run(e);
    }
    if (id != CTXT)
        for (int k = n - 1; k >= 0; --k) values::temp_release(e, args[k]);
    return FAMILY_FN[id](e, row.selector, args, n);
}

function_body fixed_function_body(uint8_t opcode) {
    const family_id id = FAMILY[opcode];
    const machine::opcode_info& row = machine::OPCODES[opcode];
    if (id == NOT_A_FUNCTION || id == CTXT || row.pops < 0) return {nullptr, 0};
    return {FAMILY_FN[id], row.selector};
}

}  // namespace revive::functions
