// Text forms of constant values shared by the assembler and the
// disassembler: dates, times, currency amounts and quoted byte strings.
#pragma once
#include <cstdint>
#include <string>

namespace revive::tools {

// DATE day number of a proleptic Gregorian date (1 January 2000 = 2,191,090).
int32_t day_number(int year, int month, int day);
// The date of a day number; false outside years 1..9999.
bool date_of_day_number(int32_t dn, int& year, int& month, int& day);
// "YYYY-MM-DD" (years 1..9999) to a day number.
bool parse_date_text(const std::string& text, int32_t& dn);
// "HH:MM:SS" (or "HH:MM") to seconds since midnight.
bool parse_time_text(const std::string& text, int32_t& seconds);

// CURRENCY: the amount times 10^decimals held in four base-10000 groups,
// least significant first, every non-zero group with the amount's sign.
inline constexpr int64_t CURRENCY_LIMIT = 10000000000000000;  // 10^16
// A decimal amount ("-12.5", "3") scaled by 10^decimals; false when it is
// not a plain decimal number, has more fraction digits than `decimals`, or
// does not fit 16 digits.
bool parse_currency_amount(const std::string& text, int decimals, int64_t& scaled);
void currency_groups(int64_t scaled, int16_t g[4]);
// False when the groups are not a valid encoding.
bool currency_from_groups(const int16_t g[4], int64_t& scaled);
std::string format_scaled(int64_t scaled, int decimals);

// A double-quoted string with \" \\ and \xHH escapes for non-printing bytes.
std::string quote_bytes(const uint8_t* p, size_t n);

// printf into a string (at most 511 characters).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace revive::tools
