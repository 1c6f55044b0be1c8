/*
 * Builds the applications that the round-trip tests list, reassemble and run. Small modules are
 * assembled one by one, laid out in a code image, described by directory records and linked into
 * hash chains before the program file is serialized. The random generator works in that order
 * because offsets depend on final code sizes and the main module depends on every call collected.
 * A second path gathers applications from the examples, fuzzing seeds and corpora; the harness
 * sources are included directly so that corpus inputs are unpacked by the fuzzers' own functions.
 */
#include "round_trip.h"

#include "../../fuzz/harness_app.cpp"
#include "../../fuzz/harness_code.cpp"

#include <cstring>
#include <random>

namespace revive::test {

// The body becomes the only file of a throwaway program, so its code file is that module alone and
// can be placed in another image. A failed assembly is recorded as a test failure, but the
// function still returns.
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

// Names are cut to 12 bytes and the length is narrowed to 16 bits, so a length above 65535 would
// wrap. Fields not set here, such as next, keep the defaults of module_entry, and chain() counts
// on next being NO_RECORD.
run::module_entry record(uint8_t kind, const std::string& name, uint32_t offset, uint32_t length) {
    run::module_entry e;
    e.kind = kind;
    std::memcpy(e.name, name.data(), std::min<size_t>(name.size(), 12));
    e.code_offset = offset;
    e.code_length = uint16_t(length);
    return e;
}

// Each record is appended at the tail: link starts at the bucket for the name's hash and follows
// next until NO_RECORD, then takes the index. Call it once per program file; linking a record that
// is already in its chain would close a loop and the walk would not end.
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
        // Several records may hold the same index, which is how shared code arises.
        int piece;        // index into pieces
        uint32_t extra;   // paragraphs covered beyond the code
    };
    std::vector<piece> pieces;
    std::vector<rec> recs;
    std::string calls;
    int files = 2 + int(rng() % 3);
    // Returns an index, not a reference, because pieces may reallocate as it grows.
    auto new_piece = [&](bytes code, bool runs = true) {
        pieces.push_back({std::move(code), runs});
        return int(pieces.size()) - 1;
    };
    int main_piece = new_piece({});  // filled in below, once the calls are known
    // MAIN has to be the first record: main_module_length is later taken from records[0].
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
            // KIND_PROCEDURE stands twice, so about half of the members are procedures.
            static const uint8_t kinds[] = {run::KIND_PROCEDURE, run::KIND_PROCEDURE, run::KIND_MEMBER_8,
                                            run::KIND_MEMBER_16};
            uint8_t kind = kinds[rng() % 4];
            int p;
            switch (rng() % 3) {
                case 0: p = file_piece; break;                              // the file's own code
                case 1:                                                      // other code so far
                    p = int(rng() % pieces.size());
                    // The main module calls procedures, so one must not land on random member
                    // bytes; it falls back to its file's code.
                    if (kind == run::KIND_PROCEDURE && !pieces[size_t(p)].runs) p = file_piece;
                    break;
                default:
                    // The text names file and procedure, such as "F1.P10" for the first member of
                    // file 1, so a wrong target is visible on the screen.
                    if (kind == run::KIND_PROCEDURE) p = new_piece(show(file + "." + name));
                    else {
                        bytes junk(16 * (1 + rng() % 3));
                        for (auto& b : junk) b = uint8_t(rng());
                        p = new_piece(junk, false);                          // member code of its own
                    }
            }
            if (p == main_piece && f > 0) p = file_piece;  // calling the main module again would recurse
            recs.push_back({kind, name, p, uint32_t(rng() % 5 == 0)});
            // A procedure of MAIN that shares the main module's code stays in the directory but is
            // not called, as the call would recurse.
            if (kind == run::KIND_PROCEDURE && p != main_piece)
                calls += " push_const \"" + name + "\"\n push_const \"" + file + "\"\n call_module 0x80\n";
        }
    }
    // The calls are complete only now, and this must come before the layout, which needs the size
    // of every piece.
    pieces[size_t(main_piece)].code = assembled_code(calls + " return_none\n");

    // The code file: the main module first, the rest shuffled, with gaps.
    std::vector<int> order;
    for (int i = 1; i < int(pieces.size()); ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), rng);
    order.insert(order.begin(), main_piece);
    bytes code;
    std::vector<uint32_t> at(pieces.size());
    for (int i : order) {
        // Offsets are stored by piece index, not by position in the shuffled order, so records can
        // look them up directly.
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
        // Extra paragraphs may reach into a gap or the next piece but not past the end of the
        // image. A 32-byte piece at offset 96 of 128 bytes with one extra paragraph asks for 48
        // and gets 32.
        len = std::min<uint32_t>(len, uint32_t(code.size()) - at[size_t(r.piece)]);
        pf.records.push_back(record(r.kind, r.name, at[size_t(r.piece)], len));
        largest = std::max(largest, len);
    }
    // This nameless record marks the end of the code with its offset; chain() passes over it
    // because its name is empty.
    pf.records.push_back(record(run::KIND_FILE, "", uint32_t(code.size()), 0));
    pf.records.push_back(run::module_entry{});
    pf.header.largest_module_length = uint16_t(largest);
    pf.header.main_module_length = pf.records[0].code_length;
    chain(pf);
    app_files a;
    a.name = "generated";
    a.has_code = pf.header.has_code_file();
    // The image goes either beside the program or into it, and the embedded case must be settled
    // before program_file_bytes serializes pf.
    if (a.has_code) a.code = code;
    else pf.code_image = code;
    a.program = run::program_file_bytes(pf);
    return a;
}


namespace {

std::vector<fs::path> files_in(const fs::path& dir, const std::string& extension = "") {
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file() && (extension.empty() || e.path().extension() == extension)) out.push_back(e.path());
    // Directory iteration has no defined order, so sorting keeps the list the same between runs. A
    // missing directory gives an empty list.
    std::sort(out.begin(), out.end());
    return out;
}

void add_assembled(std::vector<app_files>& apps, const fs::path& source) {
    bytes text = read_file_bytes(source);
    tools::asm_output out;
    std::string error;
    EXPECT_TRUE(tools::assemble(std::string(text.begin(), text.end()), source.string(), "APP", out, error)) << error;
    apps.push_back(from_output(source.filename().string(), out));
}

}  // namespace

std::vector<app_files> tree_applications() {
    std::vector<app_files> apps;
    const fs::path root = REVIVE_SOURCE_DIR;
    for (const auto& dir : fs::directory_iterator(root / "examples")) {
        if (!dir.is_directory()) continue;
        const std::string name = dir.path().filename().string();
        fs::path src = dir.path() / (name + ".src"), assembler_text = dir.path() / (name + ".asm");
        // When both sources exist, the .src file wins.
        if (fs::exists(src) || fs::exists(assembler_text))  // examples/embed is a C program
            add_assembled(apps, fs::exists(src) ? src : assembler_text);
    }
    for (const auto& seed : files_in(root / "fuzz" / "seeds", ".asm")) add_assembled(apps, seed);
    for (const auto& input : files_in(root / "fuzz" / "corpus" / "app")) {
        bytes data = read_file_bytes(input);
        if (data.size() < 5) continue;
        fuzz::app::parts p = fuzz::app::split(data.data(), data.size());
        app_files a;
        a.name = "corpus/app/" + input.filename().string();
        a.program.assign(p.program, p.program + p.program_size);
        // These option bits mean absence: with 8 set there is no code file, with 4 set no message
        // file. The bytes are copied either way, and the flags decide whether they are used.
        a.has_code = !(p.options & 8);
        a.code.assign(p.code, p.code + p.code_size);
        a.has_messages = !(p.options & 4);
        a.messages.assign(p.messages, p.messages + p.messages_size);
        apps.push_back(a);
    }
    for (const auto& input : files_in(root / "fuzz" / "corpus" / "code")) {
        bytes data = read_file_bytes(input);
        if (data.empty()) continue;
        const uint8_t options = data[0];
        size_t n = std::min(data.size() - 1, fuzz::code::MAX_IMAGE);
        // Rounds up to whole 16-byte paragraphs, with one as the minimum: n = 17 gives 32, and n =
        // 0 gives 16. The bytes past the input stay zero.
        size_t length = std::max<size_t>((n + 15) / 16 * 16, 16);
        bytes image(length, 0);
        std::copy(data.begin() + 1, data.begin() + 1 + long(n), image.begin());
        run::program_file pf = fuzz::code::application(options, image.size());
        if (!pf.header.has_code_file()) pf.code_image = image;
        app_files a;
        a.name = "corpus/code/" + input.filename().string();
        a.program = run::program_file_bytes(pf);
        a.has_code = pf.header.has_code_file();
        if (a.has_code) a.code = image;
        // The first input byte serves as the options here too; bit 32 set leaves the message file
        // out.
        a.has_messages = !(options & 32);
        a.messages = fuzz::message_file_image(fuzz::usual_messages());
        apps.push_back(a);
    }
    return apps;
}

}  // namespace revive::test
