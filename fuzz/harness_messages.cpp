// Harness: the message file reader and the expansion of message arguments.
// The input gives up to eight argument texts and the bytes of a message
// file; every message the file holds a record for is read and shown.
//
// Input layout:
//   byte 0      bit 0: show the messages in the fatal form; bit 1: switch the
//               bell off
//   bytes 1-2   length A of the argument area (little-endian)
//   then        A bytes of arguments, separated by line feeds (the first
//               eight are stored in slots 0 to 7), then the message file
#include <memory>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "fuzz_support.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"

namespace revive::fuzz::messages {

inline int one_input_on(engine& e, const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t options = data[0];
    size_t args = std::min(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
    const char* a = reinterpret_cast<const char*>(data + 3);
    const uint8_t* file = data + 3 + args;
    const size_t file_size = size - 3 - args;

    run::engine_init_for_tests(e);
    if (options & 2) e.current.bell_on = 0;
    const std::string path = scratch_path("APP.MSG");
    put_file(path, file, file_size);
    FUZZ_CHECK(run::open_message_file(e, path.c_str()));

    // The argument texts; a zero byte inside one ends it, as in the engine.
    int slot = 0;
    for (size_t from = 0; slot < 8 && from <= args; ++slot) {
        const char* nl = static_cast<const char*>(std::memchr(a + from, '\n', args - from));
        size_t end = nl ? size_t(nl - a) : args;
        std::string text(a + from, end - from);
        run::set_message_arg(e, slot, text.c_str());
        if (!nl) break;
        from = end + 1;
    }

    // Every message whose record the file reaches, and one it cannot have.
    const size_t records = file_size / run::MESSAGE_RECORD + 1;
    for (size_t i = 0; i + 1 < run::MESSAGE_INDEX.size() && i < records; ++i) {
        const int n = run::MESSAGE_INDEX[i];
        char out[run::MESSAGE_RECORD + 16];
        std::memset(out, 0x5A, sizeof out);
        run::read_message(e, n, out);
        // The expanded first line never exceeds 79 characters.
        FUZZ_CHECK(std::memchr(out, 0, run::MESSAGE_RECORD) != nullptr);
        for (size_t k = run::MESSAGE_RECORD; k < sizeof out; ++k) FUZZ_CHECK(out[k] == 0x5A);
        console::show_message(e, options & 1, n);
    }
    console::show_message(e, options & 1, 12345);
    run::close_message_file(e);
    // The screen stays a screen: 25 rows of at most 80 columns.
    FUZZ_CHECK(e.screen.cursor_row >= 0 && e.screen.cursor_row < console::ROWS);
    FUZZ_CHECK(e.screen.cursor_col >= 0 && e.screen.cursor_col < console::COLS);
    return 0;
}

// Every input runs on an engine of its own.
inline int one_input(const uint8_t* data, size_t size) {
    const std::unique_ptr<engine> owned = std::make_unique<engine>();
    return one_input_on(*owned, data, size);
}

}  // namespace revive::fuzz::messages

#ifdef REVIVE_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return revive::fuzz::messages::one_input(data, size);
}
#endif
