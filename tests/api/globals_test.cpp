// One engine is one object: librevive holds no writable global data but the
// process singletons (the terminal device with its signal flags, the PNG
// loader loaded on demand). nm of the static library lists every symbol
// with its section; any in a writable section (.bss, .data, thread-local)
// must be on this list.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Demangled names, as whole-name patterns.
const char* const SINGLETONS[] = {
    // The terminal device: curses state, the SIGINT/SIGWINCH/SIGTSTP flags.
    R"(revive::platform::\(anonymous namespace\)::(T|curses_running|signal_breaks|use_terminal))",
    R"(revive::platform::terminal_tick_countdown)",
    // The PNG encoder, loaded on first use.
    R"(revive::platform::\(anonymous namespace\)::(ansilove\(\)::)?api)",
    // The compiler's references to type information for exception handling,
    // written by the dynamic linker only.
    R"(DW\.ref\..*)",
    // AddressSanitizer's one-definition-rule markers of the constant tables
    // (a build with -fsanitize=address), written by its runtime only.
    R"(__odr_asan\..*)",
    // The fault injector's counters, in a build with fault injection only
    // (REVIVE_FAULT_INJECTION, the stress build): one schedule per process.
    R"(revive::platform::fault_here\(revive::platform::fault_kind\)::(allocs|reads|fail_alloc|fail_read))",
};

bool allowed(const std::string& name) {
    std::string n = name;
    const std::string guard = "guard variable for ";
    if (n.rfind(guard, 0) == 0) n = n.substr(guard.size());
    for (const char* p : SINGLETONS)
        if (std::regex_match(n, std::regex(p))) return true;
    return false;
}

bool writable(const std::string& section) {
    for (const char* s : {".bss", ".data", ".tbss", ".tdata"})
        if (section.rfind(s, 0) == 0 && section.rfind(".data.rel.ro", 0) != 0) return true;
    return false;
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

TEST(Globals, OnlyTheProcessSingletonsAreWritable) {
    const std::string cmd = "nm --format=sysv --defined-only -C '" + std::string(REVIVE_STATIC_LIBRARY) + "' 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string line;
    std::set<std::string> offenders;  // an inline variable is in every object that uses it
    int symbols = 0;
    for (int c; (c = std::fgetc(p)) != EOF;) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        // Name | Value | Class | Type | Size | Line | Section
        std::vector<std::string> f;
        for (size_t start = 0;;) {
            const size_t bar = line.find('|', start);
            f.push_back(trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        line.clear();
        if (f.size() < 7) continue;
        ++symbols;
        if (writable(f[6]) && !allowed(f[0])) offenders.insert(f[0]);
    }
    ASSERT_EQ(pclose(p), 0) << cmd;
    ASSERT_GT(symbols, 100) << "nm listed nothing: " << cmd;
    std::string list;
    for (const auto& o : offenders) list += "  " + o + "\n";
    EXPECT_EQ(list, "") << "writable global data outside the engine object";
}

}  // namespace
