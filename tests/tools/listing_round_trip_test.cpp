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

bytes assembled_code(const std::string& body) {
    tools::asm_output out;
    std::string error;
    EXPECT_TRUE(tools::assemble(".file X\n" + body, "gen", "GEN", out, error)) << error;
    return out.code_file;
}

// Code that shows `what` and returns.
bytes show(const std::string& what) {
    return assembled_code(" push_const \"" + what + "\"\n display 1\n statement_end\n return_none\n");
}

run::module_entry record(uint8_t kind, const std::string& name, uint32_t offset, uint32_t length) {
    run::module_entry e;
    e.kind = kind;
    std::memcpy(e.name, name.data(), std::min<size_t>(name.size(), 12));
    e.code_offset = offset;
    e.code_length = uint16_t(length);
    return e;
}

void chain(run::program_file& pf) {
    for (size_t i = 0; i < pf.records.size(); ++i) {
        if (pf.records[i].kind != run::KIND_FILE || pf.records[i].name[0] == 0) continue;
        uint16_t* link = &pf.directory_hash[run::name_hash(pf.records[i].name)];
        while (*link != run::NO_RECORD) link = &pf.records[*link].next;
        *link = uint16_t(i);
    }
}

// A piece of the code file and the records that point to it.
struct piece {
    bytes code;
    bool runs;  // code that shows something and returns (not member bytes)
};

// An application laid out at random: files with procedures (own code, the
// file's code or another procedure's), members of kinds 2, 8 and 16 with
// code of their own or shared, the code file in shuffled order with gaps
// of random bytes and records that cover extra paragraphs. The main module
// calls every file and procedure, so a record pointing at the wrong code
// shows on the screen.
app_files generated_application(std::mt19937& rng) {
    struct rec {
        uint8_t kind;
        std::string name;
        int piece;        // index into pieces
        uint32_t extra;   // paragraphs covered beyond the code
    };
    std::vector<piece> pieces;
    std::vector<rec> recs;
    std::string calls;
    int files = 2 + int(rng() % 3);
    auto new_piece = [&](bytes code, bool runs = true) {
        pieces.push_back({std::move(code), runs});
        return int(pieces.size()) - 1;
    };
    int main_piece = new_piece({});  // filled in below, once the calls are known
    recs.push_back({run::KIND_FILE, "MAIN", main_piece, 0});
    for (int f = 0; f < files; ++f) {
        std::string file = f == 0 ? "MAIN" : "F" + std::to_string(f);
        int file_piece = main_piece;
        if (f > 0) {
            file_piece = new_piece(show("file " + file));
            recs.push_back({run::KIND_FILE, file, file_piece, uint32_t(rng() % 4 == 0)});
            calls += " push_const \"" + file + "\"\n call_module 0\n";
        }
        int members = 1 + int(rng() % 4);
        for (int m = 0; m < members; ++m) {
            std::string name = "P" + std::to_string(f) + std::to_string(m);
            static const uint8_t kinds[] = {run::KIND_PROCEDURE, run::KIND_PROCEDURE, run::KIND_MEMBER_8,
                                            run::KIND_MEMBER_16};
            uint8_t kind = kinds[rng() % 4];
            int p;
            switch (rng() % 3) {
                case 0: p = file_piece; break;                              // the file's own code
                case 1:                                                      // other code so far
                    p = int(rng() % pieces.size());
                    if (kind == run::KIND_PROCEDURE && !pieces[size_t(p)].runs) p = file_piece;
                    break;
                default:
                    if (kind == run::KIND_PROCEDURE) p = new_piece(show(file + "." + name));
                    else {
                        bytes junk(16 * (1 + rng() % 3));
                        for (auto& b : junk) b = uint8_t(rng());
                        p = new_piece(junk, false);                          // member code of its own
                    }
            }
            if (p == main_piece && f > 0) p = file_piece;  // calling the main module again would recurse
            recs.push_back({kind, name, p, uint32_t(rng() % 5 == 0)});
            if (kind == run::KIND_PROCEDURE && p != main_piece)
                calls += " push_const \"" + name + "\"\n push_const \"" + file + "\"\n call_module 0x80\n";
        }
    }
    pieces[size_t(main_piece)].code = assembled_code(calls + " return_none\n");

    // The code file: the main module first, the rest shuffled, with gaps.
    std::vector<int> order;
    for (int i = 1; i < int(pieces.size()); ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), rng);
    order.insert(order.begin(), main_piece);
    bytes code;
    std::vector<uint32_t> at(pieces.size());
    for (int i : order) {
        at[size_t(i)] = uint32_t(code.size());
        code.insert(code.end(), pieces[size_t(i)].code.begin(), pieces[size_t(i)].code.end());
        size_t gap = rng() % 3 == 0 ? 16 * (rng() % 3) : 0;
        for (size_t g = 0; g < gap; ++g) code.push_back(uint8_t(rng()));
    }
    for (int pad = int(rng() % 2); pad > 0; --pad) code.resize(code.size() + 16, 0);  // trailing padding

    run::program_file pf;
    std::strcpy(pf.header.program_name, "LAYOUT");
    pf.header.code_file_flags = rng() % 4 == 0 ? 0x00 : 0x81;
    uint32_t largest = 0;
    for (const rec& r : recs) {
        uint32_t len = uint32_t(pieces[size_t(r.piece)].code.size()) + 16 * r.extra;
        len = std::min<uint32_t>(len, uint32_t(code.size()) - at[size_t(r.piece)]);
        pf.records.push_back(record(r.kind, r.name, at[size_t(r.piece)], len));
        largest = std::max(largest, len);
    }
    pf.records.push_back(record(run::KIND_FILE, "", uint32_t(code.size()), 0));
    pf.records.push_back(run::module_entry{});
    pf.header.largest_module_length = uint16_t(largest);
    pf.header.main_module_length = pf.records[0].code_length;
    chain(pf);
    app_files a;
    a.name = "generated";
    a.has_code = pf.header.has_code_file();
    if (a.has_code) a.code = code;
    else pf.code_image = code;
    a.program = run::program_file_bytes(pf);
    return a;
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
