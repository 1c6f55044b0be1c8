// The assembler listing survives its own round trip: listed and assembled
// again, any application comes back as the same program file and code file
// and runs the same, whatever the order of its code file, shared code,
// member code of any kind, gaps and padding.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "round_trip.h"

using namespace revive;
using revive::test::app_files;
using revive::test::bytes;
using revive::test::assembled_code;
using revive::test::chain;
using revive::test::generated_application;
using revive::test::record;
using revive::test::show;

namespace {

// What the listing of an application assembles to, checked against it.
// Returns the listing.
std::string check_listing_round_trip(const app_files& a, bool compare_run = true) {
    SCOPED_TRACE(a.name);
    run::program_file pf = test::read_program(a.program);
    std::string text = tools::disassemble_program(pf, test::companions(a));
    app_files back;
    std::string error;
    EXPECT_TRUE(test::rebuild(text, a, back, error)) << error << "\n" << text;
    EXPECT_EQ(back.program, a.program) << text;
    EXPECT_EQ(back.has_code, pf.header.has_code_file());
    if (a.has_code) {
        EXPECT_EQ(back.code, a.code) << text;
    }
    if (compare_run) {
        back.messages = a.messages;  // the message file is not under test
        back.has_messages = a.has_messages;
        test::run_outcome before = test::run_app(a), after = test::run_app(back);
        EXPECT_EQ(before, after) << text;
    }
    return text;
}

}  // namespace

// The two faults that broke the listing: a code file whose order differs
// from the directory's, and a kind-8 member with code of its own.
TEST(ListingRoundTrip, CodeFileOrderAndMemberCodeSurvive) {
    bytes main = assembled_code(" push_const \"A\"\n call_module 0\n push_const \"B\"\n call_module 0\n"
                                " push_const \"P3\"\n push_const \"OTHER\"\n call_module 0x80\n return_none\n");
    bytes a = show("in A"), b = show("in B"), p3 = show("in P3"), q8(32, 0xC3);
    bytes code = main;
    auto place = [&](const bytes& piece) {
        uint32_t at = uint32_t(code.size());
        code.insert(code.end(), piece.begin(), piece.end());
        return at;
    };
    uint32_t b_at = place(b), a_at = place(a), q8_at = place(q8), p3_at = place(p3);
    run::program_file pf;
    std::strcpy(pf.header.program_name, "ORDER");
    pf.records = {record(run::KIND_FILE, "MAIN", 0, uint32_t(main.size())),
                  record(run::KIND_FILE, "A", a_at, uint32_t(a.size())),
                  record(run::KIND_PROCEDURE, "A", a_at, uint32_t(a.size())),
                  record(run::KIND_MEMBER_8, "Q8", q8_at, uint32_t(q8.size())),
                  record(run::KIND_FILE, "B", b_at, uint32_t(b.size())),
                  record(run::KIND_FILE, "OTHER", p3_at, uint32_t(p3.size())),
                  record(run::KIND_PROCEDURE, "P3", p3_at, uint32_t(p3.size())),
                  record(run::KIND_FILE, "", uint32_t(code.size()), 0),
                  run::module_entry{}};
    pf.header.largest_module_length = uint16_t(main.size());
    pf.header.main_module_length = uint16_t(main.size());
    chain(pf);
    app_files app{"order", run::program_file_bytes(pf), code, {}, true, false};
    test::run_outcome r = test::run_app(app);
    ASSERT_EQ(r.exit_code, 0) << r;
    ASSERT_LT(r.screen.find("in A"), r.screen.find("in B")) << r;
    ASSERT_NE(r.screen.find("in P3"), std::string::npos) << r;

    std::string text = check_listing_round_trip(app);
    // The layout form says where every record's code lies; nothing is fixed
    // up afterwards.
    EXPECT_NE(text.find(".image I_0000 "), std::string::npos) << text;
    EXPECT_NE(text.find(".record 8 Q8 at I_"), std::string::npos) << text;
    EXPECT_EQ(text.find(".override record"), std::string::npos) << text;
    EXPECT_EQ(text.find(".file"), std::string::npos) << text;
}

// Applications the assembler's .file / .proc blocks describe keep that form.
TEST(ListingRoundTrip, StructuredProgramsKeepTheirBlocks) {
    tools::asm_output out;
    std::string error;
    ASSERT_TRUE(tools::assemble(".file MAIN\n return_none\n.proc P shared\n.member 16 M\n.proc OWN\n return_true\n"
                                ".file LIB\n return_none\n",
                                "t", "T", out, error))
        << error;
    std::string text = check_listing_round_trip(test::from_output("structured", out));
    EXPECT_NE(text.find(".proc OWN\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".member 16 M\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(".image"), std::string::npos) << text;
}

TEST(ListingRoundTrip, GeneratedLayoutsComeBackIdentical) {
    std::mt19937 rng(2026);
    int layout_form = 0;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        app_files a = generated_application(rng);
        run::program_file pf;
        std::string error;
        ASSERT_TRUE(run::parse_program_file("gen", a.program.data(), a.program.size(), pf, error)) << error;
        test::run_outcome r = test::run_app(a);
        ASSERT_EQ(r.exit_code, 0) << r;
        layout_form += check_listing_round_trip(a, false).find("\n.image ") != std::string::npos;
        app_files back;
        ASSERT_TRUE(test::rebuild(tools::disassemble_program(pf, test::companions(a)), a, back, error)) << error;
        EXPECT_EQ(test::run_app(back), r);
        if (HasFailure()) break;
    }
    EXPECT_GT(layout_form, 60);  // most random layouts need the layout form
}

// Every application of the tree and every fuzzing input that carries one.
TEST(ListingRoundTrip, TreeApplicationsComeBackIdentical) {
    std::vector<app_files> apps = test::tree_applications();
    ASSERT_GT(apps.size(), 60u);
    for (const app_files& a : apps) {
        run::program_file pf = test::read_program(a.program);
        // Without its code file a listing holds no modules, so there is
        // nothing to assemble back.
        if (pf.header.has_code_file() && !a.has_code) continue;
        check_listing_round_trip(a);
    }
}
