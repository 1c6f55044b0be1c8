// The embedding interface (include/revive.h) on the engine object. The
// application runs on a coroutine of its own: a key read with the queue dry
// and a used-up step budget switch back to the host, and the next
// revive_run switches into the run where it stopped. Every end of the run
// (program end, fatal error, limit) is caught on the coroutine and becomes
// the handle's end state; no exception leaves this file.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "run/options.h"
#include "console/console.h"
#include "platform/clock.h"
#include "platform/coroutine.h"
#include "platform/keyboard.h"
#include "platform/keyscript.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/program_file.h"
#include "run/api_host.h"
#include "run/revive_api.h"
#include "run/startup.h"

using namespace revive;
using run::parse_number;
using run::MEMORY_OPTION_MAX;
using run::MAX_STEPS_OPTION_MAX;
using run::TIMEOUT_OPTION_MAX;

struct revive_handle {
    std::unique_ptr<engine> e;
    enum class phase { empty, loaded, running, ended } at = phase::empty;
    std::string error;
    // Options (revive_option) and what revive_load found.
    uint64_t max_steps = 0, timeout = 0;
    bool time_started = false;  // start_time_limit: deadline_ns holds the end
    int64_t deadline_ns = 0;
    run::program_file pf;
    run::startup_options start;
    std::vector<uint8_t> code, messages;
    // The end.
    int exit_code = 0, fatal = 0, status = REVIVE_ENDED;
    const char* complaint = nullptr;
};

namespace {

// Instructions executed so far (the one in progress counted).
uint64_t executed_steps(const engine& e) { return e.m.steps + e.m.tick_len - e.m.countdown; }

// A run paused at a key read goes on in the dispatch loop's countdown
// period of the call that paused it, which that call's budget bounded: the
// period is cut to end at this call's budget, the count kept. (A run paused
// at its budget starts a new period itself, from the new budget.) The loop
// reads the countdown again after every call that can read a key.
void new_period(engine& e) {
    const uint64_t done = executed_steps(e);
    uint64_t left = e.m.countdown;
    if (e.slice.budget_end && e.slice.budget_end + 1 - done < left) left = e.slice.budget_end + 1 - done;
    e.m.steps = done;
    e.m.countdown = e.m.tick_len = uint32_t(left);
}

// The application's stack: the interpreter nests a few frames per module
// call and sub-run (at most 24 levels); reserved, taken as it grows.
constexpr size_t RUN_STACK = size_t(8) << 20;

int fail(revive_handle* r, const std::string& why) {
    if (r) r->error = why;
    return REVIVE_ERROR;
}

// The coroutine's body: the start-up and the main module; whatever ends
// them ends here.
void run_application(void* arg) {
    revive_handle* r = static_cast<revive_handle*>(arg);
    engine& e = *r->e;
    const char* message = nullptr;
    try {
        try {
            run::start_up(e, r->pf, r->start);
            run::run_main_module(e);
        } catch (const run::program_end& end) {
            r->exit_code = end.exit_code;
            r->fatal = end.fatal_error;
            message = end.message;
        } catch (const run::run_abort&) {
            r->exit_code = 1;  // cannot happen: aborts never leave their sub-run
        }
    } catch (...) {
        r->exit_code = 1;  // out of memory on the way
    }
    r->status = REVIVE_ENDED;
    r->complaint = message;
    // The limits end the run with a complaint of the engine's own.
    if (message && r->exit_code == 4) r->status = REVIVE_STEP_LIMIT;
    if (message && r->exit_code == 5) r->status = REVIVE_TIME_LIMIT;
    try {
        console::close_console(e);
        run::close_message_file(e);
    } catch (...) {
    }
}

int64_t time_limit_end(revive_handle* r) {
    if (!r->time_started) {
        r->deadline_ns = r->timeout ? platform::monotonic_ns() + int64_t(r->timeout) * 1'000'000'000 : 0;
        r->time_started = true;
    }
    return r->deadline_ns;
}

int run_slice(revive_handle* r, uint64_t steps) {
    engine& e = *r->e;
    if (r->at == revive_handle::phase::loaded) {
        // A run that cannot pause (no budget, no keys awaited from the host)
        // needs no stack of its own: it runs here, to its end.
        const bool direct = steps == 0 && !e.slice.fed_by_host;
        if (!direct) {
            e.slice.co = platform::coroutine_create(run_application, r, RUN_STACK);
            if (!e.slice.co) return fail(r, "out of memory");
        }
        e.m.max_steps = r->max_steps;
        e.m.deadline_ns = time_limit_end(r);
        r->at = revive_handle::phase::running;
        if (direct) {
            run_application(r);
            r->at = revive_handle::phase::ended;
            return r->status;
        }
    }
    e.slice.budget_end = steps ? executed_steps(e) + steps : 0;
    if (e.slice.paused == platform::pause_reason::waiting) new_period(e);
    e.slice.paused = platform::pause_reason::none;
    if (platform::coroutine_resume(e.slice.co)) {
        r->at = revive_handle::phase::ended;
        platform::coroutine_destroy(e.slice.co);
        e.slice.co = nullptr;
        return r->status;
    }
    return e.slice.paused == platform::pause_reason::budget ? REVIVE_BUDGET : REVIVE_WAITING;
}

}  // namespace

engine& revive::run::handle_engine(revive_handle& r) { return *r.e; }

namespace revive::run {

void no_more_keys(revive_handle* r) { r->e->slice.fed_by_host = false; }

int64_t start_time_limit(revive_handle* r) { return time_limit_end(r); }

const char* end_complaint(const revive_handle* r) {
    return r->at == revive_handle::phase::ended ? r->complaint : nullptr;
}

}  // namespace revive::run

extern "C" {

revive_handle* revive_open(void) {
    try {
        auto r = std::make_unique<revive_handle>();
        r->e = std::make_unique<engine>();
        r->e->slice.fed_by_host = true;
        return r.release();
    } catch (...) {
        return nullptr;
    }
}

void revive_close(revive_handle* r) {
    if (!r) return;
    try {
        if (r->e && r->e->slice.co) {
            // A paused run is ended on its own stack, so that what lives there
            // is destroyed.
            r->e->slice.cancel = true;
            platform::coroutine_resume(r->e->slice.co);
            platform::coroutine_destroy(r->e->slice.co);
            r->e->slice.co = nullptr;
        }
    } catch (...) {
    }
    delete r;
}

const char* revive_version(void) { return REVIVE_VERSION; }

const char* revive_errmsg(const revive_handle* r) { return r ? r->error.c_str() : "no engine"; }

int revive_option(revive_handle* r, const char* name, const char* value) {
    if (!r || !name) return fail(r, "no option named");
    if (r->at != revive_handle::phase::empty) return fail(r, "options come before revive_load");
    try {
        const std::string n = name;
        uint64_t v = 0;
        if (n == "clock") {
            if (!value || !platform::set_frozen_clock(*r->e, value))
                return fail(r, "clock needs a moment YYYY-MM-DDTHH:MM:SS");
        } else if (n == "memory") {
            if (!parse_number(value, MEMORY_OPTION_MAX, v)) return fail(r, "memory needs a number of bytes");
            r->start.free_memory = uint32_t(v);
        } else if (n == "max-steps") {
            if (!parse_number(value, MAX_STEPS_OPTION_MAX, v) || v == 0) return fail(r, "max-steps needs a positive number");
            r->max_steps = v;
        } else if (n == "timeout") {
            if (!parse_number(value, TIMEOUT_OPTION_MAX, v) || v == 0)
                return fail(r, "timeout needs a positive number of seconds");
            r->timeout = v;
        } else {
            return fail(r, "unknown option " + n);
        }
        return REVIVE_OK;
    } catch (...) {
        return fail(r, "out of memory");
    }
}

namespace {

int loaded(revive_handle* r, const char* name, int argc, const char* const* argv) {
    r->start.program = name;
    r->start.args.clear();
    for (int i = 0; i < argc; ++i) r->start.args.emplace_back(argv && argv[i] ? argv[i] : "");
    r->at = revive_handle::phase::loaded;
    return REVIVE_OK;
}

}  // namespace

int revive_load(revive_handle* r, const char* program, int argc, const char* const* argv) {
    if (!r || !program) return fail(r, "no program named");
    if (r->at != revive_handle::phase::empty) return fail(r, "an application is loaded already");
    try {
        std::string error;
        if (!run::load_program_file(program, r->pf, error)) return fail(r, error);
        return loaded(r, program, argc, argv);
    } catch (...) {
        return fail(r, "out of memory");
    }
}

int revive_load_buffers(revive_handle* r, const char* name, const void* program, size_t program_size,
                        const void* code, size_t code_size, const void* messages, size_t messages_size, int argc,
                        const char* const* argv) {
    if (!r || !name || !program) return fail(r, "no program given");
    if (r->at != revive_handle::phase::empty) return fail(r, "an application is loaded already");
    try {
        std::string error;
        if (!run::parse_program_file(name, static_cast<const uint8_t*>(program), program_size, r->pf, error))
            return fail(r, error);
        const uint8_t* c = static_cast<const uint8_t*>(code);
        const uint8_t* m = static_cast<const uint8_t*>(messages);
        r->code.assign(c, c ? c + code_size : c);
        r->messages.assign(m, m ? m + messages_size : m);
        r->start.from_memory = true;
        r->start.code = code ? &r->code : nullptr;
        r->start.messages = messages ? &r->messages : nullptr;
        return loaded(r, name, argc, argv);
    } catch (...) {
        return fail(r, "out of memory");
    }
}

int revive_run(revive_handle* r, uint64_t steps) {
    if (!r) return REVIVE_ERROR;
    switch (r->at) {
        case revive_handle::phase::empty: return fail(r, "no application loaded");
        case revive_handle::phase::ended: return r->status;
        default: break;
    }
    try {
        return run_slice(r, steps);
    } catch (...) {
        return fail(r, "out of memory");
    }
}

int revive_keys(revive_handle* r, const char* script) {
    if (!r || !script) return fail(r, "no key script");
    try {
        std::vector<platform::key_item> items;
        std::string error;
        if (!platform::parse_key_script(script, items, error)) return fail(r, error);
        platform::keyboard_append(*r->e, items);
        return REVIVE_OK;
    } catch (...) {
        return fail(r, "out of memory");
    }
}

int revive_key(revive_handle* r, uint16_t code) {
    if (!r) return REVIVE_ERROR;
    try {
        platform::key_item item{};
        item.word = code;
        platform::keyboard_append(*r->e, {item});
        return REVIVE_OK;
    } catch (...) {
        return fail(r, "out of memory");
    }
}

int revive_exit_code(const revive_handle* r) {
    return r && r->at == revive_handle::phase::ended ? r->exit_code : 0;
}

int revive_fatal_error(const revive_handle* r) { return r && r->at == revive_handle::phase::ended ? r->fatal : 0; }

uint64_t revive_steps(const revive_handle* r) { return r ? executed_steps(*r->e) : 0; }

void revive_screen(const revive_handle* r, uint16_t cells[25 * 80], int* row, int* col) {
    if (!r) return;
    const console::screen_state& s = r->e->screen;
    if (cells) std::memcpy(cells, s.cells, sizeof s.cells);
    if (row) *row = s.hw_row;
    if (col) *col = s.hw_col;
}

size_t revive_screen_text(const revive_handle* r, char* buf, size_t size) {
    if (!r) return 0;
    try {
        const std::string text = console::screen_text(*r->e);
        if (buf && size) {
            const size_t n = text.size() < size - 1 ? text.size() : size - 1;
            std::memcpy(buf, text.data(), n);
            buf[n] = 0;
        }
        return text.size();
    } catch (...) {
        if (buf && size) buf[0] = 0;
        return 0;
    }
}

}  // extern "C"
