// Harness: the expression compiler on arbitrary text, and the compiled block
// run by opcode 0xC2 on a text variable inside a sub-run, under
// one of four settings variants, with a few variables the text may name.
//
// Input layout:
//   byte 0   settings variant (low 2 bits): defaults; decimal comma with ";"
//            as delimiter; case-sensitive with the null text "NIL" and null
//            numbers read as zero; "_" as an extra blank and "'" as quote
//   the rest the expression text (a zero byte ends it, as for the compiler)
#include <memory>
#include <cstddef>
#include <vector>
#include <cstdint>
#include <cstring>

#include "machine/evaluate.h"
#include "expr/expr.h"
#include "formats/formats.h"
#include "machine/code_machine.h"
#include "platform/clock.h"
#include "fuzz_support.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive::fuzz::expression {

// Longest text the harness passes (the compiler refuses more than 1600
// characters, which this still exercises).
inline constexpr size_t MAX_SOURCE = 2000;

inline void apply_settings(engine& e, int variant) {
    auto& s = e.current;
    switch (variant & 3) {
        case 1:
            s.decimal_point = ',';
            s.thousands_separator = '.';
            s.delimiter_char = ';';
            s.line_end_char = '|';
            break;
        case 2:
            s.case_sensitive = 1;
            std::strcpy(s.null_text, "NIL");
            s.null_as_zero = 1;
            break;
        case 3:
            s.blank_char = '_';
            s.quote_char = '\'';
            break;
        default:
            break;
    }
}

inline void define_text(engine& e, const char* name, const char* text) {
    values::set_var(e, 0, name, reinterpret_cast<const uint8_t*>(text), uint16_t(std::strlen(text)), values::TEXT);
}

inline void define_variables(engine& e) {
    int32_t i = 7;
    values::set_var(e, 0, "X", reinterpret_cast<const uint8_t*>(&i), 4, values::INTEGER);
    double d = 2.5;
    values::set_var(e, 0, "Y", reinterpret_cast<const uint8_t*>(&d), 8, values::DOUBLE);
    int32_t day = 2191090;  // 1 January 2000
    values::set_var(e, 0, "D", reinterpret_cast<const uint8_t*>(&day), 4, values::DATE);
    define_text(e, "T", "(X*2)");
    define_text(e, "S", "hello");
    define_text(e, "N", "-0-");
}

// A block of byte code in machine memory that evaluates the text variable E
// and returns the value: push_const "E", dot_ref_eval, return_value, then
// the constant.
inline machine::addr evaluation_block(engine& e) {
    static constexpr uint8_t code[] = {0x65, 0x08, 0x00, 0xC2, 0xC1, 0x00, 0x03, 0x00, 0x01, 0x00, 'E', 0x00};
    machine::addr block = machine::memory_carve(e, sizeof code, 16);
    FUZZ_CHECK(block != 0);
    std::memcpy(machine::at(e, block), code, sizeof code);
    return block;
}

// What an evaluation gives: the run's outcome, the value's type and bytes
// (a data type's also shown as text, as a display would), the pending error
// and the instructions executed.
struct evaluation {
    uint32_t outcome = 0;  // a run result, or RUN_NO_RESULT + 1 for a value
    uint16_t type = 0;
    std::vector<uint8_t> bytes;
    int error = 0;
    uint64_t executed = 0;
    bool operator==(const evaluation&) const = default;
};

inline evaluation evaluate(engine& e, machine::addr block) {
    e.errors.error_code = 0;
    const uint64_t before = e.m.steps + e.m.tick_len - e.m.countdown;
    const uint32_t r = machine::sub_run(e, {block, 0});
    evaluation v;
    v.executed = e.m.steps + e.m.tick_len - e.m.countdown - before;
    v.error = e.errors.error_code;
    v.outcome = r > machine::RUN_NO_RESULT ? machine::RUN_NO_RESULT + 1 : r;
    if (r > machine::RUN_NO_RESULT) {
        v.type = values::type_of(e, r);
        if (values::is_data_type(v.type)) {
            const uint8_t* p = machine::at(e, r);
            const size_t n = values::is_text_type(v.type) ? 2 + values::text_length(e, r) : values::value_data_length(e, r);
            v.bytes.assign(p, p + n);
            char shown[formats::FORMAT_BUF_MIN];
            formats::value_to_text(e, r, shown);
        }
    }
    return v;
}

inline int one_input_on(engine& e, const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    char source[MAX_SOURCE + 1];
    size_t n = std::min(size - 1, MAX_SOURCE);
    std::memcpy(source, data + 1, n);
    source[n] = 0;
    n = std::strlen(source);

    run::engine_init_for_tests(e);
    platform::set_frozen_clock(e, "2000-01-01T12:00:00");
    apply_settings(e, data[0]);
    try {
        define_variables(e);

        // The compiler alone, into a buffer with guard bytes behind it.
        static uint8_t buffer[expr::EXPR_BUFFER_SIZE + 64];
        std::memset(buffer, 0xA5, sizeof buffer);
        if (expr::compile_expression(e, 0, source, expr::EXPR_BUFFER_SIZE, buffer)) {
            uint16_t length = machine::get16(buffer);
            // Instructions and constants stay within their two areas.
            FUZZ_CHECK(length > 0 && length <= expr::EXPR_CODE_LIMIT + expr::EXPR_CONST_LIMIT);
            // Longer sources are refused, not read past the limit.
            FUZZ_CHECK(n <= 1600);
        }
        for (size_t k = expr::EXPR_BUFFER_SIZE; k < sizeof buffer; ++k) FUZZ_CHECK(buffer[k] == 0xA5);

        // The evaluation, as opcode 0xC2 does it on a text variable: once
        // compiling the text, then, after another text has taken the
        // compilation buffer, with the block kept from that compilation,
        // which must give the same (the clock stands still, so that #TIME
        // reads the same twice).
        const machine::addr block = evaluation_block(e);
        define_text(e, "E", source);
        const evaluation first = evaluate(e, block);
        define_text(e, "E", "(1)");
        evaluate(e, block);
        define_text(e, "E", source);
        const evaluation again = evaluate(e, block);
        FUZZ_CHECK(first == again);
    } catch (const run::program_end&) {
        // A fatal error of the compiled code (absent features, a full
        // temporary area) ends the program; that is a valid outcome.
    } catch (const run::run_abort&) {
        FUZZ_CHECK(!"an abort escaped its sub-run");
    }
    return 0;
}

// Every input runs on an engine of its own.
inline int one_input(const uint8_t* data, size_t size) {
    const std::unique_ptr<engine> owned = std::make_unique<engine>();
    return one_input_on(*owned, data, size);
}

}  // namespace revive::fuzz::expression

#ifdef REVIVE_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return revive::fuzz::expression::one_input(data, size);
}
#endif
