// Messages on the screen: the text of a message of the message file with its
// arguments, or its number when there is no message file.
#include <cstdio>

#include "console/console.h"
#include "console/layer.h"
#include "core/messages.h"
#include "core/settings.h"

namespace revive::console {

namespace {

void show_message_upcall(core_layer& e, bool fatal, int n) { show_message(static_cast<console_layer&>(e), fatal, n); }

}  // namespace

void show_message(console_layer& e, bool fatal, int n) {
    if (e.current.bell_on) bell(e);
    if (e.msg.message_fd < 0 && !e.msg.in_memory) {
        char text[48];
        std::snprintf(text, sizeof text, "%s(%d)", fatal ? "FATAL ERROR : " : "Error : ", n);
        write_text(e, text);
    } else {
        char text[run::MESSAGE_RECORD + 1];
        bool more = run::read_message(e, n, text);
        message_text(e, text);
        if (more) {
            message_new_line(e);
            uint8_t rec[run::MESSAGE_RECORD + 1];
            run::read_record(e, e.msg.continuation_record, rec);
            rec[run::MESSAGE_RECORD] = 0;
            message_text(e, reinterpret_cast<const char*>(rec));
        }
    }
    new_line(e);
}

void install_upcalls(console_layer& e) { e.up.show_message = show_message_upcall; }

}  // namespace revive::console
