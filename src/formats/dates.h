// Calendar constants and start-up hooks of the date and time formats; the
// conversion routines themselves are declared in formats/formats.h.
#pragma once
#include "core/layers.h"
#include <cstdint>

namespace revive::formats {

// Day number of 1 January AD 1 minus one: day numbers count from
// 1 January 3999 BC, which is day 1.
inline constexpr int32_t DAY_OFFSET = 1460970;
// Day number of 31 December 9999 AD, the last day a date text can name.
inline constexpr int32_t MAX_DAY = 5113029;

// Names by month 1..12 (entry 0 empty) and by weekday 0..6 (0 = Sunday).
extern const char* const MONTH_NAMES[13];
extern const char* const DAY_NAMES[7];

// Month lengths, row 0 common years, row 1 leap years; entry 0 is 0.
extern const uint8_t MONTH_LENGTH[2][13];

// Sets settings::current.default_year to the clock's current year.
void init_default_year(formats_layer& e);

}  // namespace revive::formats
