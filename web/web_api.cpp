// The page's calls into the engine besides the embedding interface itself
// (include/revive.h, exported as it is): a run with a 32-bit budget, and the
// keyboard of a page, whose keys go straight into the keyboard buffer as a
// terminal's do, and the keys the application has taken (for tests).
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keyscript.h"
#include "run/engine.h"
#include "run/revive_api.h"

using namespace revive;

namespace {

// Items typed at the page: each arrives in the buffer at once (typed
// ahead), behind whatever the key script of the start has not yet typed.
int type_ahead(revive_handle* r, std::vector<platform::key_item> items) {
    if (!r) return 0;
    for (auto& item : items) item.ahead = true;
    try {
        platform::keyboard_append(run::handle_engine(*r), items);
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

// revive_run for JavaScript, which passes no 64-bit numbers. The status is
// also stored at *status: the Asyncify build loses the return value of a
// call during which the engine switched coroutines.
EMSCRIPTEN_KEEPALIVE int web_run(revive_handle* r, uint32_t steps, int* status) {
    const int s = revive_run(r, steps);
    if (status) *status = s;
    return s;
}

// One key from the page (PC key code); 0 when it cannot be queued.
EMSCRIPTEN_KEEPALIVE int web_key(revive_handle* r, int code) {
    platform::key_item item{};
    item.word = uint16_t(code);
    return type_ahead(r, {item});
}

// A Ctrl-Break from the page.
EMSCRIPTEN_KEEPALIVE int web_break(revive_handle* r) {
    platform::key_item item{};
    item.is_break = true;
    return type_ahead(r, {item});
}

// Keys in key-script notation, every item typed ahead ({Ahead} is moot);
// 0 and nothing queued when the script does not parse.
EMSCRIPTEN_KEEPALIVE int web_keys(revive_handle* r, const char* script) {
    if (!r || !script) return 0;
    std::vector<platform::key_item> items;
    std::string error;
    try {
        if (!platform::parse_key_script(script, items, error)) return 0;
    } catch (...) {
        return 0;
    }
    return type_ahead(r, std::move(items));
}

// The key codes the application has taken from the buffer so far, oldest
// first: at most size of them into buf; returns how many there are.
EMSCRIPTEN_KEEPALIVE int web_key_log(revive_handle* r, uint16_t* buf, int size) {
    if (!r) return 0;
    const platform::key_script& script = run::handle_engine(*r).kbd.script;
    size_t keys = 0;
    for (size_t i = 0; i < script.arrived(); ++i) keys += !script.item(i).is_break;
    const size_t taken = keys - script.buffered();
    size_t n = 0;
    for (size_t i = 0; i < script.arrived() && n < taken; ++i) {
        if (script.item(i).is_break) continue;
        if (buf && n < size_t(size)) buf[n] = script.item(i).word;
        ++n;
    }
    return int(taken);
}

}  // extern "C"
