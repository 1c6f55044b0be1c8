// Harness: every text-to-value routine on arbitrary text, under one of four
// settings variants, with the properties that hold between them:
//   - a number, currency amount, date or time shown as text reads back as
//     itself (doubles within the rounding of their 15 or 16 digits);
//   - a text that reads cleanly as a number reads back the same after being
//     shown;
//   - the wildcard matcher agrees with a plain dynamic-programming matcher,
//     and a date or time text matches the value it reads as.
//
// Input layout:
//   byte 0     settings variant (low 2 bits, see apply_settings)
//   bytes 1-8  a datum for the round trips (as INTEGER, DOUBLE, CURRENCY,
//              DATE and TIME)
//   the rest   the text; when it holds a line feed, the part after the first
//              one is also used as a pattern for the text before it
#include <memory>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "expr/expr.h"
#include "formats/dates.h"
#include "formats/formats.h"
#include "fuzz_support.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/settings.h"
#include "values/temp_area.h"

namespace revive::fuzz::text {

using machine::get16;
using machine::get32;

// Variants: 0 the defaults; 1 decimal comma, "." thousands, a two-letter
// symbol after the amount, three decimals and a DD.MM.YYYY date; 2 the
// MM/DD/YYYY date, a 12-hour time without seconds, no decimals; 3 case-
// sensitive matching with "%" and "_" as wildcards and null text "NIL".
inline void apply_settings(engine& e, int variant) {
    auto& s = e.current;
    auto date = [&](const char* t) {
        std::strcpy(s.date_template, t);
        formats::derive_date_order(e, t, int(std::strlen(t)));
    };
    auto time = [&](const char* t) {
        std::strcpy(s.time_template, t);
        formats::derive_time_order(e, t, int(std::strlen(t)));
    };
    switch (variant & 3) {
        case 1:
            s.decimal_point = ',';
            s.thousands_separator = '.';
            std::strcpy(s.currency_symbol, "DM");
            s.currency_symbol_length = 2;
            s.currency_after = 1;
            s.currency_decimals = 3;
            date("DD.MM.YYYY");
            break;
        case 2:
            s.currency_decimals = 0;
            date("MM/DD/YYYY");
            time("HH.MM AP");
            break;
        case 3:
            s.case_sensitive = 1;
            s.many_wildcard = '%';
            s.single_wildcard = '_';
            std::strcpy(s.null_text, "NIL");
            break;
        default:
            break;
    }
}

// The date templates of variants 1 and 2 show every field with a four-digit
// year, so their dates of AD years read back.
inline bool dates_round_trip(int variant) { return (variant & 3) == 1 || (variant & 3) == 2; }

// Glob matching by dynamic programming: the meaning the segment matcher must
// agree with (up to 64 segments).
inline bool reference_match(engine& e, const char* t, size_t tn, const char* p, size_t pn) {
    const auto& s = e.current;
    const unsigned char many = s.many_wildcard, single = s.single_wildcard;
    auto fold = [&](unsigned char c) -> unsigned char {
        return (!s.case_sensitive && c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c;
    };
    std::vector<char> row(tn + 1, 0), next(tn + 1, 0);
    row[0] = 1;  // the empty pattern matches the empty text
    for (size_t i = 0; i < pn; ++i) {
        unsigned char pc = uint8_t(p[i]);
        std::fill(next.begin(), next.end(), 0);
        if (pc == many) {
            char any = 0;
            for (size_t j = 0; j <= tn; ++j) next[j] = any = char(any | row[j]);
        } else {
            for (size_t j = 1; j <= tn; ++j)
                next[j] = row[j - 1] && (pc == single || fold(pc) == fold(uint8_t(t[j - 1])));
        }
        row.swap(next);
    }
    return row[tn] != 0;
}

inline int segment_count(engine& e, const char* p, size_t pn) {
    const unsigned char many = e.current.many_wildcard;
    int count = 0;
    for (size_t i = 0; i < pn; ++i)
        if (uint8_t(p[i]) != many && (i == 0 || uint8_t(p[i - 1]) == many)) ++count;
    return count;
}

inline void check_pattern(engine& e, const char* t, size_t tn, const char* p, size_t pn) {
    if (tn > 2000 || pn > 2000) return;  // the reference is quadratic
    int got = values::match_pattern(e, t, p, uint16_t(tn), uint16_t(pn));
    FUZZ_CHECK(got == 0 || got == 1);
    if (segment_count(e, p, pn) <= values::MAX_PATTERN_SEGMENTS) FUZZ_CHECK(got == int(reference_match(e, t, tn, p, pn)));
    // A many-character wildcard added at either end never loses a match.
    if (got) {
        std::vector<char> wider(pn + 2);
        wider[0] = char(e.current.many_wildcard);
        std::memcpy(wider.data() + 1, p, pn);
        wider[pn + 1] = char(e.current.many_wildcard);
        FUZZ_CHECK(values::match_pattern(e, t, wider.data(), uint16_t(tn), uint16_t(pn + 2)) == 1);
        FUZZ_CHECK(values::match_pattern(e, t, wider.data() + 1, uint16_t(tn), uint16_t(pn + 1)) == 1);
    }
}

// Round trips of a datum through its text.
inline void check_round_trips(engine& e, const uint8_t* datum, int variant) {
    uint8_t buf[formats::FORMAT_BUF_MIN + 8], back[8];

    int32_t i = int32_t(get32(datum));
    if (i > -1000000000 && i < 1000000000) {  // the INTEGER range of the reader
        int16_t n = formats::integer_to_text(e, datum, buf, -12);
        FUZZ_CHECK(formats::text_to_integer(e, buf, back, n) == 4);
        FUZZ_CHECK(int32_t(get32(back)) == i);
    }

    double d;
    std::memcpy(&d, datum, 8);
    if (std::isfinite(d) && std::fabs(d) < 1e307 && get32(datum) != values::NULL_MARK) {
        int16_t n = formats::double_to_text(e, datum, buf, 22);
        FUZZ_CHECK(n == 22);
        FUZZ_CHECK(formats::text_to_double(e, buf, back, n) == 8);
        double r;
        std::memcpy(&r, back, 8);
        FUZZ_CHECK(std::fabs(r - d) <= std::fmax(1e-13 * std::fabs(d), 1e-14));
    }

    // A canonical amount: base-10000 groups of one sign.
    bool canonical = true, neg = false, pos = false;
    for (int k = 0; k < 4; ++k) {
        int16_t g = int16_t(get16(datum + 2 * k));
        canonical = canonical && g >= -9999 && g <= 9999;
        neg = neg || g < 0;
        pos = pos || g > 0;
    }
    if (canonical && !(neg && pos)) {
        int16_t n = formats::currency_to_text(e, datum, buf, -40);
        FUZZ_CHECK(formats::text_to_currency(e, buf, back, n) == 8);
        FUZZ_CHECK(std::memcmp(back, datum, 8) == 0);
    }

    int32_t day = int32_t(get32(datum));
    if (dates_round_trip(variant) && day >= formats::DAY_OFFSET + 1 && day <= formats::MAX_DAY) {
        int16_t n = formats::date_to_text(e, datum, buf, 0);
        // "/" separators make the reading clean; "." ones leave it accepted.
        FUZZ_CHECK(formats::text_to_date(e, buf, back, n) == ((variant & 3) == 2 ? 4 : -1));
        FUZZ_CHECK(int32_t(get32(back)) == day);
    }

    int32_t seconds = int32_t(get32(datum + 4) % 86400);
    uint8_t t4[4];
    std::memcpy(t4, &seconds, 4);
    {
        int16_t n = formats::time_to_text(e, t4, buf, 0);
        FUZZ_CHECK(formats::text_to_time(e, buf, back, n) == 4);
        int32_t want = (variant & 3) == 2 ? seconds - seconds % 60 : seconds;  // no seconds shown
        FUZZ_CHECK(int32_t(get32(back)) == want);
    }
}

// The readers on the text, each on an exact copy so that a read past the
// count is caught; clean readings shown and read again give the same value.
inline void check_readers(engine& e, const uint8_t* s, size_t n) {
    const int16_t count = int16_t(uint16_t(n));
    std::vector<uint8_t> copy(s, s + n);
    uint8_t datum[8], again[8], buf[formats::FORMAT_BUF_MIN + 8];

    if (formats::text_to_integer(e, copy.data(), datum, count) == 4) {
        int16_t k = formats::integer_to_text(e, datum, buf, -12);
        FUZZ_CHECK(formats::text_to_integer(e, buf, again, k) == 4);
        FUZZ_CHECK(std::memcmp(datum, again, 4) == 0);
    }
    formats::text_to_real(e, copy.data(), datum, count);
    if (formats::text_to_double(e, copy.data(), datum, count) == 8) {
        double d, r;
        std::memcpy(&d, datum, 8);
        FUZZ_CHECK(std::isfinite(d));
        if (std::fabs(d) < 1e307) {
            int16_t k = formats::double_to_text(e, datum, buf, 22);
            FUZZ_CHECK(formats::text_to_double(e, buf, again, k) == 8);
            std::memcpy(&r, again, 8);
            FUZZ_CHECK(std::fabs(r - d) <= std::fmax(1e-13 * std::fabs(d), 1e-14));
        }
    }
    if (formats::text_to_currency(e, copy.data(), datum, count) == 8) {
        int16_t k = formats::currency_to_text(e, datum, buf, -40);
        FUZZ_CHECK(formats::text_to_currency(e, buf, again, k) == 8);
        FUZZ_CHECK(std::memcmp(datum, again, 8) == 0);
    }
    formats::text_to_date(e, copy.data(), datum, count);
    formats::text_to_time(e, copy.data(), datum, count);
    if (n <= 0xFFFF) formats::guess_value_type(e, reinterpret_cast<const char*>(copy.data()), uint16_t(n), datum);
}

// A date or time text without wildcard characters that reads cleanly
// matches the value it names.
inline void check_date_time_patterns(engine& e, const char* s, size_t n) {
    if (n > 1000) return;
    const bool plain = !std::memchr(s, e.current.many_wildcard, n) &&
                       !std::memchr(s, e.current.single_wildcard, n);
    uint8_t datum[4];
    const auto* u = reinterpret_cast<const uint8_t*>(s);
    values::vref text = values::make_text(e, s, uint16_t(n));
    if (plain && formats::text_to_date(e, u, datum, int16_t(n)) == 4) {
        values::vref v = values::make_fixed4(e, values::DATE, datum);
        FUZZ_CHECK(formats::match_date_time_pattern(e, text, v) == 1);
    }
    if (plain && formats::text_to_time(e, u, datum, int16_t(n)) == 4) {
        values::vref v = values::make_fixed4(e, values::TIME, datum);
        FUZZ_CHECK(formats::match_date_time_pattern(e, text, v) == 1);
    }
    // Any text against fixed values must answer 0 or 1.
    int32_t day = 2191090, noon = 43200;
    int a = formats::match_date_time_pattern(e, text, values::make_fixed4(e, values::DATE, &day));
    int b = formats::match_date_time_pattern(e, text, values::make_fixed4(e, values::TIME, &noon));
    FUZZ_CHECK((a == 0 || a == 1) && (b == 0 || b == 1));
    values::temp_reset(e);
}

inline int one_input_on(engine& e, const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const int variant = data[0] & 3;
    run::engine_init_for_tests(e);
    e.current.default_year = 1991;
    apply_settings(e, variant);

    check_round_trips(e, data + 1, variant);

    const char* s = reinterpret_cast<const char*>(data + 9);
    size_t n = size - 9;
    check_readers(e, data + 9, n);

    const char* nl = static_cast<const char*>(std::memchr(s, '\n', n));
    if (nl) {
        size_t tn = size_t(nl - s);
        check_pattern(e, s, tn, nl + 1, n - tn - 1);
        check_readers(e, data + 9, tn);
        try {
            check_date_time_patterns(e, s, tn);
        } catch (const run::program_end&) {
            FUZZ_CHECK(!"the temporary area holds a text of 1000 characters");
        }
    } else {
        check_pattern(e, s, n, s, n);
        try {
            check_date_time_patterns(e, s, n);
        } catch (const run::program_end&) {
            FUZZ_CHECK(!"the temporary area holds a text of 1000 characters");
        }
    }
    return 0;
}

// Every input runs on an engine of its own.
inline int one_input(const uint8_t* data, size_t size) {
    const std::unique_ptr<engine> owned = std::make_unique<engine>();
    return one_input_on(*owned, data, size);
}

}  // namespace revive::fuzz::text

#ifdef REVIVE_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return revive::fuzz::text::one_input(data, size);
}
#endif
