// The error-control instruction (opcode 0x8E): error messages on or off, and
// the error variable through which the application reads last_error. Also
// the expanded-memory claim, which this platform never grants.
#include <cstring>

#include "formats/formats.h"
#include "core/registers.h"
#include "core/errors.h"
#include "settings/set.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "core/value.h"
#include "values/var_table.h"
#include "settings/layer.h"

namespace revive::settings {

namespace {

constexpr uint16_t ERR_ERROR_VAR_TYPE = 85;
constexpr int NAME_LIMIT = 8;

// Gives the name an ordinary INTEGER variable holding last_error, so that a
// retired error variable keeps the last value it showed.
void keep_as_ordinary(settings_layer& e, const char* name) {
    uint8_t data[8] = {};
    const int32_t last = e.errors.last_error;
    std::memcpy(data, &last, 4);
    values::set_var(e, 0, name, data, 4, values::INTEGER);
}

void name_error_variable(settings_layer& e) {
    char name[formats::FORMAT_BUF_MIN];
    formats::value_to_text_limited(e, NAME_LIMIT, name, machine::operand_view{e}.top(0));
    name[NAME_LIMIT] = 0;
    settings_record& s = e.current;
    if (values::name_equal(name, "#RCCODE")) return;
    if (s.error_var_active && values::name_equal(name, s.error_var_name)) return;

    const uint16_t was_active = s.error_var_active;
    s.error_var_active = 0;  // the lookup must see only ordinary variables
    if (values::vref existing = values::get_var(e, name)) {
        if (values::type_of(e, existing) != values::INTEGER) {
            run::set_error_code(e, ERR_ERROR_VAR_TYPE);
            s.error_var_active = was_active;
            return;
        }
        values::delete_var(e, name);
    }
    if (was_active) keep_as_ordinary(e, s.error_var_name);
    s.error_var_active = 1;
    std::memcpy(s.error_var_name, name, NAME_LIMIT + 1);
}

void stop_error_variable(settings_layer& e) {
    settings_record& s = e.current;
    if (!s.error_var_active) return;
    s.error_var_active = 0;
    keep_as_ordinary(e, s.error_var_name);
}

}  // namespace

void error_control_instruction(settings_layer& e, uint8_t selector) {
    switch (selector) {
        case 0: e.current.error_messages_on = 1; break;
        case 1: e.current.error_messages_on = 0; break;
        case 2:
            name_error_variable(e);
            values::temp_reset(e);
            break;
        case 3: stop_error_variable(e); break;
        default: break;
    }
}

}  // namespace revive::settings
