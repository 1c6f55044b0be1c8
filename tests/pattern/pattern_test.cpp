// Wildcard matching of texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "values/operators.h"
#include "core/settings.h"
#include "support/engine_fixture.h"

namespace {

using revive::engine;
using revive::values::match_pattern;
namespace settings = revive::settings;

// The strings are copied into buffers of their exact size, without a
// terminating zero, so that a read past either length is caught.
int match(engine& e, const std::string& text, const std::string& pattern) {
    // An empty string gives an empty vector whose data() may be null, so those cases also require
    // the matcher to leave the pointer alone when the length is 0.
    std::vector<char> t(text.begin(), text.end()), p(pattern.begin(), pattern.end());
    // Lengths travel as 16 bits, so neither string may exceed 65535 characters; one of 65536 would
    // arrive as length 0.
    return match_pattern(e, t.data(), p.data(), uint16_t(t.size()), uint16_t(p.size()));
}

class PatternTest : public revive::test::engine_fixture {
protected:
    // A default record puts back the wildcards and the letter-case rule that the tests change, so
    // no test depends on which one ran before it.
    void SetUp() override { e.current = settings::settings_record{}; }
    void TearDown() override { e.current = settings::settings_record{}; }
};

TEST_F(PatternTest, Wildcards) {
    struct Case {
        const char* text;
        const char* pattern;
        // Compared as an int, so a match must return exactly 1 and not just some nonzero value.
        int result;
    };
    // Segments between stars may not share characters: "AB" fails "A*B*B" because its one B cannot
    // serve both the middle and the closing segment, while "ABB" has one for each.
    const Case cases[] = {
        {"ABC", "A*", 1},    {"A", "A*", 1},       {"BA", "A*", 0},      {"ABC", "*C", 1},
        {"ABCD", "*C", 0},   {"ABC", "*B*", 1},    {"B", "*B*", 1},      {"AC", "*B*", 0},
        {"ABC", "A?C", 1},   {"AC", "A?C", 0},     {"ABBC", "A?C", 0},   {"ABC", "ABC", 1},
        {"ABCD", "ABC", 0},  {"AB", "ABC", 0},     {"ABC", "*", 1},      {"", "*", 1},
        {"ABC", "**", 1},    {"", "**", 1},        {"", "", 1},          {"A", "", 0},
        {"", "?", 0},        {"", "A*", 0},        {"AXBYB", "A*B*B", 1}, {"ABB", "A*B*B", 1},
        {"AB", "A*B*B", 0},  {"ABAB", "*AB*AB", 1}, {"AB", "*AB*AB", 0}, {"XAYBZ", "*A*B*", 1},
        {"XBYAZ", "*A*B*", 0}, {"ABC", "A**C", 1}, {"AC", "A*?C", 0},    {"ABC", "A*?C", 1},
        {"ABC", "???", 1},   {"ABC", "????", 0},   {"A*C", "A?C", 1},    {"ABC", "*?", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(match(e, c.text, c.pattern), c.result) << c.text << " ~ " << c.pattern;
}

TEST_F(PatternTest, LetterCase) {
    EXPECT_EQ(match(e, "abc", "A?C"), 1);
    EXPECT_EQ(match(e, "ABC", "*b*"), 1);
    // The two bytes differ by 0x20, as 'a' and 'A' do, so a fold that ignored the letter range
    // would wrongly match them. The brackets on the next line (0x5B and 0x7B) test the same thing
    // within ASCII.
    EXPECT_EQ(match(e, "\xE4", "\xC4"), 0);  // only a..z fold
    EXPECT_EQ(match(e, "[", "{"), 0);
    e.current.case_sensitive = 1;
    EXPECT_EQ(match(e, "abc", "A?C"), 0);
    EXPECT_EQ(match(e, "aBc", "a?c"), 1);
}

TEST_F(PatternTest, WildcardCharactersComeFromTheSettings) {
    e.current.many_wildcard = '%';
    e.current.single_wildcard = '_';
    EXPECT_EQ(match(e, "ABC", "A%"), 1);
    EXPECT_EQ(match(e, "ABC", "A_C"), 1);
    // With the wildcards moved, '*' and '?' are ordinary characters that match only themselves.
    EXPECT_EQ(match(e, "ABC", "A*"), 0);
    EXPECT_EQ(match(e, "A*", "A*"), 1);
    EXPECT_EQ(match(e, "A?C", "A?C"), 1);
    EXPECT_EQ(match(e, "ABC", "A?C"), 0);
}

TEST_F(PatternTest, OnlyTheFirst64SegmentsCount) {
    std::string pattern, text;
    // Each "A*" adds a one-letter segment, so 64 rounds fill the limit and a following "Z" becomes
    // segment 65.
    for (int i = 0; i < 64; ++i) pattern += "A*";
    text.assign(64, 'A');
    EXPECT_EQ(match(e, text, pattern + "Z"), 1);  // the 65th segment is not considered
    // 63 letters cannot feed 64 segments, which shows that the segments up to the limit are all
    // still required.
    EXPECT_EQ(match(e, text.substr(1), pattern + "Z"), 0);
    pattern.pop_back();  // 64 segments, the last one closing the pattern
    EXPECT_EQ(match(e, text, pattern), 1);
    // Without the final star the last "A" must end the text, so one extra character breaks the
    // match.
    EXPECT_EQ(match(e, text + "B", pattern), 0);
}

TEST_F(PatternTest, LongTexts) {
    // 65000 fits an unsigned 16-bit length but not a signed one, so positions past 32767 are
    // exercised too.
    std::string text(65000, 'x');
    text[64000] = 'Y';
    EXPECT_EQ(match(e, text, "*Y*"), 1);
    EXPECT_EQ(match(e, text, "*Y"), 0);
    EXPECT_EQ(match(e, text, "x*x"), 1);
    EXPECT_EQ(match(e, text, std::string(65535, '*')), 1);
}

// Glob matching by dynamic programming, straight from the rules: the
// reference the segment search must agree with.
int reference_match(const std::string& text, const std::string& pattern, bool exact) {
    // The wildcards are fixed as '?' and '*' here, so the reference holds only while the settings
    // keep their defaults.
    auto same = [exact](char p, char c) {
        if (p == '?') return true;
        if (exact) return p == c;
        auto up = [](char x) { return x >= 'a' && x <= 'z' ? char(x - 32) : x; };
        return up(p) == up(c);
    };
    // row[j] tells whether the pattern read so far matches exactly the first j characters of the
    // text. Before any pattern character only the empty prefix does.
    std::vector<char> row(text.size() + 1, 0), next(text.size() + 1);
    row[0] = 1;
    for (char p : pattern) {
        // After a swap this vector holds an older row. Clearing it matters for j = 0, where an
        // ordinary character writes nothing and must leave 0.
        next.assign(text.size() + 1, 0);
        for (size_t j = 0; j <= text.size(); ++j) {
            // A star either takes nothing (row[j]) or one character more (next[j - 1]). For text
            // "AB" and pattern "A*" the row goes from 1,0,0 to 0,1,0 after 'A' and to 0,1,1 after
            // the star, so the result is 1.
            if (p == '*') next[j] = row[j] || (j > 0 && next[j - 1]);
            else if (j > 0) next[j] = row[j - 1] && same(p, text[j - 1]);
        }
        row.swap(next);
    }
    return row[text.size()];
}

TEST_F(PatternTest, LongSegmentsAgreeWithTheRules) {
    // Texts of a few letters and segments long enough for the linear search,
    // periodic ones among them (where a wrong fall-back loses a match).
    uint32_t seed = 12345;
    // A fixed seed makes every run produce the same rounds, so a reported round number can be
    // reproduced. The result lies in 0 to n - 1, and n must not be 0.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const char letters[] = "aAbc";
    for (int round = 0; round < 300; ++round) {
        const bool exact = round % 2;
        e.current.case_sensitive = exact;
        std::string unit;
        for (uint32_t k = 1 + next(4); k > 0; --k) unit += letters[next(4)];
        std::string text;
        while (text.size() < 1500 + next(1500)) text += next(8) ? unit : std::string(1, letters[next(4)]);
        std::string pattern;
        for (uint32_t seg = 1 + next(3); seg > 0; --seg) {
            pattern += '*';
            // The text has at least 1500 characters and the start lies in its first half, so the
            // longest piece, 239 characters, is never cut short by the end of the text.
            const size_t from = next(uint32_t(text.size() / 2)), length = 40 + next(200);
            std::string piece = text.substr(from, length);
            // A changed letter can turn a sure match into a failure, so that both answers come up.
            if (next(4) == 0) piece[next(uint32_t(piece.size()))] = letters[next(4)];
            if (next(5) == 0) piece[next(uint32_t(piece.size()))] = '?';
            // Wildcards where the text has a character the segment lacks.
            if (next(3) == 0) for (char& c : piece) c = c == 'c' ? '?' : c;
            if (next(6) == 0) for (char& c : piece) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
            pattern += piece;
        }
        // Without a closing star the last piece has to end exactly where the text does.
        if (next(2)) pattern += '*';
        EXPECT_EQ(match(e, text, pattern), reference_match(text, pattern, exact)) << "round " << round;
    }
}

}  // namespace
