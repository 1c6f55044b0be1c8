#include "platform/screen_device.h"

#include <cerrno>
#include <cstring>

#include "platform/dump.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace revive::platform {

void device_reset(const screen_view& view) {
    device_close(false);
    if (device.transcript) std::fclose(device.transcript);
    device = device_state{};
    device.view = view;
}

bool device_open_terminal(const screen_view& view, int esc_delay_ms, std::string& error) {
    device.view = view;
    if (!terminal_open(view, esc_delay_ms, error)) return false;
    device.kind = device_kind::terminal;
    return true;
}

void device_close(bool show_last) {
    if (device.kind != device_kind::terminal) return;
    terminal_close(show_last);
    device.kind = device_kind::headless;
}

bool device_open_transcript(const std::string& path, std::string& error) {
    if (device.transcript) std::fclose(device.transcript);
    device.transcript = open_output(path, error);
    if (!device.transcript) {
        error = "cannot write the transcript " + path + ": " + error;
        return false;
    }
    return true;
}

void device_row_leaving(const uint16_t* row) {
    if (!device.transcript) return;
    char line[TEXT_ROW_MAX];
    std::fwrite(line, 1, size_t(text_row(row, line)), device.transcript);
}

bool device_finish_transcript(std::string& error) {
    if (!device.transcript) return true;
    if (device.view.cells) {
        const std::string text = dump_text(device.view.cells);
        std::fwrite(text.data(), 1, text.size(), device.transcript);
    }
    const bool ok = close_output(device.transcript, error);
    device.transcript = nullptr;
    return ok;
}

void device_bell() {
    ++device.bells;
    if (device.kind == device_kind::terminal) terminal_bell();
}

void device_show() {
    if (device.kind == device_kind::terminal) terminal_show();
}

void device_upkeep() {
    if (device.kind == device_kind::terminal) terminal_tick_slow();
}

bool device_is_monochrome() { return device.kind == device_kind::terminal && terminal_is_monochrome(); }

}  // namespace revive::platform
