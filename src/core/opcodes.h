// The opcode table: one row per opcode, 256 rows, from which the dispatch
// table, the assembler, the disassembler and docs/opcodes.md are derived.
//
// X(code, mnemonic, layout, pops, pushes, flags, family, selector, synopsis)
//   layout   operand layout (see `layout` below)
//   pops     operands taken from the stack (-1: depends on the operands)
//   pushes   results pushed (-1: ends the run)
//   flags    F_* bits
//   family   the handler that executes the row; rows of one family differ
//            only in their selector
#pragma once
#include "core/layers.h"
#include <array>
#include <cstdint>
#include <string_view>

namespace revive::machine {

enum class layout : uint8_t { none, B, W, B3, WW, M, L, BL, wL, BwL, wwL, BKwL, not_decoded };

enum opcode_flag : uint16_t {
    F_NONE = 0,
    F_JUMP = 1,        // changes ip to an operand target
    F_RETURN = 2,      // ends the run
    F_ABORT = 4,       // may call abort_run
    F_CALL = 8,        // starts a nested run
    F_STATEMENT = 16,  // clears the operand stack
    F_FATAL = 32,      // always ends the program
    F_STAYS = 64,      // the top operand stays on the stack
    F_BLOCK = 128,     // the operand is an inline block of code
};

#define REVIVE_FN(code, name, pops, sel) \
    X(code, name, none, pops, 1, F_ABORT, function, sel, "built-in function " #name)
#define REVIVE_FNB(code, name, sel) \
    X(code, name, B, -1, 1, F_ABORT, function, sel, "built-in function " #name ", b arguments")
#define REVIVE_ABSENT(code, name, lay) \
    X(code, name, lay, 0, 0, F_FATAL, absent, 0, "absent feature: fatal error 7 after decoding")

#define REVIVE_OPCODES(X)                                                                                         \
    X(0x00, invalid_op, none, 0, 0, F_ABORT, invalid_op, 0, "run-time error 2179, abandon the sub-run")            \
    REVIVE_FN(0x01, abs, 1, 0)                                                                                   \
    REVIVE_FN(0x02, dim, 2, 0)                                                                                   \
    REVIVE_FN(0x03, exp, 1, 0)                                                                                   \
    REVIVE_FN(0x04, log, 1, 1)                                                                                   \
    REVIVE_FN(0x05, log10, 1, 2)                                                                                 \
    REVIVE_FN(0x06, sqrt, 1, 3)                                                                                  \
    REVIVE_FNB(0x07, ave, 0)                                                                                     \
    REVIVE_FNB(0x08, max, 1)                                                                                     \
    REVIVE_FNB(0x09, min, 2)                                                                                     \
    REVIVE_FN(0x0A, mod, 2, 1)                                                                                   \
    REVIVE_FN(0x0B, sign, 2, 2)                                                                                  \
    REVIVE_FN(0x0C, acos, 1, 4)                                                                                  \
    REVIVE_FN(0x0D, asin, 1, 5)                                                                                  \
    REVIVE_FN(0x0E, atan, 1, 6)                                                                                  \
    REVIVE_FN(0x0F, atan2, 2, 0)                                                                                 \
    REVIVE_FN(0x10, cos, 1, 7)                                                                                   \
    REVIVE_FN(0x11, sin, 1, 8)                                                                                   \
    REVIVE_FN(0x12, tan, 1, 9)                                                                                   \
    REVIVE_FN(0x13, cosh, 1, 10)                                                                                 \
    REVIVE_FN(0x14, sinh, 1, 11)                                                                                 \
    REVIVE_FN(0x15, tanh, 1, 12)                                                                                 \
    REVIVE_FN(0x16, aint, 1, 0)                                                                                  \
    REVIVE_FN(0x17, anint, 1, 1)                                                                                 \
    REVIVE_FN(0x18, int, 1, 2)                                                                                   \
    REVIVE_FN(0x19, nint, 1, 3)                                                                                  \
    REVIVE_FN(0x1A, float, 1, 4)                                                                                 \
    REVIVE_FN(0x1B, ctxt, 1, 0)                                                                                  \
    REVIVE_FN(0x1C, ichar, 1, 0)                                                                                 \
    REVIVE_FN(0x1D, char, 1, 0)                                                                                  \
    REVIVE_FN(0x1E, sfil, 2, 0)                                                                                  \
    REVIVE_FN(0x1F, sget, 3, 0)                                                                                  \
    REVIVE_FN(0x20, slen, 1, 0)                                                                                  \
    REVIVE_FN(0x21, sloc, 2, 0)                                                                                  \
    REVIVE_FN(0x22, smove, 5, 0)                                                                                 \
    REVIVE_FN(0x23, sput, 3, 0)                                                                                  \
    REVIVE_FN(0x24, strim, 1, 0)                                                                                 \
    REVIVE_FN(0x25, ulc, 1, 0)                                                                                   \
    REVIVE_FN(0x26, luc, 1, 1)                                                                                   \
    REVIVE_FN(0x27, icap1, 1, 2)                                                                                 \
    REVIVE_FN(0x28, icap2, 1, 3)                                                                                 \
    REVIVE_FN(0x29, ctr, 2, 0)                                                                                   \
    REVIVE_FN(0x2A, ljs, 2, 1)                                                                                   \
    REVIVE_FN(0x2B, rjs, 2, 2)                                                                                   \
    REVIVE_FN(0x2C, rdate, 3, 0)                                                                                 \
    REVIVE_FN(0x2D, rtime, 3, 0)                                                                                 \
    REVIVE_FN(0x2E, jdate, 1, 0)                                                                                 \
    REVIVE_FN(0x2F, iday, 1, 1)                                                                                  \
    REVIVE_FN(0x30, idwk, 1, 2)                                                                                  \
    REVIVE_FN(0x31, tdwk, 1, 3)                                                                                  \
    REVIVE_FN(0x32, imon, 1, 4)                                                                                  \
    REVIVE_FN(0x33, tmon, 1, 5)                                                                                  \
    REVIVE_FN(0x34, iyr, 1, 6)                                                                                   \
    REVIVE_FN(0x35, ihr, 1, 0)                                                                                   \
    REVIVE_FN(0x36, imin, 1, 1)                                                                                  \
    REVIVE_FN(0x37, isec, 1, 2)                                                                                  \
    REVIVE_FN(0x38, fv1, 3, 0)                                                                                   \
    REVIVE_FN(0x39, fv2, 3, 1)                                                                                   \
    REVIVE_FN(0x3A, pv1, 3, 2)                                                                                   \
    REVIVE_FN(0x3B, pv2, 3, 3)                                                                                   \
    REVIVE_FN(0x3C, pmt1, 3, 4)                                                                                  \
    REVIVE_FN(0x3D, pmt2, 3, 5)                                                                                  \
    REVIVE_FN(0x3E, rate1, 3, 0)                                                                                 \
    REVIVE_FN(0x3F, rate2, 3, 1)                                                                                 \
    REVIVE_FN(0x40, rate3, 3, 2)                                                                                 \
    REVIVE_FN(0x41, term1, 3, 3)                                                                                 \
    REVIVE_FN(0x42, term2, 3, 4)                                                                                 \
    REVIVE_FN(0x43, term3, 3, 5)                                                                                 \
    REVIVE_FN(0x44, ifeq, 4, 0)                                                                                  \
    REVIVE_FN(0x45, iflt, 4, 1)                                                                                  \
    REVIVE_FN(0x46, ifgt, 4, 2)                                                                                  \
    X(0x47, add, none, 2, 1, F_ABORT, add, 0, "addition or concatenation")                                         \
    X(0x48, subtract, none, 2, 1, F_ABORT, subtract, 0, "subtraction")                                             \
    X(0x49, multiply, none, 2, 1, F_ABORT, arith, 0, "multiplication")                                             \
    X(0x4A, divide, none, 2, 1, F_ABORT, arith, 1, "division")                                                     \
    X(0x4B, power, none, 2, 1, F_ABORT, arith, 2, "power")                                                         \
    X(0x4C, row_ne, none, 1, 1, F_ABORT, row_test, 6, "row counter <> operand")                                    \
    X(0x4D, percent, none, 2, 1, F_ABORT, arith, 3, "percentage l*r/100")                                          \
    REVIVE_ABSENT(0x4E, absent_4e, none)                                                                         \
    X(0x4F, return_block, none, 1, -1, F_RETURN | F_CALL | F_ABORT, return_block, 0, "end the run with the result of a sub-run") \
    REVIVE_ABSENT(0x50, absent_50, none)                                                                         \
    X(0x51, var_ref_zero, none, 1, 1, F_ABORT, var_ref, 1, "variable value; null number as zero when set")         \
    REVIVE_ABSENT(0x52, absent_52, B)                                                                            \
    X(0x53, statement_end, none, 0, 0, F_NONE, statement_end, 0, "statement checkpoint")                           \
    X(0x54, negate, none, 1, 1, F_ABORT, negate, 0, "negation")                                                    \
    X(0x55, column_ref_1, none, 1, 1, F_ABORT, column_ref, 0, "column of the current row")                         \
    X(0x56, column_ref_2, none, 1, 1, F_ABORT, column_ref, 1, "column, else variable, else the name")              \
    REVIVE_ABSENT(0x57, absent_57, B)                                                                            \
    X(0x58, return_truth, none, 1, -1, F_RETURN, return_truth, 0, "end the run with the truth of the top value")  \
    X(0x59, return_true, none, 0, -1, F_RETURN, return_true, 0, "end the run with RUN_TRUE")                       \
    X(0x5A, jump_rel, W, 0, 0, F_JUMP, jump_rel, 0, "ip := opcode offset + w")                                     \
    X(0x5B, fatal_zero, not_decoded, 0, 0, F_FATAL, fatal_zero, 0, "fatal error 0")                                \
    REVIVE_ABSENT(0x5C, absent_5c, B)                                                                            \
    REVIVE_ABSENT(0x5D, absent_5d, B)                                                                            \
    X(0x5E, jump_rel, W, 0, 0, F_JUMP, jump_rel, 0, "ip := opcode offset + w")                                     \
    X(0x5F, jump_rel, W, 0, 0, F_JUMP, jump_rel, 0, "ip := opcode offset + w")                                     \
    REVIVE_ABSENT(0x60, absent_60, B)                                                                            \
    REVIVE_ABSENT(0x61, absent_61, B)                                                                            \
    REVIVE_ABSENT(0x62, absent_62, B)                                                                            \
    REVIVE_ABSENT(0x63, absent_63, M)                                                                            \
    X(0x64, push_rel_const, W, 0, 1, F_ABORT, push_rel_const, 0, "push the constant at run base + w")               \
    X(0x65, push_const, W, 0, 1, F_ABORT, push_const, 0, "push the constant at offset w of the code")              \
    X(0x66, dot_ref, none, 1, 1, F_NONE, var_ref, 3, "variable value, or \".\" and the name")                     \
    X(0x67, expect_var_type, none, 1, 1, F_STAYS, expect_var_type, 0, "expected type := type of the named variable") \
    X(0x68, join_blank, none, 2, 1, F_ABORT, join_blank, 0, "concatenation with one blank between")                \
    REVIVE_ABSENT(0x69, absent_69, BwL)                                                                          \
    X(0x6A, jump_abs, W, 0, 0, F_JUMP, jump_abs, 0, "ip := w")                                                     \
    REVIVE_ABSENT(0x6B, absent_6b, W)                                                                            \
    X(0x6C, and_exit, none, 1, 0, F_RETURN, cond_exit, 0, "end with RUN_FALSE when the value is 0")                \
    X(0x6D, or_exit, none, 1, 0, F_RETURN, cond_exit, 1, "end with RUN_TRUE when the value is 1")                  \
    X(0x6E, and_not_exit, none, 1, 0, F_RETURN, cond_exit, 2, "end with RUN_FALSE when the value is 1")            \
    X(0x6F, or_not_exit, none, 1, 0, F_RETURN, cond_exit, 3, "end with RUN_TRUE when the value is 0")              \
    X(0x70, is_not_null, none, 1, 1, F_NONE, null_test, 1, "v is not null")                                        \
    X(0x71, is_null, none, 1, 1, F_NONE, null_test, 0, "v is null")                                                \
    X(0x72, eq_lenient, none, 2, 1, F_ABORT, compare, 9, "lenient l = r")                                          \
    X(0x73, ne_lenient, none, 2, 1, F_ABORT, compare, 14, "lenient l <> r")                                        \
    X(0x74, ge_lenient, none, 2, 1, F_ABORT, compare, 13, "lenient l >= r")                                        \
    X(0x75, gt_lenient, none, 2, 1, F_ABORT, compare, 12, "lenient l > r")                                         \
    X(0x76, lt_lenient, none, 2, 1, F_ABORT, compare, 10, "lenient l < r")                                         \
    X(0x77, le_lenient, none, 2, 1, F_ABORT, compare, 11, "lenient l <= r")                                        \
    X(0x78, contains, none, 2, 1, F_ABORT, contains, 0, "l contains r")                                            \
    X(0x79, eq, none, 2, 1, F_ABORT, compare, 1, "strict l = r")                                                   \
    X(0x7A, ne, none, 2, 1, F_ABORT, compare, 6, "strict l <> r")                                                  \
    X(0x7B, ge, none, 2, 1, F_ABORT, compare, 5, "strict l >= r")                                                  \
    X(0x7C, gt, none, 2, 1, F_ABORT, compare, 4, "strict l > r")                                                   \
    X(0x7D, lt, none, 2, 1, F_ABORT, compare, 2, "strict l < r")                                                   \
    X(0x7E, le, none, 2, 1, F_ABORT, compare, 3, "strict l <= r")                                                  \
    X(0x7F, row_eq, none, 1, 1, F_ABORT, row_test, 1, "row counter = operand")                                     \
    X(0x80, row_ge, none, 1, 1, F_ABORT, row_test, 5, "row counter >= operand")                                    \
    X(0x81, row_gt, none, 1, 1, F_ABORT, row_test, 4, "row counter > operand")                                     \
    X(0x82, row_lt, none, 1, 1, F_ABORT, row_test, 2, "row counter < operand")                                     \
    X(0x83, row_le, none, 1, 1, F_ABORT, row_test, 3, "row counter <= operand")                                    \
    X(0x84, push_true, none, 0, 1, F_NONE, push_truth, 1, "push TRUE_VALUE")                                       \
    X(0x85, var_ref_or_name, none, 1, 1, F_NONE, var_ref, 2, "variable value, or the name itself")                \
    REVIVE_ABSENT(0x86, absent_86, B)                                                                            \
    REVIVE_ABSENT(0x87, absent_87, B)                                                                            \
    REVIVE_ABSENT(0x88, absent_88, B)                                                                            \
    REVIVE_ABSENT(0x89, absent_89, B)                                                                            \
    REVIVE_ABSENT(0x8A, absent_8a, BL)                                                                           \
    X(0x8B, declare_var, B, 1, 0, F_STATEMENT, declare_var, 0, "create or retype the named variable as type b")    \
    X(0x8C, assign_block, none, 2, 0, F_STATEMENT | F_CALL | F_ABORT, assign_block, 0, "assign the result of a code block")  \
    X(0x8D, set, B, -1, 0, F_STATEMENT, set, 0, "SET the setting selected by b")                                   \
    X(0x8E, error_control, B, -1, 0, F_STATEMENT, error_control, 0, "error messages on/off, error variable")      \
    REVIVE_ABSENT(0x8F, absent_8f, BwL)                                                                          \
    REVIVE_ABSENT(0x90, absent_90, B3)                                                                           \
    REVIVE_ABSENT(0x91, absent_91, B)                                                                            \
    REVIVE_ABSENT(0x92, absent_92, B)                                                                            \
    REVIVE_ABSENT(0x93, absent_93, B)                                                                            \
    REVIVE_ABSENT(0x94, absent_94, L)                                                                            \
    REVIVE_ABSENT(0x95, absent_95, wwL)                                                                          \
    X(0x96, bell, none, 0, 0, F_NONE, bell, 0, "ring the bell")                                                    \
    REVIVE_ABSENT(0x97, absent_97, none)                                                                         \
    REVIVE_ABSENT(0x98, absent_98, wL)                                                                           \
    REVIVE_ABSENT(0x99, absent_99, B)                                                                            \
    REVIVE_ABSENT(0x9A, absent_9a, B)                                                                            \
    REVIVE_ABSENT(0x9B, absent_9b, B)                                                                            \
    X(0x9C, expect_type_of, none, 1, 1, F_STAYS, expect_type_of, 0, "expected type := type of the top value")      \
    REVIVE_ABSENT(0x9D, absent_9d, none)                                                                         \
    REVIVE_ABSENT(0x9E, absent_9e, B)                                                                            \
    REVIVE_ABSENT(0x9F, absent_9f, none)                                                                         \
    X(0xA0, column_ref_3, none, 1, 1, F_ABORT, column_ref, 2, "column of the current row")                         \
    REVIVE_ABSENT(0xA1, absent_a1, B)                                                                            \
    REVIVE_ABSENT(0xA2, absent_a2, B)                                                                            \
    REVIVE_ABSENT(0xA3, absent_a3, B)                                                                            \
    X(0xA4, push_true, none, 0, 1, F_NONE, push_truth, 1, "push TRUE_VALUE")                                       \
    X(0xA5, push_false, none, 0, 1, F_NONE, push_truth, 0, "push FALSE_VALUE")                                     \
    REVIVE_ABSENT(0xA6, absent_a6, none)                                                                         \
    X(0xA7, return_pair, none, 2, -1, F_RETURN, return_pair, 0, "end the run with the pair of the two top values") \
    X(0xA8, fatal_zero, not_decoded, 0, 0, F_FATAL, fatal_zero, 0, "fatal error 0")                                \
    X(0xA9, assign, none, 2, 0, F_STATEMENT, assign, 0, "assign the top value to the named variable")              \
    REVIVE_ABSENT(0xAA, absent_aa, none)                                                                         \
    REVIVE_ABSENT(0xAB, absent_ab, none)                                                                         \
    REVIVE_ABSENT(0xAC, absent_ac, B)                                                                            \
    X(0xAD, return_not, none, 1, -1, F_RETURN, return_not, 0, "end the run with the negated truth")                \
    X(0xAE, text_to_expected, none, 1, 1, F_NONE, text_to_expected, 0, "text converted to the expected type")      \
    REVIVE_ABSENT(0xAF, absent_af, none)                                                                         \
    X(0xB0, text_to_guessed, none, 1, 1, F_NONE, text_to_guessed, 0, "text converted to the type it looks like")   \
    REVIVE_ABSENT(0xB1, absent_b1, B)                                                                            \
    X(0xB2, clear_screen, none, 0, 0, F_NONE, clear_screen, 0, "clear the screen, cursor home")                    \
    REVIVE_ABSENT(0xB3, absent_b3, B)                                                                            \
    X(0xB4, wait_key, none, 0, 0, F_NONE, wait_key, 0, "read one key and discard it")                              \
    REVIVE_ABSENT(0xB5, absent_b5, B)                                                                            \
    REVIVE_ABSENT(0xB6, absent_b6, B)                                                                            \
    REVIVE_ABSENT(0xB7, absent_b7, BwL)                                                                          \
    REVIVE_ABSENT(0xB8, absent_b8, B)                                                                            \
    REVIVE_ABSENT(0xB9, absent_b9, WW)                                                                           \
    REVIVE_ABSENT(0xBA, absent_ba, B)                                                                            \
    REVIVE_ABSENT(0xBB, absent_bb, B)                                                                            \
    REVIVE_ABSENT(0xBC, absent_bc, BL)                                                                           \
    X(0xBD, push_block, M, 0, 1, F_BLOCK | F_ABORT, push_block, 0, "push the inline block, continue after it")               \
    REVIVE_ABSENT(0xBE, absent_be, B)                                                                            \
    X(0xBF, return_none, none, 0, -1, F_RETURN, return_none, 0, "end the run without a result")                    \
    X(0xC0, column_ref_4, none, 1, 1, F_ABORT, column_ref, 3, "column, else variable, else the name")              \
    X(0xC1, return_value, none, 1, -1, F_RETURN, return_value, 0, "end the run with the top value")                \
    X(0xC2, dot_ref_eval, none, 1, 1, F_ABORT | F_CALL, var_ref, 4, "dot reference; a text variable is evaluated") \
    X(0xC3, call_module, B, -1, 0, F_STATEMENT | F_CALL, call_module, 0, "call a module: b&0x7F arguments, bit 7 two names") \
    REVIVE_ABSENT(0xC4, absent_c4, none)                                                                         \
    REVIVE_ABSENT(0xC5, absent_c5, B)                                                                            \
    X(0xC6, display, B, -1, 0, F_STATEMENT, display, 0, "show a value, at a position, in a colour")                \
    REVIVE_ABSENT(0xC7, absent_c7, none)                                                                         \
    REVIVE_ABSENT(0xC8, absent_c8, B)                                                                            \
    REVIVE_ABSENT(0xC9, absent_c9, B)                                                                            \
    REVIVE_ABSENT(0xCA, absent_ca, B)                                                                            \
    REVIVE_ABSENT(0xCB, absent_cb, wL)                                                                           \
    REVIVE_ABSENT(0xCC, absent_cc, BwL)                                                                          \
    REVIVE_ABSENT(0xCD, absent_cd, none)                                                                         \
    REVIVE_ABSENT(0xCE, absent_ce, BwL)                                                                          \
    REVIVE_ABSENT(0xCF, absent_cf, none)                                                                         \
    REVIVE_ABSENT(0xD0, absent_d0, B)                                                                            \
    REVIVE_ABSENT(0xD1, absent_d1, L)                                                                            \
    X(0xD2, clear_rows, B, -1, 0, F_STATEMENT, clear_rows, 0, "clear the screen rows selected by b")               \
    X(0xD3, push_int_zero, none, 0, 1, F_NONE, push_int_zero, 0, "push the static INTEGER 0")                      \
    REVIVE_ABSENT(0xD4, absent_d4, BKwL)                                                                         \
    X(0xD5, push_small_int, B, 0, 1, F_NONE, push_small_int, 0, "push a new INTEGER b")                            \
    X(0xD6, push_null_text, none, 0, 1, F_NONE, push_null_text, 0, "push the null TEXT")                           \
    REVIVE_FN(0xD7, drive, 0, 0)                                                                                 \
    REVIVE_FN(0xD8, path, 0, 0)                                                                                  \
    REVIVE_FN(0xD9, disksp, 1, 0)                                                                                \
    REVIVE_FN(0xDA, file, 1, 0)                                                                                  \
    REVIVE_ABSENT(0xDB, absent_db, none)                                                                         \
    REVIVE_ABSENT(0xDC, absent_dc, B)                                                                            \
    REVIVE_ABSENT(0xDD, absent_dd, B)                                                                            \
    REVIVE_ABSENT(0xDE, absent_de, none)                                                                         \
    REVIVE_ABSENT(0xDF, absent_df, none)                                                                         \
    REVIVE_ABSENT(0xE0, absent_e0, B)                                                                            \
    REVIVE_ABSENT(0xE1, absent_e1, W)                                                                            \
    REVIVE_ABSENT(0xE2, absent_e2, none)                                                                         \
    REVIVE_ABSENT(0xE3, absent_e3, none)                                                                         \
    REVIVE_ABSENT(0xE4, absent_e4, none)                                                                         \
    REVIVE_ABSENT(0xE5, absent_e5, none)                                                                         \
    REVIVE_ABSENT(0xE6, absent_e6, none)                                                                         \
    X(0xE7, end_program, none, 0, 0, F_FATAL, end_program, 0, "normal end, exit code 0")                           \
    X(0xE8, return_none, none, 0, -1, F_RETURN, return_none, 0, "end the run without a result")                    \
    X(0xE9, var_ref, none, 1, 1, F_ABORT, var_ref, 0, "variable value; absent is error 20")                        \
    X(0xEA, column_ref_5, none, 1, 1, F_ABORT, column_ref, 4, "column of the current row")                         \
    REVIVE_ABSENT(0xEB, absent_eb, W)                                                                            \
    REVIVE_ABSENT(0xEC, absent_ec, W)                                                                            \
    REVIVE_ABSENT(0xED, absent_ed, B)                                                                            \
    X(0xEE, in_range, none, 3, 1, F_ABORT, in_range, 0, "low <= value <= high")                                    \
    X(0xEF, not_in_range, none, 3, 1, F_ABORT, in_range, 1, "not low <= value <= high")                            \
    X(0xF0, not_contains, none, 2, 1, F_ABORT, contains, 1, "l does not contain r")                                \
    X(0xF1, member, B, 1, 1, F_NONE, member, 0, "member of constant list b")                                       \
    X(0xF2, not_member, B, 1, 1, F_NONE, member, 1, "not a member of constant list b")                             \
    X(0xF3, eval_block, none, 1, 1, F_ABORT | F_CALL, eval_block, 0, "push the result of a sub-run on a block")    \
    X(0xF4, return_true, none, 0, -1, F_RETURN, return_true, 0, "end the run with RUN_TRUE")                       \
    REVIVE_ABSENT(0xF5, absent_f5, B)                                                                            \
    REVIVE_ABSENT(0xF6, absent_f6, BwL)                                                                          \
    REVIVE_ABSENT(0xF7, absent_f7, BL)                                                                           \
    REVIVE_ABSENT(0xF8, absent_f8, BL)                                                                           \
    REVIVE_ABSENT(0xF9, absent_f9, W)                                                                            \
    X(0xFA, push_block_even, M, 0, 1, F_BLOCK | F_ABORT, push_block, 1, "as push_block, address rounded up to even")         \
    REVIVE_ABSENT(0xFB, absent_fb, B)                                                                            \
    REVIVE_ABSENT(0xFC, absent_fc, L)                                                                            \
    REVIVE_ABSENT(0xFD, absent_fd, W)                                                                            \
    X(0xFE, loop_test, W, 0, 0, F_JUMP | F_CALL | F_STAYS | F_ABORT, loop_test, 0, "sub-run on the top block; not true jumps to w") \
    X(0xFF, no_op, none, 0, 0, F_NONE, no_op, 0, "nothing")

struct opcode_info {
    uint8_t code;
    const char* mnemonic;
    layout lay;
    int8_t pops;
    int8_t pushes;
    uint16_t flags;
    const char* family;
    uint8_t selector;
    const char* synopsis;
};

inline constexpr std::array<opcode_info, 256> OPCODES = {{
#define X(code, name, lay, pops, pushes, flags, family, sel, syn) \
    {code, #name, layout::lay, pops, pushes, uint16_t(flags), #family, sel, syn},
    REVIVE_OPCODES(X)
#undef X
}};

// The rows must be complete and in opcode order.
consteval bool opcode_table_in_order() {
    for (int i = 0; i < 256; ++i)
        if (OPCODES[i].code != i || OPCODES[i].mnemonic == nullptr) return false;
    return true;
}
static_assert(opcode_table_in_order(), "the opcode table needs 256 rows in opcode order");

// The opcode of a mnemonic, looked up in the table at compile time: the
// first row that has it, as the assembler takes it. Code names opcodes only
// through this, so the table is the one source of their numbers (an enum
// cannot be generated from it: a few mnemonics name several rows).
consteval uint8_t opcode_of(std::string_view mnemonic) {
    for (const auto& o : OPCODES)
        if (mnemonic == o.mnemonic) return o.code;
    throw "no opcode has this mnemonic";  // not a constant expression: does not compile
}

inline const char* layout_name(layout l) {
    constexpr const char* names[] = {"none", "B", "W", "3B", "W W", "M", "L", "B L", "w L", "B w L", "w w L", "B K w L", "not decoded"};
    return names[int(l)];
}

// Length in bytes of the instruction at `p` (reads the length words it needs).
// `byte_at(i)` returns the byte at offset i from the opcode.
template <class ByteAt>
inline uint32_t instruction_length(ByteAt byte_at) {
    auto word = [&](uint32_t i) { return uint32_t(byte_at(i)) | (uint32_t(byte_at(i + 1)) << 8); };
    switch (OPCODES[byte_at(0)].lay) {
        case layout::none: case layout::not_decoded: return 1;
        case layout::B: return 2;
        case layout::W: return 3;
        case layout::B3: return 4;
        case layout::WW: return 5;
        case layout::M: return 3 + word(1);
        case layout::L: return 3 + (word(1) & 0x0FFF);
        case layout::BL: return 4 + (word(2) & 0x0FFF);
        case layout::wL: return 5 + (word(3) & 0x0FFF);
        case layout::BwL: return 6 + (word(4) & 0x0FFF);
        case layout::wwL: return 7 + (word(5) & 0x0FFF);
        case layout::BKwL: {
            uint32_t k = byte_at(2);
            return 7 + k + (word(5 + k) & 0x0FFF);
        }
    }
    return 1;
}

}  // namespace revive::machine
