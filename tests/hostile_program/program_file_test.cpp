// The program-file loader refuses every inconsistent file with one line that
// names the file and the fault; the engine then exits with code 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

#include "common/assembler.h"
#include "core/program_file.h"
#include "support/engine_fixture.h"

using namespace revive;
namespace fs = std::filesystem;

namespace {

// A fixture that gives each test its own scratch directory and the helpers to write a file there
// and read back the loader's refusal. SetUp makes the directory before the test body and TearDown
// deletes it with all it holds, so no test can rely on files from another.
class ProgramFile : public revive::test::engine_fixture {
protected:
    fs::path dir;
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("revive_hostile_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write_bytes(const std::string& name, const std::vector<uint8_t>& b) {
        std::string path = (dir / name).string();
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return path;
    }
    // Assembles `source` into dir/name and returns the program file's path.
    std::string assemble(const std::string& name, const std::string& source) {
        tools::asm_output out;
        std::string error;
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // this function returns a string.
        EXPECT_TRUE(tools::assemble(source, "t", "T", out, error)) << error;
        std::string path = (dir / name).string();
        EXPECT_TRUE(tools::write_outputs(out, path, error)) << error;
        return path;
    }
    std::string load_error(const std::string& path) {
        run::program_file pf;
        std::string error;
        // A file that loads is itself a test failure here; callers then compare the whole message,
        // not just a part of it.
        EXPECT_FALSE(run::load_program_file(path, pf, error)) << path;
        return error;
    }
};

// The records come out in source order: 0 MAIN, 1 P, 2 AB, 3 BA, then the closing file record 4
// and the end record 5. The overrides in the tests count on these indices.
const char* const TWO_FILES = ".file MAIN\n return_none\n.proc P\n return_true\n.file AB\n return_none\n.file BA\n"
                              " return_none\n";  // AB and BA share hash 3

}  // namespace

// Each row assembles a sound program with one field overridden, or the file cut short, so that one
// fault alone decides the message.
TEST_F(ProgramFile, RefusesEveryInconsistency) {
    // A lone MAIN gives three records: MAIN, the closing file record and the end record. With a
    // header of 168 bytes and records of 22, two records end at 168 + 2 * 22 = 212, where the file
    // without an end record breaks off; a cut at 200 falls inside record 1. Valid indices are 0 to
    // 2, so a hash head of 3 is the first one refused.
    struct row {
        const char* source;
        // Two rows on embedded code depend on exact sums. Offset 0xFFFFFFF0 plus length 16 is
        // 2^32, which would wrap to 0 in 32 bits and seem to fit. Three records end at 168 + 66 =
        // 234 and the code starts at the next multiple of 16, so a cut at 240 keeps the whole
        // directory but leaves an image of 0 bytes.
        const char* fault;  // after "revive: PATH: "
    } rows[] = {
        {".file MAIN\n.override truncate 200", "too short: the directory breaks off at byte 200, before its end record"},
        {".file MAIN\n.override noend", "too short: the directory breaks off at byte 212, before its end record"},
        {".file MAIN\n.override record 0 kind 5", "record 0 has kind 5 (not 0, 1, 2, 8 or 16)"},
        {".file MAIN\n.override record 1 kind 255", "record 1 has kind 255 (not 0, 1, 2, 8 or 16)"},
        {".file MAIN\n.override hash 3 3", "hash head 3 is 3, outside the directory of 3 records"},
        {".file MAIN\n.override hash 63 0xFFFE", "hash head 63 is 65534, outside the directory of 3 records"},
        {".file MAIN\n.override record 0 next 40",
         "hash chain 37: record 0 (MAIN) points to 40, outside the directory of 3 records"},
        {".file MAIN\n.override record 0 name \"ABCDEFGHIJKLM\"", "the name of record 0 has no terminator"},
        {".file MAIN\n.override record 0 next 0", "hash chain 37 loops"},
        {".file MAIN\n .fill 17\n.override main 0x30", "the main module length 48 exceeds the largest module length 32"},
        {".file MAIN\n.proc P\n return_true\n.override record 1 length 0x100",
         "record 1 (P) has code length 256, more than the largest module length 16"},
        {".codefile no\n.file MAIN\n return_none\n.override main 0x20",
         "the main module (length 32) lies outside the code image of 16 bytes"},
        {".codefile no\n.file MAIN\n return_none\n.proc P shared\n.override record 1 offset 0xFFFFFFF0",
         "the code of record 1 (P) (offset 4294967280, length 16) lies outside the code image of 16 bytes"},
        {".codefile no\n.file MAIN\n return_none\n.override truncate 240",
         "the main module (length 16) lies outside the code image of 0 bytes"},
    };
    int n = 0;
    for (const auto& r : rows) {
        // A new name for each row, P0, P1 and so on, also shows that the message carries the path
        // of the file just loaded.
        std::string path = assemble("P" + std::to_string(n++), r.source);
        EXPECT_EQ(load_error(path), "revive: not a program file: " + path + ": " + r.fault) << r.source;
    }

    // A loop through two records of one chain.
    std::string loop = assemble("LOOP", std::string(TWO_FILES) + ".override record 3 next 2\n");
    // The chain runs 2 (AB), 3 (BA), 2 again. Every index is in range, so only loop detection can
    // catch it.
    EXPECT_EQ(load_error(loop), "revive: not a program file: " + loop + ": hash chain 3 loops");
}

// Files that are missing, are directories or are too large get a message without "not a program
// file", which is kept for contents that were examined and found wrong.
TEST_F(ProgramFile, RefusesFilesItCannotRead) {
    std::string missing = (dir / "NONE.EXE").string();
    EXPECT_EQ(load_error(missing), "revive: " + missing + ": cannot open: No such file or directory");
    EXPECT_EQ(load_error(dir.string()), "revive: " + dir.string() + ": is a directory");
    std::string shorty = write_bytes("SHORT", std::vector<uint8_t>(100, 0));
    EXPECT_EQ(load_error(shorty), "revive: not a program file: " + shorty + ": too short for the application header (100 of 168 bytes)");
    EXPECT_EQ(load_error(write_bytes("EMPTY", {})),
              "revive: not a program file: " + (dir / "EMPTY").string() + ": too short for the application header (0 of 168 bytes)");

    // 65,535 file records and no end record: the indices run out.
    std::vector<uint8_t> many(run::APP_HEADER_SIZE + 65535 * run::DIR_RECORD_SIZE, 0);
    // The hash table starts at byte 40 and has 64 heads of two bytes, ending at 168 with the
    // header. 0xFFFF in a head means an empty chain; zeros would point every chain at record 0.
    for (int i = 0; i < 64; ++i) many[40 + 2 * i] = many[41 + 2 * i] = 0xFF;
    for (size_t i = 0; i < 65535; ++i) {
        uint8_t* r = &many[run::APP_HEADER_SIZE + i * run::DIR_RECORD_SIZE];
        // A valid kind and a terminated one-letter name make each record acceptable by itself, so
        // the missing end record is the fault that remains.
        r[0] = run::KIND_MEMBER_8;
        r[1] = 'X';
    }
    std::string huge = write_bytes("MANY", many);
    EXPECT_EQ(load_error(huge), "revive: not a program file: " + huge + ": the directory has no end record within 65535 records");

    // One byte over the limit, the smallest size that must be refused.
    std::vector<uint8_t> big(run::PROGRAM_FILE_MAX + 1, 0);
    std::string too_big = write_bytes("BIG", big);
    EXPECT_EQ(load_error(too_big), "revive: " + too_big + ": larger than 16 MiB");
}

TEST_F(ProgramFile, AcceptsWhatTheEngineCanRun) {
    // Member kinds 8 and 16, a garbage end record, chains through several
    // records, empty code: all fine.
    std::string path = assemble("OK", std::string(TWO_FILES) +
                                          ".member 8 M8\n.member 16 M16\n.override record 7 name \"ABCDEFGHIJKLM\"\n"
                                          ".override record 7 next 0x4444\n");
    run::program_file pf;
    std::string error;
    ASSERT_TRUE(run::load_program_file(path, pf, error)) << error;
    // Eight records: MAIN, P, AB, BA, M8, M16, the closing file record and the end record. Record
    // 7 is thus the end record, whose unterminated name and wild next index are accepted, though
    // the same name in record 0 is refused.
    ASSERT_EQ(pf.records.size(), 8u);
    EXPECT_EQ(pf.records[2].next, 3);  // AB -> BA
    EXPECT_EQ(pf.records[5].kind, run::KIND_MEMBER_16);
    EXPECT_EQ(pf.records[7].kind, run::KIND_END);
    // Without ".codefile no" the code lies in a separate file, so the program file yields no
    // image.
    EXPECT_TRUE(pf.code_image.empty());
    EXPECT_EQ(pf.header.main_module_length, 16);

    // The embedded image: what follows the directory at the next multiple of 16.
    path = assemble("EMB", ".codefile no\n.file MAIN\n push_true\n return_truth\n");
    ASSERT_TRUE(run::load_program_file(path, pf, error)) << error;
    ASSERT_EQ(pf.code_image.size(), 16u);
    // The first byte of MAIN's code. The directory ends at 234, so this also checks that the
    // padding up to 240 is skipped.
    EXPECT_EQ(pf.code_image[0], 0x84);
    EXPECT_FALSE(fs::exists(dir / "EMB.OVL"));
}

// The engine itself: one line on standard error, exit code 1, nothing run.
TEST_F(ProgramFile, EngineRefusesWithOneLineAndExitCodeOne) {
    std::string engine = std::string(REVIVE_BUILD_DIR) + "/revive";
    // Skipped rather than failed, so the loader tests can run in a build without the engine.
    if (!fs::exists(engine)) GTEST_SKIP() << "the engine is not built";
    std::string path = assemble("BAD.EXE", ".file MAIN\n push_const text \"X\"\n end_program\n.override hash 1 7\n");
    std::string err = (dir / "stderr").string(), out = (dir / "stdout").string();
    std::string cmd = "'" + engine + "' --headless '" + path + "' >'" + out + "' 2>'" + err + "'";
    int status = std::system(cmd.c_str());
    // The value from system() is a wait status; the exit code in it means something only if the
    // process ended normally.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream f(err);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The whole of standard error is compared, so one extra line or a missing newline fails the
    // test.
    EXPECT_EQ(text, "revive: not a program file: " + path + ": hash head 1 is 7, outside the directory of 3 records\n");
}

// Mutated files: the loader either refuses with one line, or what it accepts
// keeps every promise a lookup relies on.
TEST(ProgramFileMutations, AcceptedFilesKeepTheirInvariants) {
    tools::asm_output out;
    std::string error;
    ASSERT_TRUE(tools::assemble(std::string(TWO_FILES) + ".member 8 X\n", "t", "T", out, error)) << error;
    tools::asm_output embedded;
    ASSERT_TRUE(tools::assemble(".codefile no\n" + std::string(TWO_FILES), "t", "T", embedded, error)) << error;
    // The fixed seed makes each run try the same 20000 files, so a failure can be repeated.
    std::mt19937 rng(7);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        // Even rounds mutate a program with a separate code file, odd rounds one with embedded
        // code, as the loader checks code ranges differently for the two.
        std::vector<uint8_t> b = (round & 1) ? embedded.program_bytes : out.program_bytes;
        int edits = 1 + int(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            size_t at = rng() % b.size();
            // Mostly the header's sizes, the hash table and the records.
            b[at] = (rng() % 2) ? uint8_t(rng()) : uint8_t(rng() % 8);
        }
        // About one file in eight is also cut, to anything from 0 bytes to one less than its full
        // size.
        if (rng() % 8 == 0) b.resize(rng() % b.size());
        run::program_file pf;
        if (!run::parse_program_file("p", b.data(), b.size(), pf, error)) {
            EXPECT_EQ(error.rfind("revive: not a program file: p: ", 0), 0u) << error;
            // Messages can quote a record's name, and a mutated name may contain a newline byte;
            // the refusal must still be one line.
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        ++accepted;
        const size_t count = pf.records.size();
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_GT(count, 0u);
        EXPECT_EQ(pf.records.back().kind, run::KIND_END);
        for (int hv = 0; hv < 64; ++hv) {
            size_t steps = 0;
            for (uint16_t i = pf.directory_hash[hv]; i != run::NO_RECORD; i = pf.records[i].next) {
                // Checked before the loop's step reads records[i].next, so a bad index stops the
                // test instead of reading out of bounds.
                ASSERT_LT(i, count);
                // A chain without a loop visits each record at most once; with 6 records, a
                // seventh step proves a repeat.
                ASSERT_LE(++steps, count);
            }
        }
        for (size_t i = 0; i + 1 < count; ++i) {
            const run::module_entry& r = pf.records[i];
            EXPECT_TRUE(r.kind == 1 || r.kind == 2 || r.kind == 8 || r.kind == 16) << int(r.kind);
            if (r.kind != 1 && r.kind != 2) continue;
            // With a separate code file there is no image to measure against, so only the length
            // is bounded. With embedded code the end of the range is summed in 64 bits, since
            // offset and length could wrap in 32.
            if (pf.header.has_code_file()) EXPECT_LE(r.code_length, pf.header.largest_module_length);
            else EXPECT_LE(uint64_t(r.code_offset) + r.code_length, pf.code_image.size());
        }
    }
    // Guards against an empty success: if every mutated file were refused, the checks above would
    // never run.
    EXPECT_GT(accepted, 100);  // the mutations also reach files that load
}
