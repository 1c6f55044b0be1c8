// The settings record: every value that SET changes, read directly by the
// formats, comparisons, patterns, functions and the console. Initial values
// are constant data; reset() restores them.
#pragma once
#include "core/layers.h"
#include <cstdint>

namespace revive::settings {

// The four-letter marker that user_password holds while no password is set.
inline constexpr char NO_PASSWORD_MARKER[] = "NONE";

struct settings_record {
    // Characters (SET kind 1, items 1..7).
    uint16_t blank_char = ' ';
    uint16_t delimiter_char = ',';
    uint16_t plus_char = '+';
    uint16_t quote_char = '"';
    uint16_t line_end_char = ';';
    uint8_t single_wildcard = '?';
    uint8_t many_wildcard = '*';

    // Switches (SET kind 2, items 1..14): 1 on, 0 off.
    uint16_t setting_2_1 = 0;
    uint16_t bell_on = 1;
    uint16_t case_sensitive = 0;
    uint16_t setting_2_4 = 1;
    uint16_t setting_2_5 = 0;
    uint16_t escape_check_on = 1;
    uint16_t messages_on = 1;
    uint16_t setting_2_8 = 0;
    uint16_t setting_2_9 = 1;
    uint16_t setting_2_10 = 1;
    uint16_t setting_2_11 = 1;
    uint16_t null_as_zero = 0;
    uint16_t setting_2_13 = 1;
    uint16_t setting_2_14 = 0;

    // Currency (kind 3 item 2).
    char currency_symbol[5] = "$";
    uint16_t currency_symbol_length = 1;
    uint16_t currency_after = 0;
    uint16_t currency_decimals = 2;
    uint16_t thousands_separator = ',';
    uint16_t decimal_point = '.';

    // Dates and times (kind 3 items 3, 4). Orders hold up to three letters.
    char date_template[31] = "MM/DD/YY";
    char date_order[4] = "MDY";
    char time_template[21] = "HH:MM:SS";
    char time_order[4] = "HMS";
    int16_t default_year = 1980;  // set at start-up from the clock

    // Kind 3 items 5, 6.
    char user_password[9] = "NONE";
    uint16_t setting_3_6 = 0;

    // Kind 4.
    uint16_t setting_4_1 = 20;
    char null_text[6] = "-0-";
    float compare_tolerance = 0.0f;
    uint16_t compare_tolerance_zero = 1;
    uint16_t setting_4_4 = 8;
    uint16_t setting_4_5 = 79;

    // Error reporting (the error-control instruction).
    uint16_t error_messages_on = 1;
    uint16_t error_var_active = 0;
    char error_var_name[10] = "";
    uint16_t ems_available = 0;
};

// No expanded-memory manager exists here: the claim is never available.
template <class E>
inline void ems_claim(E& e) {
    e.current.ems_available = 0;
}
template <class E>
inline void ems_release(E& e) {
    e.current.ems_available = 0;
}

}  // namespace revive::settings
