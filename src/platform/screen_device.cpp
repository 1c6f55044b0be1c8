/*
 * Forwards screen work to the terminal functions when the device's kind is terminal; headless,
 * showing and upkeep do nothing. The state lives in the host's device member. The transcript is
 * independent of the kind: rows are appended as they leave, and finishing adds the screen still
 * displayed, so together they hold the whole output in order.
 */
#include "platform/screen_device.h"

#include <cerrno>
#include <cstring>

#include "platform/dump.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "platform/host.h"

namespace revive::platform {

void device_reset(host& e, const screen_view& view) {
    // Must precede the overwrite of the state below, which would forget that a terminal is open.
    device_close(e, false);
    if (e.device.transcript) std::fclose(e.device.transcript);
    e.device = device_state{};
    e.device.view = view;
}

bool device_open_terminal(host& e, const screen_view& view, int esc_delay_ms, std::string& error) {
    e.device.view = view;
    if (!terminal_open(e, view, esc_delay_ms, error)) return false;
    // Set only after success, so a failed open leaves the kind as it was.
    e.device.kind = device_kind::terminal;
    return true;
}

void device_close(host& e, bool show_last) {
    if (e.device.kind != device_kind::terminal) return;
    terminal_close(show_last);
    e.device.kind = device_kind::headless;
}

bool device_open_transcript(host& e, const std::string& path, std::string& error) {
    if (e.device.transcript) std::fclose(e.device.transcript);
    e.device.transcript = open_output(path, error);
    if (!e.device.transcript) {
        error = "cannot write the transcript " + path + ": " + error;
        return false;
    }
    return true;
}

void device_row_leaving(host& e, const uint16_t* row) {
    if (!e.device.transcript) return;
    char line[TEXT_ROW_MAX];
    // The text is written by length; no terminator is relied on.
    std::fwrite(line, 1, size_t(text_row(row, line)), e.device.transcript);
}

bool device_finish_transcript(host& e, std::string& error) {
    if (!e.device.transcript) return true;
    if (e.device.view.cells) {
        const std::string text = dump_text(e.device.view.cells);
        std::fwrite(text.data(), 1, text.size(), e.device.transcript);
    }
    const bool ok = close_output(e.device.transcript, error);
    // Cleared even when closing failed, so a later reset or finish does not use the old stream.
    e.device.transcript = nullptr;
    return ok;
}

void device_bell(host& e) {
    ++e.device.bells;
    if (e.device.kind == device_kind::terminal) terminal_bell();
}

void device_show(host& e) {
    if (e.device.kind == device_kind::terminal) terminal_show();
}

void device_upkeep(host& e) {
    if (e.device.kind == device_kind::terminal) terminal_tick_slow(e);
}

bool device_is_monochrome(host& e) { return e.device.kind == device_kind::terminal && terminal_is_monochrome(); }

}  // namespace revive::platform
