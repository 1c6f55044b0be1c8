// Wildcard matching of texts: the pattern is cut at its many-character
// wildcards into segments, which are then found in order in the text. Since
// segments are separated only by many-character wildcards, taking the
// leftmost place for each one never loses a match, so nothing backtracks.
// Finding a long segment is linear in the text when it has no
// single-character wildcard (Knuth-Morris-Pratt); with one, the shift-and
// method keeps a bit per segment position, 64 to a machine word, and looks
// at the time limit as it goes.
#include <cstring>
#include <vector>

#include "values/operators.h"
#include "core/registers.h"
#include "core/settings.h"
#include "values/layer.h"

namespace revive::values {

namespace {

struct pattern_segment {
    uint16_t start;
    uint16_t length;
    bool open_before;  // a many-character wildcard precedes it
    bool open_after;   // a many-character wildcard follows it
};

inline unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

// The segment against the same number of text characters.
bool segment_matches(const char* text, const char* seg, uint16_t n, unsigned char single, bool exact) {
    for (uint16_t i = 0; i < n; ++i) {
        unsigned char p = uint8_t(seg[i]), c = uint8_t(text[i]);
        if (p == single) continue;
        if (exact ? p != c : fold(p) != fold(c)) return false;
    }
    return true;
}

constexpr uint32_t NOT_FOUND = UINT32_MAX;
// Searches of at most this many character comparisons are done directly.
constexpr uint64_t DIRECT_SEARCH_MAX = 1u << 14;
// Word operations of the shift-and search between two looks at the time
// limit.
constexpr uint64_t COMPARISONS_PER_CHECK = 1u << 16;

// The first place in text[from .. last] where a segment without a
// single-character wildcard matches, in time linear in the text.
uint32_t find_fixed(const char* text, uint32_t from, uint32_t last, const char* seg, uint16_t n, bool exact) {
    auto key = [exact](char c) { return exact ? uint8_t(c) : fold(uint8_t(c)); };
    std::vector<uint16_t> border(n, 0);  // longest proper border of seg[0 .. i]
    for (uint32_t i = 1, k = 0; i < n; ++i) {
        while (k && key(seg[i]) != key(seg[k])) k = border[k - 1];
        if (key(seg[i]) == key(seg[k])) ++k;
        border[i] = uint16_t(k);
    }
    const uint32_t end = last + n;
    for (uint32_t i = from, k = 0; i < end; ++i) {
        const uint8_t c = key(text[i]);
        while (k && c != key(seg[k])) k = border[k - 1];
        if (c == key(seg[k]) && ++k == n) return i + 1 - n;
    }
    return NOT_FOUND;
}

// The first place in text[from .. last] where a segment with
// single-character wildcards matches (shift-and): bit i of the state says
// that the last i + 1 characters read match the segment's first i + 1.
uint32_t find_with_singles(values_layer& e, const char* text, uint32_t from, uint32_t last, const char* seg, uint16_t n,
                           unsigned char single, bool exact) {
    auto key = [exact](char c) { return exact ? uint8_t(c) : fold(uint8_t(c)); };
    const size_t words = (size_t(n) + 63) / 64;
    // One mask per character of the segment; every other character (class
    // 0) matches only at the wildcards.
    uint16_t class_of[256] = {};
    uint16_t classes = 1;
    for (uint16_t i = 0; i < n; ++i)
        if (uint8_t(seg[i]) != single && class_of[key(seg[i])] == 0) class_of[key(seg[i])] = classes++;
    std::vector<uint64_t> masks(size_t(classes) * words, 0);
    for (uint16_t i = 0; i < n; ++i) {
        const uint64_t bit = uint64_t(1) << (i % 64);
        if (uint8_t(seg[i]) == single) {
            for (uint16_t c = 0; c < classes; ++c) masks[c * words + i / 64] |= bit;
        } else {
            masks[class_of[key(seg[i])] * words + i / 64] |= bit;
        }
    }
    std::vector<uint64_t> state(words, 0);
    const size_t top_word = (n - 1) / 64;
    const uint64_t top_bit = uint64_t(1) << ((n - 1) % 64);
    uint64_t work = 0;
    for (uint32_t i = from, end = last + n; i < end; ++i) {
        const uint64_t* mask = &masks[class_of[key(text[i])] * words];
        uint64_t carry = 1;  // a match may start at every character
        for (size_t w = 0; w < words; ++w) {
            const uint64_t out = state[w] >> 63;
            state[w] = ((state[w] << 1) | carry) & mask[w];
            carry = out;
        }
        if (state[top_word] & top_bit) return i + 1 - n;
        if ((work += words) >= COMPARISONS_PER_CHECK) {
            work = 0;
            machine::check_deadline(e);
        }
    }
    return NOT_FOUND;
}

// The first place in text[from .. last] where the segment matches.
uint32_t find_segment(values_layer& e, const char* text, uint32_t from, uint32_t last, const char* seg, uint16_t n,
                      unsigned char single, bool exact) {
    const uint64_t cost = (uint64_t(last - from) + 1) * n;
    if (cost <= DIRECT_SEARCH_MAX) {
        for (uint32_t at = from; at <= last; ++at)
            if (segment_matches(text + at, seg, n, single, exact)) return at;
        return NOT_FOUND;
    }
    // Thousands of these fit in one tick period of the dispatch loop: the
    // time limit is looked at after each, and during the longer ones.
    const uint32_t at = std::memchr(seg, single, n) == nullptr ? find_fixed(text, from, last, seg, n, exact)
                                                               : find_with_singles(e, text, from, last, seg, n, single, exact);
    machine::check_deadline(e);
    return at;
}

}  // namespace

int match_pattern(values_layer& e, const char* text, const char* pattern, uint16_t text_length, uint16_t pattern_length) {
    if (pattern_length == 0) return text_length == 0 ? 1 : 0;
    const unsigned char many = e.current.many_wildcard;
    const unsigned char single = e.current.single_wildcard;
    const bool exact = e.current.case_sensitive != 0;

    pattern_segment segs[MAX_PATTERN_SEGMENTS];
    int count = 0;
    uint32_t pos = 0;
    while (count < MAX_PATTERN_SEGMENTS) {
        while (pos < pattern_length && uint8_t(pattern[pos]) == many) ++pos;
        if (pos == pattern_length) break;
        uint32_t start = pos;
        while (pos < pattern_length && uint8_t(pattern[pos]) != many) ++pos;
        segs[count++] = {uint16_t(start), uint16_t(pos - start), start != 0, pos != pattern_length};
    }

    uint32_t rest = 0, rest_length = text_length;  // the text still to match
    for (int i = 0; i < count; ++i) {
        const pattern_segment& s = segs[i];
        const char* seg = pattern + s.start;
        if (s.length > rest_length) return 0;
        if (!s.open_after) {
            // The last segment: it must end the text, and without a wildcard
            // before it, it must be the whole text.
            if (!s.open_before && rest_length != s.length) return 0;
            uint32_t at = rest + rest_length - s.length;
            return segment_matches(text + at, seg, s.length, single, exact) ? 1 : 0;
        }
        if (!s.open_before) {
            if (!segment_matches(text + rest, seg, s.length, single, exact)) return 0;
        } else {
            uint32_t at = find_segment(e, text, rest, rest + rest_length - s.length, seg, s.length, single, exact);
            if (at == NOT_FOUND) return 0;
            rest_length -= at - rest;
            rest = at;
        }
        rest += s.length;
        rest_length -= s.length;
    }
    return 1;
}

}  // namespace revive::values
