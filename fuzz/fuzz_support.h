// Shared pieces of the fuzzing harnesses: a scratch directory per process,
// whole-file writes, an in-process run of the engine's command line, message
// file images, and the check through which a harness reports a property that
// does not hold.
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
#include "run/cli.h"
#include "run/engine.h"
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

inline constexpr const char* SCRATCH_FILES[] = {"APP.EXE", "APP.OVL", "APP.MSG", "SCREEN.TXT"};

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

// What the last run_engine left: the instructions it executed, and whether
// every loaded module's code is still as it was read.
struct run_facts {
    uint64_t steps = 0;
    bool code_intact = true;
};
inline run_facts last_run;

// Runs the engine's command line in-process on an engine of its own,
// headless, with a step limit and a frozen clock; the final screen goes to
// SCREEN.TXT in the scratch directory. Returns the exit code.
inline int run_engine(const std::string& program, int keys, const std::string& memory, bool with_args, bool translate = true) {
    const std::string screen = scratch_path("SCREEN.TXT");
    unlink(screen.c_str());
    std::vector<std::string> args = {"revive",  "--headless", "--max-steps", "20000", "--keys", KEY_SCRIPTS[keys & 3],
                                     "--screen", screen,       "--clock",     "1991-06-15T10:30:00",
                                     "--memory", memory, program};
    if (!translate) args.insert(args.begin() + 1, "--no-translate");
    if (with_args)
        for (const char* a : {"!", "12", "1.5", "ABC", "12/25/89", "$12.50", "10:30"}) args.emplace_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::unique_ptr<engine> e = std::make_unique<engine>();
    const int code = run::revive_main_on(*e, int(argv.size() - 1), argv.data());
    last_run = {e->m.steps + e->m.tick_len - e->m.countdown, machine::placed_code_intact(*e)};
    return code;
}

inline int run_engine(const std::string& program, int keys, int memory, bool with_args, bool translate = true) {
    return run_engine(program, keys, std::string(MEMORY_SIZES[memory & 3]), with_args, translate);
}

// The screen dump of the last run, as written ("" when none was).
inline std::string screen_dump() {
    std::string s;
    int fd = open(scratch_path("SCREEN.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return s;
    char buf[4096];
    ssize_t r;
    while ((r = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(r));
    close(fd);
    return s;
}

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
    int fd = open(scratch_path("SCREEN.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[25 * 81 * 3 + 2];
    size_t n = 0;
    ssize_t r;
    while (n < sizeof buf && (r = read(fd, buf + n, sizeof buf - n)) > 0) n += size_t(r);
    close(fd);
    if (n == sizeof buf) return 0;
    int lines = 0, chars = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = uint8_t(buf[i]);
        if (c == '\n') {
            ++lines;
            chars = 0;
        } else if ((c & 0xC0) != 0x80 && ++chars > 80) {
            return 0;
        }
    }
    return lines == 25 && n > 0 && buf[n - 1] == '\n' ? 1 : 0;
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
