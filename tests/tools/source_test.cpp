// The source notation: statements compile to the instructions a compiler
// emits, the decompiler lifts them back, and every application of the tree
// makes the round trip (same bytes, same run, same text again).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/source.h"
#include "core/opcodes.h"
#include "round_trip.h"

using namespace revive;
using revive::test::app_files;
namespace fs = std::filesystem;

namespace {

// Gives the assembler text for a piece of notation. A failed translation is recorded with its line
// and message, yet the function still returns whatever out holds, because ASSERT macros cannot be
// used in a function that returns a value. A caller may therefore report a text mismatch as well.
std::string translated(const std::string& source) {
    std::string out, error;
    std::vector<int> map;
    int line = 0;
    EXPECT_TRUE(tools::source_to_assembler(source, out, map, error, line)) << line << ": " << error;
    return out;
}

// Runs the full assemble step and not the translation alone, so cases can also cover faults in
// plain assembler lines, such as a jump to an unknown label. The "s" passed here is the file name
// that starts each expected message, as in "s:2:".
std::string translation_error(const std::string& source) {
    tools::asm_output out;
    std::string error;
    EXPECT_FALSE(tools::assemble(source, "s", "S", out, error)) << source;
    return error;
}

}  // namespace

TEST(Source, StatementsTranslateToTheCompilersShapes) {
    // The expected code is compared as exact text, so operand order and generated label names
    // count too. In the call case, 0x82 is the two arguments combined with 0x80 for a call that
    // names both a module and a library; with one name and no arguments the operand is 0x00.
    struct {
        const char* statement;
        const char* code;
    } cases[] = {
        {"I = 1", "push_const text \"I\"\npush_small_int 1\nassign\nstatement_end\n"},
        {"`%1` = A + B * 2",
         "push_const text \"%1\"\npush_const text \"A\"\nvar_ref\npush_const text \"B\"\nvar_ref\n"
         "push_small_int 2\nmultiply\nadd\nassign\nstatement_end\n"},
        {"X = (A - B) - C", "push_const text \"X\"\npush_const text \"A\"\nvar_ref\npush_const text \"B\"\nvar_ref\n"
                            "subtract\npush_const text \"C\"\nvar_ref\nsubtract\nassign\nstatement_end\n"},
        {"X = -int -7 ** double 2.5", "push_const text \"X\"\npush_const int -7\nnegate\npush_const double 2.5\n"
                                      "power\nassign\nstatement_end\n"},
        {"X = max(zero, true, nulltext)", "push_const text \"X\"\npush_int_zero\npush_true\npush_null_text\nmax 3\n"
                                          "assign\nstatement_end\n"},
        {"X = int(A) & member[3](\"b\")", "push_const text \"X\"\npush_const text \"A\"\nvar_ref\nint\n"
                                          "push_const text \"b\"\nmember 3\njoin_blank\nassign\nstatement_end\n"},
        {"show eval E at 2, 5", "push_const text \"E\"\ndot_ref_eval\npush_small_int 2\npush_small_int 5\ndisplay 3\n"
                                "statement_end\n"},
        {"declare A as currency", "push_const text \"A\"\ndeclare_var 6\nstatement_end\n"},
        {"show \"T\" at 1, 2 in \"YELLOW\" nocheck",
         "push_const text \"T\"\npush_small_int 1\npush_small_int 2\npush_const text \"YELLOW\"\ndisplay 19\n"},
        {"show X", "push_const text \"X\"\nvar_ref\ndisplay 1\nstatement_end\n"},
        {"call SHOW in LIB with 1, \"a\"",
         "push_const text \"SHOW\"\npush_const text \"LIB\"\npush_small_int 1\npush_const text \"a\"\n"
         "call_module 0x82\nstatement_end\n"},
        {"call (`N` & \"X\")", "push_const text \"N\"\nvar_ref\npush_const text \"X\"\njoin_blank\ncall_module 0x00\n"
                               "statement_end\n"},
        {"set[102](\"DD MMM YYYY\")", "push_const text \"DD MMM YYYY\"\nset 102\nstatement_end\n"},
        {"clear_rows[0]()", "clear_rows 0\nstatement_end\n"},
        {"while not A = 1 or B", "__c1_head:\npush_block {\npush_const text \"A\"\nvar_ref\npush_small_int 1\neq\n"
                                 "or_not_exit\npush_const text \"B\"\nvar_ref\nreturn_truth\n}\nloop_test __c1_end\n"
                                 "jump_abs __c1_head\n__c1_end:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        std::string src = c.statement;
        // A while statement cannot stand alone, so its "end" is added here. The body stays empty,
        // which is why the expected code jumps back to the head directly after loop_test.
        if (src.compare(0, 6, "while ") == 0) src += "\nend";
        EXPECT_EQ(translated(src), c.code);
    }
    // Assembler lines pass as they are, continuations included.
    const char* assembler = "L_1: push_const \"X\" \\\n    ; a comment\n  display 1\n.file MAIN\n  op 0x5E L_1\n";
    EXPECT_EQ(translated(assembler), assembler);
}

// Labels are numbered in the order the statements open, so the outer if gets c1 and the inner one
// c2. A branch followed by an else must jump over it to __c1_end; the inner if has no else, so it
// needs neither that jump nor an end label, only __c2_else as the target of its failed test.
TEST(Source, IfElseAndNestingCompileToLoopTestsAndJumps) {
    EXPECT_EQ(translated("if A\n  show 1\nelse\n  if B\n    show 2\n  end\nend\n"),
              "push_block {\npush_const text \"A\"\nvar_ref\nreturn_truth\n}\nloop_test __c1_else\n"
              "push_small_int 1\ndisplay 1\nstatement_end\njump_abs __c1_end\n__c1_else:\n"
              "push_block {\npush_const text \"B\"\nvar_ref\nreturn_truth\n}\nloop_test __c2_else\n"
              "push_small_int 2\ndisplay 1\nstatement_end\n__c2_else:\n__c1_end:\n");
}

TEST(Source, FaultsNameTheSourceLine) {
    struct {
        const char* source;
        const char* error;
    } cases[] = {
        {".file MAIN\n X = 300\n", "s:2: a bare number is a small INTEGER (0 to 255); write int 300"},
        {".file MAIN\n X = A = B = C\n", "s:2: comparisons do not chain: use parentheses"},
        {".file MAIN\n while A\n show 1\n", "s:2: while without its end"},
        {".file MAIN\n end\n", "s:2: 'end' without an open while or if"},
        {".file MAIN\n X = nosuch(1)\n", "s:2: 'nosuch' is not a value instruction"},
        {".file MAIN\n X = abs(1, 2)\n", "s:2: abs takes 1 operand(s)"},
        {".file MAIN\n show \"a\n", "s:2: unterminated string"},
        {".file MAIN\n show 1\n jump_abs nowhere\n", "s:3: unknown label 'nowhere'"},
        {".file MAIN\n X = if\n", "s:2: 'if' is a word of the notation: write `if`"},
    };
    for (const auto& c : cases) EXPECT_EQ(translation_error(c.source), c.error) << c.source;
}

// The notation's words never shadow an instruction of the assembler.
TEST(Source, StatementWordsAreNoMnemonics) {
    // Statements and assembler lines share one source text, so a word that was also a mnemonic
    // would make a line ambiguous. A new mnemonic equal to one of these words fails here.
    for (const char* w : {"declare", "show", "call", "while", "if", "else", "end"})
        for (const auto& op : machine::OPCODES) EXPECT_STRNE(w, op.mnemonic);
}

namespace {

struct round_trip_figures {
    size_t apps = 0, images = 0, lifted = 0, fallback = 0, statements = 0, asm_lines = 0;
};

// Decompiled and compiled again: the same files, the same run, and the
// same text once more.
void check_source_round_trip(const app_files& a, round_trip_figures& fig) {
    SCOPED_TRACE(a.name);
    run::program_file pf = test::read_program(a.program);
    tools::source_stats stats;
    std::string text = tools::decompile_program(pf, test::companions(a), &stats);
    app_files back;
    std::string error;
    // A failed rebuild leaves this function at once, as back would be of no use below, and the
    // application is then missing from the totals. The caller goes on unless it checks HasFailure.
    ASSERT_TRUE(test::rebuild(text, a, back, error)) << error << "\n" << text;
    EXPECT_EQ(back.program, a.program) << text;
    if (a.has_code) {
        EXPECT_EQ(back.code, a.code) << text;
    }
    // Messages come from the original application, so both runs have the same ones and this check
    // says nothing about rebuilding them.
    back.messages = a.messages;
    back.has_messages = a.has_messages;
    test::run_outcome before = test::run_app(a, "{Enter}x{Enter}{Esc}{Enter}", "1000000"),
                      after = test::run_app(back, "{Enter}x{Enter}{Esc}{Enter}", "1000000");
    EXPECT_EQ(before, after) << text;
    EXPECT_EQ(tools::decompile_program(test::read_program(back.program), test::companions(back)), text);
    fig.apps++;
    fig.images += stats.images;
    fig.lifted += stats.lifted;
    fig.fallback += stats.fallback;
    fig.statements += stats.statements;
    fig.asm_lines += stats.asm_lines;
}

}  // namespace

TEST(Source, TreeApplicationsRoundTrip) {
    round_trip_figures fig;
    for (const app_files& a : test::tree_applications()) {
        run::program_file pf = test::read_program(a.program);
        if (pf.header.has_code_file() && !a.has_code) continue;
        check_source_round_trip(a, fig);
    }
    std::printf("source round trip: %zu applications, %zu images: %zu in the notation (%zu statements, %zu "
                "assembler lines), %zu as assembler lines only\n",
                fig.apps, fig.images, fig.lifted, fig.statements, fig.asm_lines, fig.fallback);
    EXPECT_GT(fig.lifted, 0u);
}

TEST(Source, GeneratedLayoutsRoundTrip) {
    // The fixed seed gives the same sequence of random numbers on every run, so a failing layout
    // can be reproduced. The loop stops after the first failing round.
    std::mt19937 rng(17);
    round_trip_figures fig;
    for (int round = 0; round < 40 && !HasFailure(); ++round) check_source_round_trip(test::generated_application(rng), fig);
    EXPECT_GT(fig.lifted, fig.fallback);
}

// The worked example: the loan calculator decompiled and given a column.
TEST(Source, ChangedLoanCalculatorShowsItsNewColumn) {
    test::bytes text = test::read_file_bytes(fs::path(REVIVE_SOURCE_DIR) / "examples/schedule/schedule.src");
    tools::asm_output out;
    std::string error;
    ASSERT_TRUE(tools::assemble(std::string(text.begin(), text.end()), "schedule.src", "S", out, error)) << error;
    app_files a = test::from_output("schedule", out);
    // The application's arguments come after the program on the command line.
    fs::path dir = fs::temp_directory_path() / ("revive-schedule-" + std::to_string(getpid()));
    // The process id in the directory name keeps test processes running at the same time out of
    // each other's files.
    fs::create_directories(dir);
    test::write_file_bytes(dir / "S.EXE", a.program, true);
    test::write_file_bytes(dir / "S.OVL", a.code, true);
    test::write_file_bytes(dir / "S.MSG", a.messages, true);
    // The clock is fixed because the expected row contains a due date.
    const test::api_outcome run =
        test::run_headless({"--clock", "2024-01-31T10:00:00", (dir / "S.EXE").string(), "10000", "0.05", "12"});
    // Removed before the assertion below, which would leave the test and the directory behind on a
    // failure.
    fs::remove_all(dir);
    ASSERT_EQ(run.exit_code, 0) << run.fault;
    const std::string& s = run.screen;
    // The line break right after "Paid" requires the new column to be the last one.
    EXPECT_NE(s.find("  No  Due date         Payment    Interest   Principal     Balance        Paid\n"),
              std::string::npos) << s;
    // The amounts can be checked by hand: 852.57 * 0.05 / 12 is 3.55, which with the principal
    // makes 856.12, and the paid total equals eleven payments of 856.07 plus this last one.
    EXPECT_NE(s.find("  12  28 Jan 2025      $856.12       $3.55     $852.57       $0.00  $10,272.89\n"),
              std::string::npos) << s;
}

// Mutated code still decompiles into a text that rebuilds the same bytes:
// what no statement describes falls back to assembler lines.
TEST(Source, MutatedCodeStillRoundTrips) {
    std::vector<app_files> apps = test::tree_applications();
    std::mt19937 rng(4711);
    size_t lifted = 0;
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
        // A copy, so changes do not pile up from round to round.
        app_files a = apps[rng() % apps.size()];
        // Without code there is nothing to change, and the remainder by a.code.size() below would
        // divide by zero. The round is used up all the same.
        if (!a.has_code || a.code.empty()) continue;
        // Makes one to four edits. About two in three write a random byte, the others 0x53.
        // Positions may repeat and a byte may keep its value, so fewer bytes can really change.
        for (int e = 1 + int(rng() % 4); e > 0; --e) a.code[rng() % a.code.size()] = uint8_t(rng() % 3 ? rng() : 0x53);
        run::program_file pf = test::read_program(a.program);
        tools::source_stats stats;
        std::string text = tools::decompile_program(pf, test::companions(a), &stats);
        lifted += stats.lifted;
        app_files back;
        std::string error;
        // Only bytes are compared in this test; the mutated program is never run.
        ASSERT_TRUE(test::rebuild(text, a, back, error)) << error << "\n" << text;
        EXPECT_EQ(back.program, a.program) << text;
        if (a.has_code) {
            EXPECT_EQ(back.code, a.code) << text;
        }
    }
    // Guards against passing on fallback alone: some images must still have been lifted into
    // statements.
    EXPECT_GT(lifted, 0u);
}
