#include "core/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "platform/faults.h"
#include "platform/files.h"
#include "core/settings.h"
#include "core/layer.h"

namespace revive::run {

bool read_record(core_layer& e, int record, uint8_t* out) {
    std::memset(out, 0, MESSAGE_RECORD);
    if (e.msg.in_memory) {
        const size_t at = size_t(MESSAGE_RECORD) * size_t(record + 1);
        if (record < -1 || at >= e.msg.memory.size()) return false;
        std::memcpy(out, e.msg.memory.data() + at, std::min<size_t>(MESSAGE_RECORD, e.msg.memory.size() - at));
        return true;
    }
    if (e.msg.message_fd < 0) return false;
    if (platform::fault_here(platform::fault_kind::read)) return false;
    ssize_t got = pread(e.msg.message_fd, out, MESSAGE_RECORD, off_t(MESSAGE_RECORD) * (record + 1));
    return got > 0;
}

bool open_message_file(core_layer& e, const char* path) {
    close_message_file(e);
    // A new run starts with empty arguments (runs may share one process).
    e.msg.arg_fill = 0;
    for (auto& a : e.msg.args) a = message_state::arg_slot{};
    e.msg.continuation_record = -1;
    // Only a regular file can hold messages; anything else counts as a
    // message file that cannot be opened.
    std::string reason;
    e.msg.message_fd = platform::open_input(path, platform::input_kind::regular_only, reason);
    return e.msg.message_fd >= 0;
}

void open_message_memory(core_layer& e, const std::vector<uint8_t>& bytes) {
    open_message_file(e, "");
    e.msg.in_memory = true;
    e.msg.memory = bytes;
}

void close_message_file(core_layer& e) {
    e.msg.in_memory = false;
    e.msg.memory.clear();
    if (e.msg.message_fd >= 0) close(e.msg.message_fd);
    e.msg.message_fd = -1;
}

void set_message_arg(core_layer& e, int slot, const char* text) {
    if (slot < 0 || slot > 7) return;
    if (slot == 0) e.msg.arg_fill = 0;
    if (e.msg.arg_fill >= 79) {
        e.msg.args[slot] = {"", 0};
        ++e.msg.arg_fill;
        return;
    }
    char* dst = e.msg.arg_buffer + e.msg.arg_fill;
    int room = 79 - e.msg.arg_fill, n = 0;
    while (n < room && text[n]) dst[n] = text[n], ++n;
    dst[n] = '\0';
    e.msg.args[slot] = {dst, n};
    e.msg.arg_fill += n + 1;
}

bool read_message(core_layer& e, int n, char* out) {
    out[0] = '\0';
    e.msg.continuation_record = -1;
    if (e.msg.message_fd < 0 && !e.msg.in_memory) return false;
    int i = message_record(n);
    if (i < 0) return false;
    uint8_t rec[MESSAGE_RECORD];
    if (!read_record(e, i, rec)) return false;
    int len = 0;
    for (int p = 0; p < MESSAGE_RECORD && rec[p] != 0 && len < 79; ++p) {
        if (rec[p] == '$') {
            uint8_t d = p + 1 < MESSAGE_RECORD ? rec[p + 1] : 0;
            if (d < '1' || d > '8') break;
            const message_state::arg_slot& a = e.msg.args[d - '1'];
            if (len + a.length >= 80) break;
            std::memcpy(out + len, a.text, a.length);
            len += a.length;
            ++p;
            continue;
        }
        out[len++] = char(rec[p]);
    }
    out[len] = '\0';
    if (len > 0 && out[len - 1] == '\\') out[--len] = '\0';
    if (rec[79] == '\\') {
        e.msg.continuation_record = i + 1;
        return true;
    }
    return false;
}

}  // namespace revive::run
