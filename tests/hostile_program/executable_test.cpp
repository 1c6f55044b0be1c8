// Program files inside executables: a file that begins with "MZ" is searched
// for the header and directory, which are used only when exactly one place
// in it has their whole structure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/assembler.h"
#include "common/executable.h"
#include "core/program_file.h"

using namespace revive;

namespace {

// Two files on one hash chain (AB and BA: 3), a procedure and members.
const char* const APP = ".file MAIN\n return_none\n.proc P\n return_true\n.file AB\n return_none\n.file BA\n"
                        " return_none\n.member 8 M8\n.member 16 M16\n";
constexpr uint16_t CLOSING = 6;  // the closing file record of APP

std::vector<uint8_t> program_bytes(const std::string& source) {
    tools::asm_output out;
    std::string error;
    EXPECT_TRUE(tools::assemble(source, "t", "T", out, error)) << error;
    return out.program_bytes;
}

// `size` bytes of noise behind an MZ header.
std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> exe(size, 0);
    std::mt19937 rng(seed);
    tools::fill_noise(exe.data(), exe.size(), rng);
    tools::put_mz_header(exe);
    return exe;
}

void place(std::vector<uint8_t>& exe, size_t at, const std::vector<uint8_t>& bytes) {
    ASSERT_LE(at + bytes.size(), exe.size());
    std::memcpy(exe.data() + at, bytes.data(), bytes.size());
}

struct loaded {
    bool ok = false;
    std::string error;
    run::program_file pf;
};

loaded parse(const std::vector<uint8_t>& bytes) {
    loaded r;
    r.ok = run::parse_program_file("X.EXE", bytes.data(), bytes.size(), r.pf, r.error);
    return r;
}

// The directory found is the one embedded, field for field.
void expect_same_directory(const run::program_file& found, const run::program_file& plain) {
    EXPECT_EQ(run::program_file_bytes(found), run::program_file_bytes(plain));
}

}  // namespace

TEST(Executable, FindsTheDirectoryAtAnyOffsetAmongNoise) {
    const std::vector<uint8_t> app = program_bytes(APP);
    const loaded plain = parse(app);
    ASSERT_TRUE(plain.ok) << plain.error;

    // Chosen offsets, paragraph-aligned and odd, up to the very end of the file.
    struct row {
        int64_t offset, tail;
    } rows[] = {{32, 0}, {33, 5}, {47, 300}, {4096, 17}, {4099, 0}, {65536 + 5, 4000}, {1 << 20, 64}};
    for (const row& r : rows) {
        size_t at = 0;
        std::vector<uint8_t> exe = tools::wrap_in_executable(app, {r.offset, r.tail, uint32_t(r.offset)}, &at);
        ASSERT_EQ(at, size_t(r.offset));
        loaded got = parse(exe);
        ASSERT_TRUE(got.ok) << r.offset << ": " << got.error;
        EXPECT_EQ(got.pf.directory_offset, at);
        EXPECT_TRUE(got.pf.code_image.empty());
        expect_same_directory(got.pf, plain.pf);
    }
    // The closing record may sit on chain 0 (the hash of its empty name).
    std::vector<uint8_t> exe = tools::wrap_in_executable(program_bytes(std::string(APP) + ".override hash 0 6\n"),
                                                         {777, 100, 1});
    loaded closing = parse(exe);
    ASSERT_TRUE(closing.ok) << closing.error;
    EXPECT_EQ(closing.pf.directory_hash[0], CLOSING);

    // Offsets and noise from many seeds (the noise holds record-like runs).
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        size_t at = 0;
        std::vector<uint8_t> exe = tools::wrap_in_executable(app, {-1, -1, seed}, &at);
        ASSERT_EQ(at % 16, 0u);
        loaded got = parse(exe);
        ASSERT_TRUE(got.ok) << "seed " << seed << ": " << got.error;
        EXPECT_EQ(got.pf.directory_offset, at) << "seed " << seed;
    }
}

TEST(Executable, DecoysAreNotTakenForTheDirectory) {
    // Copies of the directory that miss one part of the structure (some of
    // them would do as plain program files).
    const char* const decoys[] = {
        ".override truncate 250",          // breaks off
        ".override record 0 kind 5",       // unknown kind
        ".override record 1 name \"p\"",   // not upper case
        ".override record 2 name \"AC\"",  // on a chain of another hash
        ".override hash 3 1",              // a head at a procedure
        ".override record 2 next 0xFFFF",  // BA left off its chain
        ".override hash 37 0xFFFF",        // MAIN on no chain
        ".override record 1 offset 8",     // code off its paragraph
        ".override main 24",               // main module length off its paragraph
        ".override record 6 length 16",    // closing record not empty
        ".override record 6 offset 0x20",  // code beyond the end of the code
        ".override largest 0",             // what a plain file may not have
        ".override record 2 next 2",       // a chain that loops
    };
    const std::vector<uint8_t> app = program_bytes(APP);
    std::vector<uint8_t> all_decoys = noise(200000, 99);
    size_t at = 1000;
    for (const char* d : decoys) {
        SCOPED_TRACE(d);
        std::vector<uint8_t> decoy = program_bytes(std::string(APP) + d + "\n");
        std::vector<uint8_t> exe = noise(20000, 5);
        place(exe, 4000, decoy);
        place(exe, 9001, app);
        loaded got = parse(exe);
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.pf.directory_offset, 9001u);
        place(all_decoys, at, decoy);
        at += 1000 + 16 * (at % 7);
    }
    loaded got = parse(all_decoys);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "revive: X.EXE: no application directory found in the executable");
}

TEST(Executable, RefusesUnlessExactlyOneDirectory) {
    const std::vector<uint8_t> app = program_bytes(APP);
    struct row {
        std::vector<size_t> places;
        const char* fault;
    } rows[] = {
        {{}, "no application directory found in the executable"},
        {{5000, 12345}, "2 candidate application directories found in the executable (at offsets 5000, 12345); "
                        "cannot choose"},
        {{100, 2000, 3000, 4000, 5000},
         "5 candidate application directories found in the executable (at offsets 100, 2000, 3000, 4000, ...); "
         "cannot choose"},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> exe = noise(30000, 11);
        for (size_t at : r.places) place(exe, at, app);
        loaded got = parse(exe);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, std::string("revive: X.EXE: ") + r.fault);
    }
    // Too short to hold anything, and only the signature.
    for (size_t size : {2, 100, 300}) {
        std::vector<uint8_t> exe(size, 0);
        exe[0] = 'M';
        exe[1] = 'Z';
        EXPECT_EQ(parse(exe).error, "revive: X.EXE: no application directory found in the executable");
    }
    // The code built in: nothing says where it lies in an executable.
    std::vector<uint8_t> exe = noise(30000, 12);
    place(exe, 7777, program_bytes(std::string(".codefile no\n") + APP));
    EXPECT_EQ(parse(exe).error,
              "revive: X.EXE: the application directory at offset 7777 of the executable says the code is built "
              "in; only a separate code file can be used with an executable");
}

TEST(Executable, PlainProgramFileNamedMZStillLoads) {
    for (const char* head : {"", ".codefile no\n"}) {
        SCOPED_TRACE(head);
        std::vector<uint8_t> b = program_bytes(std::string(head) + ".program \"MZAPP\"\n" + APP);
        ASSERT_EQ(b[0], 'M');
        ASSERT_EQ(b[1], 'Z');
        loaded got = parse(b);
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.pf.directory_offset, 0u);
        EXPECT_STREQ(got.pf.header.program_name, "MZAPP");
        EXPECT_EQ(got.pf.code_image.empty(), *head == 0);
    }
}

// The largest file the loader reads, noise throughout, the directory at the
// very end: found, in one pass.
TEST(Executable, SearchesTheLargestFile) {
    const std::vector<uint8_t> app = program_bytes(APP);
    std::vector<uint8_t> exe = noise(run::PROGRAM_FILE_MAX, 3);
    place(exe, exe.size() - app.size(), app);
    loaded got = parse(exe);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.pf.directory_offset, exe.size() - app.size());
}
