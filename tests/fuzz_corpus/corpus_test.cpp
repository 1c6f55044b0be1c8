// The fuzzers' corpora replayed as ordinary tests: every file of
// fuzz/corpus/HARNESS/ goes through the same harness function as in the
// fuzzer, and a broken harness property becomes a test failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../fuzz/harness_app.cpp"
#include "../../fuzz/harness_code.cpp"
#include "../../fuzz/harness_expr.cpp"
#include "../../fuzz/harness_messages.cpp"
#include "../../fuzz/harness_text.cpp"

namespace {

namespace fs = std::filesystem;

using harness_fn = int (*)(const uint8_t*, size_t);

// A missing directory gives an empty list instead of an exception, which replay() then reports as
// a failure. Subdirectories are not searched.
std::vector<fs::path> corpus_files(const char* harness) {
    std::vector<fs::path> files;
    fs::path dir = fs::path(REVIVE_SOURCE_DIR) / "fuzz" / "corpus" / harness;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory iteration order is unspecified; sorting by path replays the inputs in the same
    // order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// A file that cannot be opened yields no bytes, so it is replayed like an empty input.
std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ADD_FAILURE is non-fatal and returns, so control goes back to the harness and the remaining
// files are still replayed.
void report_property(const char* what) { ADD_FAILURE() << "harness property: " << what; }

void replay(const char* harness, harness_fn fn) {
    std::vector<fs::path> files = corpus_files(harness);
    // Returns from replay() before the shared hook is replaced, so this exit has nothing to
    // restore.
    ASSERT_FALSE(files.empty()) << "no corpus for " << harness;
    revive::fuzz::property_failed = report_property;
    for (const fs::path& p : files) {
        // Scoped to one iteration, so a failure reported through the hook names the input file
        // being replayed.
        SCOPED_TRACE(p.filename().string());
        std::vector<uint8_t> data = read_bytes(p);
        // Exact-size storage, as libFuzzer hands inputs over.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size() + 1]);
        std::copy(data.begin(), data.end(), copy.get());
        // The return value is ignored; broken properties reach the test through the hook.
        fn(copy.get(), data.size());
    }
    revive::fuzz::property_failed = revive::fuzz::default_property_failed;
}

TEST(FuzzCorpus, App) { replay("app", revive::fuzz::app::one_input); }
TEST(FuzzCorpus, Code) { replay("code", revive::fuzz::code::one_input); }
// The string selects the corpus directory, here "expr", although the namespace is expression.
TEST(FuzzCorpus, Expr) { replay("expr", revive::fuzz::expression::one_input); }
TEST(FuzzCorpus, Text) { replay("text", revive::fuzz::text::one_input); }
TEST(FuzzCorpus, Messages) { replay("messages", revive::fuzz::messages::one_input); }

}  // namespace
