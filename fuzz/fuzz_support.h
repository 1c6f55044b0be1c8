// Shared pieces of the fuzzing harnesses: a scratch directory per process,
// whole-file writes, an in-process run through the embedding interface (as
// the command line runs it), message file images, and the check through
// which a harness reports a property that does not hold.
//
// Every harness is a function `one_input(data, size)` in its own namespace,
// compiled into its libFuzzer target and, through a relative #include, into
// the corpus replay test (tests/fuzz_corpus/).
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifdef REVIVE_FUZZ_ENTRY
#include <sanitizer/common_interface_defs.h>
#endif

#include "machine/code_machine.h"
#include "machine/translate.h"
#include "run/api_host.h"
#include "run/engine.h"
#include "run/revive_api.h"
#include "core/messages.h"

namespace revive::fuzz {

// Where a broken property goes. The fuzzers abort, so that libFuzzer keeps
// the input as a crash; the replay test records a test failure instead.
inline void default_property_failed(const char* what) {
#ifdef REVIVE_FUZZ_ENTRY
    // Through the sanitizers' report channel, which libFuzzer keeps open
    // when it closes the engine's standard error (-close_fd_mask).
    char line[512];
    std::snprintf(line, sizeof line, "fuzz property failed: %s", what);
    __sanitizer_report_error_summary(line);
#else
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
#endif
    std::abort();
}
inline void (*property_failed)(const char* what) = default_property_failed;

#define FUZZ_CHECK(cond)                                                    \
    do {                                                                    \
        if (!(cond)) ::revive::fuzz::property_failed(__FILE__ ": " #cond);  \
    } while (0)

inline const std::string& scratch_dir();

inline constexpr const char* SCRATCH_FILES[] = {"APP.EXE", "APP.OVL", "APP.MSG"};

inline void remove_scratch_dir() {
    const std::string& dir = scratch_dir();
    for (const char* f : SCRATCH_FILES) unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
}

// A directory of this process for the files of one input: on tmpfs when the
// machine has one. The process id is written with a fixed width, so that
// paths (which the application sees as argument 0) have the same length in
// every process. A normal exit removes the directory; after a crash it keeps
// the files of the input that caused it.
inline const std::string& scratch_dir() {
    static const std::string dir = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        char name[64];
        std::snprintf(name, sizeof name, "%s/revive-fuzz-%010d", base, int(getpid()));
        if (mkdir(name, 0700) != 0 && errno != EEXIST) std::abort();
        return std::string(name);
    }();
    // Registered after `dir` is built, so it runs before `dir` is destroyed.
    static const bool cleanup_registered = std::atexit(remove_scratch_dir) == 0;
    (void)cleanup_registered;
    return dir;
}

inline std::string scratch_path(const char* file) { return scratch_dir() + "/" + file; }

// Writes the whole file, or removes it when `present` is false (so a file
// of an earlier input never stands in for an absent one).
inline void put_file(const std::string& path, const uint8_t* p, size_t n, bool present = true) {
    if (!present) {
        unlink(path.c_str());
        return;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, p + done, n - done);
        if (w <= 0) std::abort();
        done += size_t(w);
    }
    close(fd);
}

// The key scripts an input may choose: none at all (the first wait for a key
// ends the run), an Enter, keys for the line editor and the quit question,
// and a typed-ahead Ctrl-Break that the interrupt checks see.
inline constexpr const char* KEY_SCRIPTS[4] = {"", "{Enter}", "x{Backspace}A:\\B{Enter}{Esc}", "{Ahead}{Break}{Esc}"};

// Free memory for the arena sizing: the default; a plan that leaves the
// arena just the largest module (so calls evict their callers); a middle
// size; too little for the plan (fatal error 58).
inline constexpr const char* MEMORY_SIZES[4] = {"400000", "70000", "131072", "40000"};

// What the last run_engine left: the instructions it executed, whether
// every loaded module's code is still as it was read, and the final screen
// as the command line would write it (none for a refused program file).
struct run_facts {
    uint64_t steps = 0;
    bool code_intact = true;
    bool screen_written = false;
    std::string screen;
};
inline run_facts last_run;

// The exit code the command line gives for the end of a run.
inline int exit_code_of(revive_handle* r, int status) {
    switch (status) {
        case REVIVE_WAITING: return 3;  // the key script is exhausted
        case REVIVE_ERROR: return 1;
        default: return revive_exit_code(r);
    }
}

// Runs the application in-process through one engine of the embedding
// interface as `revive --headless` does, with a step limit and a frozen
// clock, the key script queued before the run. Returns the exit code the
// command line would give.
inline int run_engine(const std::string& program, int keys, const std::string& memory, bool with_args, bool translate = true) {
    last_run = {};
    revive_handle* r = revive_open();
    if (!r) std::abort();
    FUZZ_CHECK(revive_option(r, "max-steps", "20000") == REVIVE_OK);
    FUZZ_CHECK(revive_option(r, "clock", "1991-06-15T10:30:00") == REVIVE_OK);
    FUZZ_CHECK(revive_option(r, "memory", memory.c_str()) == REVIVE_OK);
    FUZZ_CHECK(revive_keys(r, KEY_SCRIPTS[keys & 3]) == REVIVE_OK);
    std::vector<const char*> argv;
    if (with_args)
        for (const char* a : {"!", "12", "1.5", "ABC", "12/25/89", "$12.50", "10:30"}) argv.push_back(a);
    int code = 1;
    if (revive_load(r, program.c_str(), int(argv.size()), argv.data()) == REVIVE_OK) {
        engine& e = run::handle_engine(*r);
        e.translation.enabled = translate;
        code = exit_code_of(r, revive_run(r, 0));
        last_run.steps = revive_steps(r);
        last_run.code_intact = machine::placed_code_intact(e);
        last_run.screen.resize(revive_screen_text(r, nullptr, 0));
        revive_screen_text(r, last_run.screen.data(), last_run.screen.size() + 1);
        last_run.screen_written = true;
    }
    revive_close(r);
    return code;
}

inline int run_engine(const std::string& program, int keys, int memory, bool with_args, bool translate = true) {
    return run_engine(program, keys, std::string(MEMORY_SIZES[memory & 3]), with_args, translate);
}

// The screen dump of the last run ("" when none was written).
inline std::string screen_dump() { return last_run.screen; }

// The instructions the last run executed.

// Runs the same command line again without translated statements: the exit
// code, the screen and the number of instructions must be the same. The
// translated run must also have left every loaded module's code as it was
// read (nothing writes module code).
inline void check_untranslated(const std::string& program, int keys, const std::string& memory, bool with_args,
                               int first_code) {
    FUZZ_CHECK(last_run.code_intact);
    const std::string first_screen = screen_dump();
    const uint64_t first_steps = last_run.steps;
    const int again = run_engine(program, keys, memory, with_args, false);
    FUZZ_CHECK(again == first_code);
    FUZZ_CHECK(screen_dump() == first_screen);
    FUZZ_CHECK(last_run.steps == first_steps);
}

inline void check_untranslated(const std::string& program, int keys, int memory, bool with_args, int first_code) {
    check_untranslated(program, keys, std::string(MEMORY_SIZES[memory & 3]), with_args, first_code);
}

// Runs the same command line a second time: an in-process run must not
// depend on what an earlier run left behind.
inline void check_repeatable(const std::string& program, int keys, int memory, bool with_args, int first_code) {
    const std::string first_screen = screen_dump();
    int again = run_engine(program, keys, memory, with_args);
    FUZZ_CHECK(again == first_code);
    FUZZ_CHECK(screen_dump() == first_screen);
}

// The screen dump of the last run: -1 when none was written, 1 when it is
// exactly 25 lines of at most 80 characters (UTF-8), each ended by a line
// feed, 0 otherwise.
inline int screen_dump_ok() {
    if (!last_run.screen_written) return -1;
    const std::string& s = last_run.screen;
    int lines = 0, chars = 0;
    for (unsigned char c : s) {
        if (c == '\n') {
            ++lines;
            chars = 0;
        } else if ((c & 0xC0) != 0x80 && ++chars > 80) {
            return 0;
        }
    }
    return lines == 25 && !s.empty() && s.back() == '\n' ? 1 : 0;
}

// The exit codes an in-process run may give: normal end, fatal error or
// refused program file, key script exhausted, step limit. A usage error (2)
// or a time limit (5) cannot come from these command lines.
inline bool expected_exit(int code) { return code == 0 || code == 1 || code == 3 || code == 4; }

// A message file holding the given texts in the records the message index
// assigns them (record 0 first). A text may carry a second line after a
// "\n", which becomes the continuation record.
inline std::vector<uint8_t> message_file_image(const std::vector<std::pair<int, const char*>>& texts) {
    constexpr int R = run::MESSAGE_RECORD;
    std::vector<uint8_t> out(size_t(R) * (run::MESSAGE_INDEX.size()), 0);
    for (const auto& [n, text] : texts) {
        int i = run::message_record(n);
        if (i < 0) continue;
        uint8_t* rec = out.data() + size_t(R) * size_t(i + 1);
        const char* nl = std::strchr(text, '\n');
        size_t first = nl ? size_t(nl - text) : std::strlen(text);
        std::memcpy(rec, text, std::min<size_t>(first, R - 1));
        if (nl && size_t(i + 2) * R < out.size()) {
            rec[R - 1] = '\\';
            std::memcpy(rec + R, nl + 1, std::min<size_t>(std::strlen(nl + 1), R));
        }
    }
    return out;
}

// The messages the engine shows most: run-time errors with arguments, and
// the fatal errors.
inline const std::vector<std::pair<int, const char*>>& usual_messages() {
    static const std::vector<std::pair<int, const char*>> texts = {
        {20, "Variable $1 not found"},
        {2179, "Wrong type of operand\nsecond line of 2179"},
        {561, "Row off the screen $1"},
        {562, "Column off the screen $1"},
        {2044, "Bad row counter $9"},
        {2177, "Variable table full\\"},
        {2178, "Bad variable name $1$2$3$4$5$6$7$8"},
        {30000, "FATAL 0"},
        {30001, "FATAL bad type $1"},
        {30002, "FATAL temporary area full"},
        {30003, "FATAL too many levels"},
        {30004, "FATAL module $1 not found"},
        {30006, "FATAL no working space"},
        {30007, "FATAL absent feature"},
        {30008, "FATAL variable table full"},
        {30058, "FATAL not enough memory"},
    };
    return texts;
}

}  // namespace revive::fuzz
