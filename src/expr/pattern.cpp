// Wildcard matching of texts: the pattern is cut at its many-character
// wildcards into segments, which are then found in order in the text. Since
// segments are separated only by many-character wildcards, taking the
// leftmost place for each one never loses a match, so nothing backtracks.
#include "expr/expr.h"
#include "settings/settings.h"

namespace revive::expr {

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

}  // namespace

int match_pattern(const char* text, const char* pattern, uint16_t text_length, uint16_t pattern_length) {
    if (pattern_length == 0) return text_length == 0 ? 1 : 0;
    const unsigned char many = settings::current.many_wildcard;
    const unsigned char single = settings::current.single_wildcard;
    const bool exact = settings::current.case_sensitive != 0;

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
            uint32_t last = rest + rest_length - s.length;
            uint32_t at = rest;
            while (at <= last && !segment_matches(text + at, seg, s.length, single, exact)) ++at;
            if (at > last) return 0;
            rest_length -= at - rest;
            rest = at;
        }
        rest += s.length;
        rest_length -= s.length;
    }
    return 1;
}

}  // namespace revive::expr
