// The command line: a client of the embedding interface (include/revive.h),
// which reads its options, queues its key script, runs the application and
// reports its end; the console's files and the trace are set up on the
// engine through src/run/api_host.h.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "machine/translate.h"
#include "platform/clock.h"
#include "platform/dump.h"
#include "platform/files.h"
#include "platform/keyscript.h"
#include "platform/terminal.h"
#include "run/api_host.h"
#include "run/cli.h"
#include "run/engine.h"
#include "run/options.h"

using namespace revive;
using run::parse_number;
using run::MEMORY_OPTION_MAX;
using run::MAX_STEPS_OPTION_MAX;
using run::TIMEOUT_OPTION_MAX;

namespace {

const char* const USAGE =
    "usage: revive [OPTIONS] PROGRAM [ARG...]\n"
    "\n"
    "Runs a compiled application: PROGRAM is its program file; the code file\n"
    "(.OVL) and the message file (.MSG) lie next to it. Everything after\n"
    "PROGRAM is passed to the application.\n"
    "\n"
    "options (a value may also be given as --option=VALUE):\n"
    "  --headless             no terminal: the screen lives in memory, keys come\n"
    "                         from the key script (default when stdin or stdout\n"
    "                         is not a terminal)\n"
    "  --keys TEXT            the key script, inline\n"
    "  --keys-file FILE       the key script, read from FILE\n"
    "  --record-keys FILE     write every key that arrives to FILE as a key\n"
    "                         script, which replays the session with --keys-file\n"
    "  --screen FILE          write the final screen to FILE ('-': standard output)\n"
    "  --screen-format FMT    text (default), ansi, html or png\n"
    "  --transcript FILE      append every row that scrolls off the top to FILE,\n"
    "                         and the final screen at the end\n"
    "  --clock YYYY-MM-DDTHH:MM:SS\n"
    "                         a frozen clock for the date and time services\n"
    "  --memory BYTES         free memory the arena sizing finds (default 400000)\n"
    "  --max-steps N          end after N instructions (exit code 4)\n"
    "  --timeout SECONDS      end after that many whole seconds (exit code 5)\n"
    "  --trace FILE           write one line per executed instruction and per\n"
    "                         module call and return to FILE\n"
    "  --trace-calls          with --trace: only the module calls and returns\n"
    "  --no-translate         run every statement as byte code (no translated\n"
    "                         statements; results and step counts are the same)\n"
    "  --esc-delay MS         terminal: how long to wait after Esc for a key\n"
    "                         sequence (default 25)\n"
    "  -h, --help             this text\n"
    "  -V, --version          the version and build\n"
    "\n"
    "In the terminal, Ctrl-\\ or Ctrl-C three times within a second ends the run\n"
    "at once, whatever the application does (exit code 130).\n"
    "\n"
    "examples:\n"
    "  revive apps/SHOP.EXE              run an application in this terminal\n"
    "  revive --headless --keys 'Smith{Enter}{F10}' --screen out.txt apps/SHOP.EXE\n"
    "                                    run it headless with typed keys and keep\n"
    "                                    the last screen\n"
    "  revive --keys-file=session.keys --headless --screen-format=html \\\n"
    "         --screen last.html apps/SHOP.EXE\n"
    "                                    replay keys recorded with --record-keys\n"
    "\n"
    "exit codes: 0 normal end, 1 fatal error or unusable program file or key\n"
    "script, 2 usage error, 3 key script exhausted, 4 step limit, 5 time limit,\n"
    "6 the run ended but its screen, transcript, recorded keys or trace could not\n"
    "be written, 130 ended from the keyboard\n";

// The run ended, but its screen, transcript, recorded keys or trace could
// not be written.
constexpr int OUTPUT_FAILED = 6;

int usage_error(const std::string& message) {
    std::fprintf(stderr, "revive: %s\nTry 'revive --help'.\n", message.c_str());
    return 2;
}

// The script of --keys-file: 0, or the exit code after the complaint. A pipe
// or a device is read until it ends, under the time limit.
int read_key_script_file(int64_t deadline_ns, const std::string& path, std::string& script) {
    std::vector<uint8_t> bytes;
    std::string reason;
    switch (platform::read_input(path, platform::input_kind::stream_too, platform::KEY_SCRIPT_MAX, deadline_ns,
                                 bytes, reason)) {
        case platform::read_status::ok: script.assign(bytes.begin(), bytes.end()); return 0;
        case platform::read_status::timed_out: std::fputs("revive: time limit reached\n", stderr); return 5;
        case platform::read_status::refused: break;
    }
    std::fprintf(stderr, "revive: key script %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

// The last resort of --timeout. A run still going a little after its limit
// is stuck where the limit cannot be looked at (a write to a pipe or FIFO
// that nobody empties, a device that does not answer): the terminal is
// restored, the complaint written and the process ends with exit code 5 at
// once; the final screen cannot be written then.
class limit_watchdog {
public:
    static constexpr int64_t GRACE_NS = 400'000'000;

    explicit limit_watchdog(int64_t deadline_ns) {
        if (!deadline_ns) return;
        const auto at = std::chrono::steady_clock::now() +
                        std::chrono::nanoseconds(deadline_ns + GRACE_NS - platform::monotonic_ns());
        thread_ = std::thread([this, at] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (ended_.wait_until(lock, at, [this] { return done_; })) return;
            platform::terminal_restore_now();
            static const char text[] = "revive: time limit reached\n";
            [[maybe_unused]] const ssize_t written = write(2, text, sizeof text - 1);
            _exit(5);
        });
    }
    ~limit_watchdog() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
};

// The --trace file of a run, on the engine while it is open.
class trace_file {
public:
    trace_file(engine& e, const std::string& path, bool calls_only) : e_(e), path_(path), calls_only_(calls_only) {}
    ~trace_file() {
        std::string ignored;
        close(ignored);
    }
    // True when no trace is asked for or the file is open.
    bool open(std::string& error) {
        if (path_.empty()) return true;
        file_ = platform::open_output(path_, error);
        if (!file_) return false;
        machine::set_tracing(e_, file_, true, !calls_only_);
        return true;
    }
    // False with the reason when what was written could not all be kept.
    bool close(std::string& error) {
        if (!file_) return true;
        machine::set_tracing(e_, nullptr, false, false);
        std::FILE* f = file_;
        file_ = nullptr;
        return platform::close_output(f, error);
    }

private:
    engine& e_;
    std::string path_;
    bool calls_only_;
    std::FILE* file_ = nullptr;
};

// The end of a run as the command line reports it: its exit code, and
// revive's complaint for standard error ("": none).
struct run_end {
    int exit_code = 0;
    std::string complaint;
    int fatal = 0;
};

run_end end_of(revive_handle* r, int status) {
    switch (status) {
        // Not after no_more_keys; were it, nobody would be left to type.
        case REVIVE_WAITING: return {3, "revive: key script exhausted"};
        case REVIVE_ERROR: return {1, std::string("revive: ") + revive_errmsg(r)};
        default: {
            const char* complaint = run::end_complaint(r);
            return {revive_exit_code(r), complaint ? complaint : "", revive_fatal_error(r)};
        }
    }
}

int command_line(revive_handle* r, int argc, char** argv) {
    engine& e = run::handle_engine(*r);
    console::console_options copts;
    copts.headless = !isatty(0) || !isatty(1);
    bool headless_asked = false;
    std::string keys;
    bool have_keys = false;
    std::string trace_path, keys_file;
    bool calls_only = false;
    bool translate = true;
    int i = 1;
    // The option being read, split as --name=value when written so.
    std::string name, inline_value;
    bool has_inline = false;
    auto value = [&]() -> const char* {
        if (has_inline) return inline_value.c_str();
        if (i + 1 >= argc) return nullptr;
        return argv[++i];
    };
    // A setting of the run, checked here and handed to the engine.
    auto setting = [&](const char* option, const char* v) { return revive_option(r, option, v) == REVIVE_OK; };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.size() < 2 || a[0] != '-') break;
        const size_t eq = a.find('=');
        has_inline = a[1] == '-' && eq != std::string::npos;
        name = has_inline ? a.substr(0, eq) : a;
        inline_value = has_inline ? a.substr(eq + 1) : std::string();
        const bool is_flag = name == "--help" || name == "-h" || name == "--version" || name == "-V" ||
                             name == "--headless" || name == "--trace-calls";
        if (is_flag && has_inline) return usage_error(name + " takes no value");
        if (name == "--help" || name == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (name == "--version" || name == "-V") {
            std::printf("revive %s (build %s)\n", REVIVE_VERSION, REVIVE_BUILD_ID);
            return 0;
        } else if (name == "--headless") {
            copts.headless = true;
            headless_asked = true;
        } else if (name == "--keys") {
            const char* v = value();
            if (!v) return usage_error("--keys needs a key script");
            keys = v;
            have_keys = true;
            keys_file.clear();
        } else if (name == "--keys-file") {
            const char* v = value();
            if (!v || !*v) return usage_error("--keys-file needs a file name");
            keys_file = v;
            have_keys = false;
        } else if (name == "--record-keys") {
            const char* v = value();
            if (!v || !*v) return usage_error("--record-keys needs a file name");
            copts.record_keys = v;
        } else if (name == "--screen") {
            const char* v = value();
            if (!v || !*v) return usage_error("--screen needs a file name");
            copts.screen_file = v;
            copts.have_screen = true;
        } else if (name == "--screen-format") {
            const char* v = value();
            if (!v) return usage_error("--screen-format needs text, ansi, html or png");
            std::string f = v;
            if (f != "text" && f != "ansi" && f != "html" && f != "png")
                return usage_error("unknown screen format " + f + " (text, ansi, html or png)");
            // Refused now rather than found out after the run.
            std::string reason;
            if (f == "png" && !platform::dump_png_available(reason)) {
                std::fprintf(stderr, "revive: %s\n", reason.c_str());
                return 2;
            }
            copts.screen_format = f;
        } else if (name == "--transcript") {
            const char* v = value();
            if (!v || !*v) return usage_error("--transcript needs a file name");
            copts.transcript = v;
        } else if (name == "--clock") {
            const char* v = value();
            if (!v || !setting("clock", v)) return usage_error("--clock needs a moment YYYY-MM-DDTHH:MM:SS");
        } else if (name == "--memory") {
            const char* v = value();
            uint64_t n;
            if (!v || !parse_number(v, MEMORY_OPTION_MAX, n) || !setting("memory", v))
                return usage_error("--memory needs a whole number of bytes from 0 to 4294967295");
        } else if (name == "--max-steps") {
            const char* v = value();
            uint64_t n;
            if (!v || !parse_number(v, MAX_STEPS_OPTION_MAX, n) || n == 0 || !setting("max-steps", v))
                return usage_error("--max-steps needs a whole number from 1 to 4611686018427387903");
        } else if (name == "--timeout") {
            const char* v = value();
            uint64_t n;
            if (!v || !parse_number(v, TIMEOUT_OPTION_MAX, n) || n == 0 || !setting("timeout", v))
                return usage_error("--timeout needs whole seconds from 1 to 1000000000");
        } else if (name == "--trace") {
            const char* v = value();
            if (!v || !*v) return usage_error("--trace needs a file name");
            trace_path = v;
        } else if (name == "--trace-calls") {
            calls_only = true;
        } else if (name == "--no-translate") {
            translate = false;
        } else if (name == "--esc-delay") {
            const char* v = value();
            uint64_t n;
            if (!v || !parse_number(v, 10000, n))
                return usage_error("--esc-delay needs whole milliseconds from 0 to 10000");
            copts.esc_delay_ms = int(n);
        } else {
            return usage_error("unknown option " + name);
        }
    }
    if (i >= argc) return usage_error("missing PROGRAM");
    if (calls_only && trace_path.empty()) return usage_error("--trace-calls needs --trace FILE");
    const char* program = argv[i++];
    // The time limit counts from here: reading the files is part of the run.
    const int64_t deadline_ns = run::start_time_limit(r);
    limit_watchdog watchdog(deadline_ns);
    if (!keys_file.empty()) {
        if (int code = read_key_script_file(deadline_ns, keys_file, keys)) return code;
        have_keys = true;
    }

    // Standard output redirected at a terminal: the user sees nothing until
    // the end, so say why.
    if (copts.headless && !headless_asked && isatty(0) && !isatty(1))
        std::fputs("revive: standard output is not a terminal, so the run is headless: keys come only from "
                   "--keys or --keys-file and the last screen goes to standard output\n",
                   stderr);

    if (revive_load(r, program, argc - i, argv + i) != REVIVE_OK) {
        std::fprintf(stderr, "%s\n", revive_errmsg(r));
        return 1;
    }

    std::string error;
    trace_file trace(e, trace_path, calls_only);
    if (!trace.open(error)) {
        std::fprintf(stderr, "revive: cannot write the trace %s: %s\n", trace_path.c_str(), error.c_str());
        return 1;
    }

    // The console, with the key script queued between the key recording
    // and the terminal, as a host queues keys.
    if (!console::open_console_keyboard(e, copts, error) ||
        (have_keys && revive_keys(r, keys.c_str()) != REVIVE_OK && (error = revive_errmsg(r), true)) ||
        !console::open_console_devices(e, copts, error)) {
        std::fprintf(stderr, "revive: %s\n", error.c_str());
        return 1;
    }
    // The key script is all the host gives: after it the terminal, when
    // there is one, or the end of the run.
    run::no_more_keys(r);
    e.translation.enabled = translate;

    run_end end = end_of(r, revive_run(r, 0));
    console::close_console(e);
    bool written = console::write_final_screen(e);
    if (!trace.close(error)) {
        std::fprintf(stderr, "revive: cannot write the trace %s: %s\n", trace_path.c_str(), error.c_str());
        written = false;
    }
    // The run ended, but what it was asked to write is incomplete. An exit
    // code of the contract (a limit, a fatal error) is kept.
    if (!written && end.exit_code == 0) end.exit_code = OUTPUT_FAILED;
    if (!end.complaint.empty()) std::fprintf(stderr, "%s\n", end.complaint.c_str());
    // Whatever the message file holds (the text may be missing, or gone with
    // the screen), a fatal end is never silent.
    if (end.fatal) std::fprintf(stderr, "revive: fatal error %d\n", end.fatal - 30000);
    return end.exit_code;
}

}  // namespace

int revive::run::revive_main(int argc, char** argv) {
    // Every run has an engine of its own: its limits, clock, trace and
    // console end with it, whichever way it returns.
    revive_handle* r = revive_open();
    if (!r) {
        std::fputs("revive: out of memory\n", stderr);
        return 1;
    }
    const int code = command_line(r, argc, argv);
    revive_close(r);
    return code;
}
