/*
 * Looks up numbered messages in a file of fixed 80-byte records, fills in up to eight arguments
 * and writes the result to the console. The open file, the argument texts and the pending
 * continuation record are shared by all calls, so arguments must be set before the message is
 * read. With no file open, a message is shown by its number alone.
 */
#include "run/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace revive::run {

namespace {

int message_fd = -1;
char arg_buffer[80];
int arg_fill = 0;
struct arg_slot {
    const char* text = "";
    int length = 0;
};
arg_slot args[8];

// Reads the 80-byte record at `record` (0 = the first message record) into
// out; false when nothing could be read.
bool read_record(int record, uint8_t* out) {
    // Clearing first means that a short read at the end of the file leaves zeros, which end the
    // text.
    std::memset(out, 0, MESSAGE_RECORD);
    if (message_fd < 0) return false;
    if (platform::fault_here(platform::fault_kind::read)) return false;
    // The file's first 80 bytes are skipped: record 0 starts at byte 80, record 1 at 160.
    ssize_t got = pread(message_fd, out, MESSAGE_RECORD, off_t(MESSAGE_RECORD) * (record + 1));
    return got > 0;
}

int continuation_record = -1;

}  // namespace

bool open_message_file(const char* path) {
    close_message_file();
    // A new run starts with empty arguments (runs may share one process).
    arg_fill = 0;
    for (auto& a : args) a = arg_slot{};
    continuation_record = -1;
    // Only a regular file can hold messages; anything else counts as a
    // message file that cannot be opened.
    std::string reason;
    message_fd = platform::open_input(path, platform::input_kind::regular_only, reason);
    return message_fd >= 0;
}

void close_message_file() {
    if (message_fd >= 0) close(message_fd);
    message_fd = -1;
}

void set_message_arg(int slot, const char* text) {
    if (slot < 0 || slot > 7) return;
    // Slot 0 restarts the shared buffer, so it must be set before the others; later slots append.
    // A 50-character text in slot 0 takes 51 bytes and leaves 28 characters for the next.
    if (slot == 0) arg_fill = 0;
    if (arg_fill >= 79) {
        args[slot] = {"", 0};
        ++arg_fill;
        return;
    }
    char* dst = arg_buffer + arg_fill;
    int room = 79 - arg_fill, n = 0;
    while (n < room && text[n]) dst[n] = text[n], ++n;
    dst[n] = '\0';
    args[slot] = {dst, n};
    arg_fill += n + 1;
}

// The result says whether a second record follows, not whether a message was found; out needs 80
// bytes.
bool read_message(int n, char* out) {
    out[0] = '\0';
    continuation_record = -1;
    if (message_fd < 0) return false;
    int i = message_record(n);
    if (i < 0) return false;
    uint8_t rec[MESSAGE_RECORD];
    if (!read_record(i, rec)) return false;
    int len = 0;
    for (int p = 0; p < MESSAGE_RECORD && rec[p] != 0 && len < 79; ++p) {
        if (rec[p] == '$') {
            uint8_t d = p + 1 < MESSAGE_RECORD ? rec[p + 1] : 0;
            if (d < '1' || d > '8') break;
            const arg_slot& a = args[d - '1'];
            if (len + a.length >= 80) break;
            std::memcpy(out + len, a.text, a.length);
            len += a.length;
            ++p;
            continue;
        }
        out[len++] = char(rec[p]);
    }
    out[len] = '\0';
    // After a short argument the copy can reach the mark in byte 79, so it is taken off.
    if (len > 0 && out[len - 1] == '\\') out[--len] = '\0';
    if (rec[79] == '\\') {
        continuation_record = i + 1;
        return true;
    }
    return false;
}

void show_message(bool fatal, int n) {
    if (settings::current.bell_on) console::bell();
    if (message_fd < 0) {
        char text[48];
        std::snprintf(text, sizeof text, "%s(%d)", fatal ? "FATAL ERROR : " : "Error : ", n);
        console::write_text(text);
    } else {
        char text[MESSAGE_RECORD + 1];
        bool more = read_message(n, text);
        console::message_text(text);
        if (more) {
            console::message_new_line();
            uint8_t rec[MESSAGE_RECORD + 1];
            // The second record is shown as stored, without filling in arguments.
            read_record(continuation_record, rec);
            rec[MESSAGE_RECORD] = 0;
            console::message_text(reinterpret_cast<const char*>(rec));
        }
    }
    console::new_line();
}

}  // namespace revive::run
