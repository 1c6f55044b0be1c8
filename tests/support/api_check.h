// Runs through the embedding interface, and the cross-check of a command
// line run against them: the same application with the same settings and
// keys, run by one engine without a pause, gives the command line's screen
// and exit code; run again paused at every key read and after every N steps
// (N = 1, 7, 1000), it ends with the same screen, exit code, fatal error and
// step count as without a pause.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "machine/translate.h"
#include "run/api_host.h"
#include "run/engine.h"
#include "run/revive_api.h"

namespace revive::test {

// What a command line asks of the engine, in the interface's terms.
struct api_setup {
    std::vector<std::pair<std::string, std::string>> options;  // revive_option name, value
    std::string program;
    std::vector<std::string> args;
    std::string keys;
    bool screen_on_stdout = true;  // the command line writes the text dump to standard output
    bool translate = true;         // false: --no-translate (set on the engine, as the command line does)
};

// The command line's options in interface terms; false for a run the
// interface does not express the same way (a time limit, a usage error).
inline bool api_setup_from_args(const std::vector<std::string>& args, api_setup& s) {
    size_t i = 0;
    auto value = [&](std::string& out) {
        if (i + 1 >= args.size()) return false;
        out = args[++i];
        return true;
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        if (a == "--") {
            ++i;
            break;
        }
        if (a.size() < 2 || a[0] != '-' || a[1] != '-') break;
        if (a == "--headless" || a == "--trace-calls") continue;
        if (a == "--no-translate") {
            s.translate = false;
            continue;
        }
        if (a == "--clock" || a == "--memory" || a == "--max-steps") {
            if (!value(v)) return false;
            s.options.emplace_back(a.substr(2), v);
        } else if (a == "--keys") {
            if (!value(s.keys)) return false;
        } else if (a == "--keys-file") {
            if (!value(v)) return false;
            std::ifstream f(v, std::ios::binary);
            if (!f) return false;
            s.keys.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        } else if (a == "--screen") {
            if (!value(v)) return false;
            s.screen_on_stdout = s.screen_on_stdout && v == "-";
        } else if (a == "--screen-format") {
            if (!value(v)) return false;
            s.screen_on_stdout = s.screen_on_stdout && v == "text";
        } else if (a == "--record-keys" || a == "--transcript" || a == "--trace" || a == "--esc-delay") {
            if (!value(v)) return false;  // outputs of the command line only
        } else {
            return false;  // --timeout, --help, --version, unknown options
        }
    }
    if (i >= args.size()) return false;
    s.program = args[i++];
    s.args.assign(args.begin() + long(i), args.end());
    return true;
}

// The key script cut where the application reads a key: the first part
// holds the items typed ahead at the start, every later part one item with
// the items typed ahead after it.
inline std::vector<std::string> key_script_parts(const std::string& script) {
    std::vector<std::string> parts(1);
    bool ahead = false;
    for (size_t i = 0; i < script.size();) {
        std::string item;
        if (script[i] == '\r' || script[i] == '\n') {
            ++i;
            continue;
        }
        if (script[i] == '{' && i + 1 < script.size() && script[i + 1] != '{') {
            size_t end = script.find('}', i);
            if (end == std::string::npos) end = script.size() - 1;
            item = script.substr(i, end + 1 - i);
        } else {
            item = script.substr(i, script[i] == '{' ? 2 : 1);
        }
        i += item.size();
        std::string lower;
        for (char c : item) lower += char(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "{ahead}") {
            ahead = true;
            continue;
        }
        if (ahead) parts.back() += "{Ahead}" + item;
        else parts.push_back(item);
        ahead = false;
    }
    return parts;
}

struct api_outcome {
    int status = REVIVE_ERROR;  // the last revive_run (or the failed load)
    int exit_code = -1;         // the command line's: 3 when the keys ran out
    int fatal = 0;
    uint64_t steps = 0;
    std::string screen;  // the text dump, or the load's reason
    std::string fault;   // a broken rule of the interface seen on the way
    // What the engine says of its run: statements run translated, and
    // whether every loaded module's code is still as it was read.
    uint64_t translated = 0;
    bool code_intact = true;
};

inline std::string screen_text(const revive_handle* r) {
    std::string text(revive_screen_text(r, nullptr, 0), '\0');
    size_t n = revive_screen_text(r, text.data(), text.size() + 1);
    if (n != text.size()) return "(screen text length changed)";
    return text;
}

// Runs the application through one engine, the calls' budgets taken from
// `budgets` in turn (0: without a budget); with `per_read` the keys are
// queued one part at a time, each when the application waits for a key,
// otherwise all before the first run. `inspect`, when given, sees the engine
// at the end, before it closes.
inline api_outcome run_api(const api_setup& s, const std::vector<uint64_t>& budgets, bool per_read,
                           const std::function<void(engine&)>& inspect = nullptr) {
    api_outcome o;
    revive_handle* r = revive_open();
    if (!r) {
        o.fault = "revive_open failed";
        return o;
    }
    for (const auto& [name, value] : s.options)
        if (revive_option(r, name.c_str(), value.c_str()) != REVIVE_OK) o.fault += "option " + name + " refused; ";
    std::vector<std::string> parts = per_read ? key_script_parts(s.keys) : std::vector<std::string>{s.keys};
    size_t next = 0;
    if (revive_keys(r, parts[next++].c_str()) != REVIVE_OK) o.fault += "keys refused; ";
    std::vector<const char*> argv;
    for (const auto& a : s.args) argv.push_back(a.c_str());
    if (revive_load(r, s.program.c_str(), int(argv.size()), argv.data()) != REVIVE_OK) {
        o.screen = revive_errmsg(r);
        revive_close(r);
        return o;
    }
    engine& e = run::handle_engine(*r);
    e.translation.enabled = s.translate;
    for (size_t call = 0;; ++call) {
        const uint64_t budget = budgets[call % budgets.size()];
        const uint64_t before = revive_steps(r);
        o.status = revive_run(r, budget);
        const uint64_t ran = revive_steps(r) - before;
        // At most the budget, and a used-up budget all of it.
        if ((budget && ran > budget) || (o.status == REVIVE_BUDGET && ran != budget)) {
            o.fault += "a budget of " + std::to_string(budget) + " ran " + std::to_string(ran) + " steps; ";
            break;
        }
        if (o.status == REVIVE_BUDGET) continue;
        if (o.status == REVIVE_WAITING && next < parts.size()) {
            if (revive_keys(r, parts[next++].c_str()) != REVIVE_OK) o.fault += "keys refused; ";
            continue;
        }
        break;
    }
    o.exit_code = o.status == REVIVE_WAITING ? 3 : revive_exit_code(r);
    o.fatal = revive_fatal_error(r);
    o.steps = revive_steps(r);
    o.screen = screen_text(r);
    o.translated = e.translation.statements_run;
    o.code_intact = machine::placed_code_intact(e);
    if (inspect) inspect(e);
    revive_close(r);
    return o;
}

// The run of `revive --headless ARGS` (ARGS in the command line's terms:
// the settings, --keys or --keys-file, --no-translate, PROGRAM and its
// arguments) through one engine of the interface, without a pause: the exit
// code (3 when the keys ran out, 1 for a refused program file), screen and
// step count the command line gives. The outputs of the command line
// (--screen, --trace, ...) are left out.
inline api_outcome run_headless(const std::vector<std::string>& args,
                                const std::function<void(engine&)>& inspect = nullptr) {
    api_setup s;
    if (!api_setup_from_args(args, s)) {
        api_outcome o;
        o.fault = "not a run the interface expresses:" + [&] {
            std::string j;
            for (const auto& a : args) j += " " + a;
            return j;
        }();
        return o;
    }
    api_outcome o = run_api(s, {0}, false, inspect);
    if (o.status == REVIVE_ERROR && o.exit_code == -1) o.exit_code = 1;
    return o;
}

inline std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += " '" + a + "'";
    return s;
}

// The cross-check of one command-line run (arguments without the program
// name, its exit code, standard output and standard error).
inline void check_api_runs(const std::vector<std::string>& args, int exit_code, const std::string& out,
                           const std::string& err) {
    api_setup s;
    if (exit_code == 2 || !api_setup_from_args(args, s)) return;
    SCOPED_TRACE("revive" + joined(args));
    // A run the command line refused before it began (an output file that
    // cannot be written) has nothing to compare; one without a step limit
    // gets a generous one, so that a fault here cannot hang the test.
    if (exit_code == 1 && out.empty() && !err.empty() && err.rfind("revive: not a program file", 0) != 0 &&
        err.find("cannot open") == std::string::npos)
        return;
    bool capped = false;
    if (std::none_of(s.options.begin(), s.options.end(), [](const auto& o) { return o.first == "max-steps"; })) {
        s.options.emplace_back("max-steps", "100000000");
        capped = true;
    }
    const api_outcome plain = run_api(s, {0}, false);
    if (capped && plain.status == REVIVE_STEP_LIMIT) {
        ADD_FAILURE() << "the run did not end within 100,000,000 steps; the command line's ended with " << exit_code;
        return;
    }
    EXPECT_EQ(plain.fault, "");
    if (plain.status == REVIVE_ERROR && plain.exit_code == -1) {
        EXPECT_EQ(exit_code, 1);
        EXPECT_EQ(plain.screen + "\n", err) << "the load's reason is the command line's";
        return;
    }
    EXPECT_EQ(plain.exit_code, exit_code);
    if (s.screen_on_stdout) {
        EXPECT_EQ(plain.screen, out);
    }
    // Budgets that change from call to call: a smaller one after a pause at
    // a key read still stops the run at its own end.
    const std::vector<uint64_t> varying = {1000, 1, 7, 3, 1000, 1, 2, 50};
    const struct {
        std::vector<uint64_t> budgets;
        bool per_read;
    } paused[] = {{{0}, true}, {{1}, true}, {{7}, true}, {{1000}, true}, {{7}, false}, {varying, true}};
    for (const auto& p : paused) {
        std::string shown;
        for (uint64_t b : p.budgets) shown += (shown.empty() ? "" : ",") + std::to_string(b);
        SCOPED_TRACE("budget " + shown + (p.per_read ? ", keys at each read" : ""));
        const api_outcome o = run_api(s, p.budgets, p.per_read);
        EXPECT_EQ(o.fault, "");
        EXPECT_EQ(o.exit_code, plain.exit_code);
        EXPECT_EQ(o.fatal, plain.fatal);
        EXPECT_EQ(o.steps, plain.steps);
        EXPECT_EQ(o.screen, plain.screen);
    }
}

}  // namespace revive::test
