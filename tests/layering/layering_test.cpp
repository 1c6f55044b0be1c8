// The layering of src/: the folders in the order of the table in
// docs/architecture.md (ground first), and every #include "folder/..." of a
// source file going to its own folder or to a folder below it. The README's
// layout table must list the same folders in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Two text scanners and one rule carry these tests: a Markdown table becomes an ordered list of
// folder names, source text becomes a list of quoted includes, and an include is judged by
// comparing two positions in that order. The order is read from the documents at run time, so
// moving a row in docs/architecture.md changes which includes pass. The first test feeds scanners
// and rule with literal input, including includes that must be refused; the others read the real
// tree below REVIVE_SOURCE_DIR, a macro that must be defined when this is compiled.
const fs::path SOURCE_DIR = REVIVE_SOURCE_DIR;

// A file that cannot be opened gives an empty string, not an error, so a missing document shows up
// in the callers as an empty table.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The folders named in the first column holding `folder` of the first table
// whose header row has a "folder" column: the text between backquotes of
// each row, in row order.
std::vector<std::string> layer_table(const std::string& markdown) {
    std::vector<std::string> folders;
    std::istringstream in(markdown);
    std::string line;
    int column = -1;
    bool in_table = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '|') {
            // Lines outside a table are skipped until a row below the wanted header has been read;
            // after that the first such line ends the scan, so later tables add nothing.
            if (in_table) break;
            continue;
        }
        std::vector<std::string> cells;
        std::string cell;
        // Starts behind the leading bar and stores a cell at each closing bar; text after the last
        // bar is dropped.
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '|') {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        // Until a header names a folder column, table lines are passed over, which skips earlier
        // tables without one. If several header cells hold the word, the last one wins.
        if (column < 0) {
            for (size_t i = 0; i < cells.size(); ++i)
                if (cells[i].find("folder") != std::string::npos) column = int(i);
            continue;
        }
        // The |---| row under the header also gets here; it holds no backquotes and so adds no
        // folder.
        in_table = true;
        if (size_t(column) >= cells.size()) continue;
        const std::string& c = cells[size_t(column)];
        // For the row "| 0 | `a` | x |" and column 1 the cell is " `a` ": a is 1, b is 3, and one
        // character from position 2 is taken. Without a first backquote b is npos too, and the row
        // is ignored.
        const size_t a = c.find('`'), b = a == std::string::npos ? a : c.find('`', a + 1);
        if (b != std::string::npos) folders.push_back(c.substr(a + 1, b - a - 1));
    }
    return folders;
}

struct include_line {
    std::string file;  // relative to src/
    int line;
    std::string target;  // the quoted path
};

// Scans text line by line and does not run the preprocessor, so an include inside an inactive #if
// branch is reported as well.
std::vector<include_line> quoted_includes(const std::string& file, const std::string& text) {
    std::vector<include_line> out;
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] != '#') continue;
        // Blanks may stand between # and the word, as in "#  include".
        p = line.find_first_not_of(" \t", p + 1);
        if (p == std::string::npos || line.compare(p, 7, "include") != 0) continue;
        const size_t a = line.find('"', p + 7);
        if (a == std::string::npos) continue;
        const size_t b = line.find('"', a + 1);
        if (b == std::string::npos) continue;
        out.push_back({file, n, line.substr(a + 1, b - a - 1)});
    }
    return out;
}

// What is wrong with one include of a file in folder `from`, or "".
std::string check_include(const std::vector<std::string>& order, const std::string& from,
                          const std::string& target) {
    // Tested before the path is split: "../machine/modules.h" would otherwise name a folder "..",
    // and "core/../machine/x.h" would pass as core.
    if (target.find("..") != std::string::npos) return "climbs out of its folder";
    const size_t slash = target.find('/');
    if (slash == std::string::npos) return "";  // its own folder or include/
    const std::string to = target.substr(0, slash);
    // Decided before the table is consulted, so a folder that is not listed may still name itself.
    if (to == from) return "";
    const auto at = [&](const std::string& f) { return std::find(order.begin(), order.end(), f) - order.begin(); };
    // Both lookups must succeed before positions are compared: an unlisted name gets the position
    // order.size(), which would put an unlisted `from` above every layer and let it include
    // anything.
    if (size_t(at(to)) == order.size()) return "goes to " + to + ", which the layer table does not list";
    if (size_t(at(from)) == order.size()) return "comes from " + from + ", which the layer table does not list";
    // With platform, core, values, machine, values is 2: core at 1 is allowed, machine at 3 is
    // not.
    if (at(to) > at(from)) return "goes up from " + from + " to " + to;
    return "";
}

std::vector<std::string> src_folders() {
    std::vector<std::string> out;
    for (const auto& d : fs::directory_iterator(SOURCE_DIR / "src"))
        if (d.is_directory()) out.push_back(d.path().filename().string());
    // Directory iteration has no fixed order; the comparison with the sorted table needs one.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(layering, the_checker_finds_what_it_must) {
    const std::vector<std::string> order = {"platform", "core", "values", "machine"};
    struct Case {
        const char* from;
        const char* target;
        bool fine;
    };
    const Case cases[] = {
        {"values", "core/value.h", true},   {"values", "core/memory.h", true},
        {"machine", "platform/clock.h", true}, {"values", "internal.h", true},
        {"values", "machine/modules.h", false}, {"platform", "core/errors.h", false},
        {"core", "nowhere/x.h", false},        {"values", "../machine/modules.h", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_include(order, c.from, c.target).empty(), c.fine) << c.from << " -> " << c.target;
    const auto incs = quoted_includes("x/a.cpp", "#include \"a/b.h\"\n  #  include \"c/d.h\" // x\n#include <e/f.h>\n");
    ASSERT_EQ(incs.size(), 2u);
    EXPECT_EQ(incs[1].target, "c/d.h");
    EXPECT_EQ(incs[1].line, 2);
    EXPECT_EQ(layer_table("text\n\n| layer | folder | holds |\n|---|---|---|\n| 0 | `a` | x |\n| 1 | `b` | y |\n\nmore\n"),
              (std::vector<std::string>{"a", "b"}));
}

TEST(layering, the_table_lists_every_folder_of_src_once) {
    std::vector<std::string> order = layer_table(read_file(SOURCE_DIR / "docs/architecture.md"));
    ASSERT_FALSE(order.empty()) << "docs/architecture.md has no table with a folder column";
    EXPECT_EQ(order.front(), "platform");
    // Sorts a copy, which brings duplicates side by side and matches the order of src_folders().
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a folder is listed twice";
    EXPECT_EQ(sorted, src_folders());
}

TEST(layering, the_readme_table_is_the_same) {
    const std::string readme = read_file(SOURCE_DIR / "README.md");
    // layer_table takes the first fitting table, so the text is cut at the heading to keep earlier
    // ones out.
    const size_t layout = readme.find("## Layout");
    ASSERT_NE(layout, std::string::npos);
    EXPECT_EQ(layer_table(readme.substr(layout)), layer_table(read_file(SOURCE_DIR / "docs/architecture.md")));
}

TEST(layering, every_include_goes_to_the_same_folder_or_below) {
    const std::vector<std::string> order = layer_table(read_file(SOURCE_DIR / "docs/architecture.md"));
    ASSERT_FALSE(order.empty());
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(SOURCE_DIR / "src")) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), SOURCE_DIR / "src").generic_string();
        // For a file directly in src/ there is no slash and `from` becomes the file's own name;
        // its includes of listed folders are then reported as coming from an unlisted one.
        const std::string from = rel.substr(0, rel.find('/'));
        for (const include_line& inc : quoted_includes(rel, read_file(entry.path()))) {
            ++checked;
            const std::string fault = check_include(order, from, inc.target);
            EXPECT_TRUE(fault.empty()) << "src/" << inc.file << ":" << inc.line << ": #include \"" << inc.target
                                       << "\" " << fault;
        }
    }
    // Guards against a walk that finds no includes and would otherwise pass.
    EXPECT_GT(checked, 0);
}

}  // namespace
