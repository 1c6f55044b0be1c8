// The terminal console for real: build/revive runs inside a private tmux
// server, keys are typed with send-keys and the screen is read with
// capture-pane.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "common/asm_api.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

std::string command_output(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// One tmux server of our own with one window running a command.
class tmux_session {
public:
    explicit tmux_session(const fs::path& dir) : dir_(dir) {
        static int count = 0;
        socket_ = "revive-term-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        config_ = (dir / "tmux.conf").string();
        std::ofstream(config_) << "set -g default-terminal tmux-256color\nset -g status off\nset -g escape-time 0\n";
    }
    ~tmux_session() { tmux("kill-server"); }

    bool start(const std::string& command, int width, int height) {
        const std::string shell = "ulimit -c 0; " + command + "; echo EXIT=$?; stty -a | grep -o -- ' -*icanon'; sleep 60";
        return tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
                    quoted(shell)) == 0;
    }
    int tmux(const std::string& args) const {
        const std::string cmd = "tmux -L " + socket_ + " -f " + quoted(config_) + " " + args + " >/dev/null 2>&1";
        return std::system(cmd.c_str());
    }
    std::string capture(bool escapes = false) const {
        return command_output("tmux -L " + socket_ + " capture-pane -p" + (escapes ? " -e" : "") + " 2>/dev/null");
    }
    // Keys by tmux name (Enter, Escape, F1, C-Left, ...).
    void keys(const std::string& names) const { tmux("send-keys " + names); }
    // Text typed as it is.
    void type(const std::string& text) const { tmux("send-keys -l " + quoted(text)); }
    // Polls until `ready()` holds. Keys and screens pass through tmux and the
    // engine at whatever pace a loaded machine allows, so the bound is only
    // there to fail a run that hangs.
    template <typename F>
    bool wait_until(F ready) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (ready()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Waits until the screen holds the text.
    bool wait_for(const std::string& text) const {
        return wait_until([&] { return capture().find(text) != std::string::npos; });
    }
    // Waits until the screen holds the text with the cursor at `at`: a screen
    // can show the text of an earlier step with the cursor elsewhere.
    bool wait_for(const std::string& text, std::pair<int, int> at) const {
        return wait_until([&] { return cursor() == at && capture().find(text) != std::string::npos; });
    }
    // Waits until the cursor leaves `at`: the engine has taken the key
    // answered at a prompt and goes on.
    bool wait_for_cursor_to_leave(std::pair<int, int> at) const {
        return wait_until([&] { return cursor() != at; });
    }
    std::string cursor_text() const {
        const std::pair<int, int> at = cursor();
        return "\ncursor at " + std::to_string(at.first) + ", " + std::to_string(at.second);
    }
    std::pair<int, int> cursor() const {
        const std::string s = command_output("tmux -L " + socket_ + " display -p '#{cursor_x} #{cursor_y}'");
        int x = -1, y = -1;
        std::sscanf(s.c_str(), "%d %d", &x, &y);
        return {x, y};
    }
    int engine_pid() const {
        const std::string shell = command_output("tmux -L " + socket_ + " display -p '#{pane_pid}'");
        const std::string child = command_output("pgrep -P " + std::to_string(std::atoi(shell.c_str())) + " revive");
        return std::atoi(child.c_str());
    }

private:
    fs::path dir_;
    std::string socket_, config_;
};

const char* const LOOPER = R"(
.file MAIN
        push_const "Counting"
        display 1
        statement_end
top:    push_block {
            push_small_int 1
            push_small_int 1
            le
            return_truth
        }
        loop_test done
        push_const "I"
        push_small_int 1
        assign
        statement_end
        jump_abs top
done:   return_none
)";

const char* const WAITER = R"(
.file MAIN
        push_const "\xC9\xCD<box>\xCD\xBB \x01"
        push_const "YELLOW"
        display 0x11
        statement_end
        wait_key
        statement_end
        push_const "after"
        display 1
        statement_end
        wait_key
        statement_end
        return_none
)";

class terminal_test : public ::testing::Test {
protected:
    fs::path dir;
    std::string engine = std::string(REVIVE_BUILD_DIR) + "/revive";

    void SetUp() override {
        if (!fs::exists(engine)) GTEST_SKIP() << "the engine is not built";
        if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        dir = fs::temp_directory_path() / ("revive_terminal_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string build(const std::string& name, const std::string& source) {
        const std::string program = (dir / name).string();
        std::string error;
        EXPECT_TRUE(revive::tools::assemble_text(source, program, error)) << error;
        return program;
    }
    std::string run_command(const std::string& program) const { return quoted(engine) + " " + quoted(program); }
};

TEST_F(terminal_test, KeysAndCtrlCInterruptAndTheLastScreenStays) {
    const std::string program = build("LOOP.EXE", LOOPER);
    tmux_session t(dir);
    ASSERT_TRUE(t.start(run_command(program), 80, 25));
    ASSERT_TRUE(t.wait_for("Counting")) << t.capture();
    t.type("x");
    // The cursor waits after the prompt.
    ASSERT_TRUE(t.wait_for("Press [ESC] to abort, any key else to continue", {46, 2})) << t.capture() << t.cursor_text();
    t.type("n");
    // Ctrl-Break once the answer is taken and the program computes again.
    ASSERT_TRUE(t.wait_for_cursor_to_leave({46, 2})) << t.capture();
    t.keys("C-c");
    ASSERT_TRUE(t.wait_for("continue\n\nPress [ESC]")) << t.capture();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Type [ESC] to QUIT, any other key to continue", {46, 5})) << t.capture() << t.cursor_text();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.capture();
    // The terminal's mode, which the shell shows after the exit code.
    ASSERT_TRUE(t.wait_for("icanon")) << t.capture();
    const std::string after = t.capture();
    EXPECT_NE(after.find("Counting"), std::string::npos) << after;
    EXPECT_NE(after.find("Type [ESC] to QUIT"), std::string::npos) << after;
    EXPECT_NE(after.find(" icanon"), std::string::npos) << after;
}

TEST_F(terminal_test, EditingKeysAreDecodedInTheLineEditor) {
    const std::string program = build("APP.EXE", WAITER);
    fs::rename(dir / "APP.OVL", dir / "MOVED.OVL");
    const std::string name = (dir / "MOVED.OVL").string();
    tmux_session t(dir);
    ASSERT_TRUE(t.start(run_command(program), 80, 25));
    ASSERT_TRUE(t.wait_for("Enter new file spec:")) << t.capture();
    // A slip repaired with Left, Del and Right, one more with Backspace;
    // function keys, Home, PgUp, Shift-F1 and Ctrl-Left are refused and
    // leave no trace.
    t.type(name.substr(0, name.size() - 1) + "X" + name.substr(name.size() - 1));
    t.keys("F1 S-F1 C-Left Home PPage Left Left DC Right");
    t.type("Z");
    t.keys("BSpace");
    // The same line shows while Right is still on its way: the cursor tells.
    ASSERT_TRUE(t.wait_for("Enter new file spec:" + name + "\n", {int(20 + name.size()), 1}))
        << t.capture() << t.cursor_text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("<box>")) << t.capture();
    t.keys("F5");  // any key, extended keys included
    ASSERT_TRUE(t.wait_for("after")) << t.capture();
    t.keys("M-q");  // Alt-Q
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.capture();
}

TEST_F(terminal_test, GlyphsColoursAndAResizedTerminal) {
    const std::string program = build("COL.EXE", WAITER);
    tmux_session t(dir);
    ASSERT_TRUE(t.start(run_command(program), 90, 27));
    ASSERT_TRUE(t.wait_for("╔═<box>═╗ ☺")) << t.capture();
    const std::string screen = t.capture();
    // The 80 x 25 grid is centred: one row and five columns in.
    EXPECT_NE(screen.find("\n     ╔═<box>═╗ ☺"), std::string::npos) << screen;
    const std::string coloured = t.capture(true);
    EXPECT_NE(coloured.find("93m"), std::string::npos) << coloured;  // bright yellow

    t.tmux("resize-window -x 60 -y 20");
    ASSERT_TRUE(t.wait_for("needs a terminal of at least 80 x 25")) << t.capture();
    t.tmux("resize-window -x 80 -y 25");
    ASSERT_TRUE(t.wait_for("╔═<box>═╗ ☺")) << t.capture();
    EXPECT_EQ(t.capture().find("needs a terminal"), std::string::npos);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("after")) << t.capture();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.capture();
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(terminal_test, ARecordedSessionReplaysHeadlessToTheSameScreen) {
    const std::string program = build("REC.EXE", LOOPER);
    fs::rename(dir / "REC.OVL", dir / "MOVED.OVL");
    const std::string name = (dir / "MOVED.OVL").string();
    const std::string keys = (dir / "session.keys").string(), screen = (dir / "session.txt").string();
    tmux_session t(dir);
    ASSERT_TRUE(t.start(::quoted(engine) + " --record-keys " + quoted(keys) + " --screen " + quoted(screen) + " " +
                            quoted(program),
                        80, 25));
    // The code file's name with a slip mended in the editor, refused keys
    // included; then a key while the program computes, an answer at the
    // prompt, Ctrl-C while it computes, Esc at the prompt and Ctrl-C at the
    // quit question.
    ASSERT_TRUE(t.wait_for("Enter new file spec:")) << t.capture();
    t.type(name.substr(0, name.size() - 1) + "X" + name.substr(name.size() - 1));
    t.keys("F1 S-F1 Home PPage Left Left DC Right");
    ASSERT_TRUE(t.wait_for("Enter new file spec:" + name + "\n")) << t.capture();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Counting")) << t.capture();
    t.type("x");
    ASSERT_TRUE(t.wait_for("Press [ESC] to abort", {46, 4})) << t.capture() << t.cursor_text();
    t.type("n");
    ASSERT_TRUE(t.wait_for_cursor_to_leave({46, 4})) << t.capture();
    t.keys("C-c");
    ASSERT_TRUE(t.wait_for("continue\n\nPress [ESC]")) << t.capture();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Type [ESC] to QUIT")) << t.capture();
    t.keys("C-c");
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.capture();
    const std::string live = t.capture();

    const std::string recorded = slurp(keys);
    const std::string tail = "{Enter}\n{Ahead}xn{Ahead}{Esc}{Esc}{Break}\n";
    ASSERT_GE(recorded.size(), tail.size()) << recorded;
    EXPECT_EQ(recorded.substr(recorded.size() - tail.size()), tail) << recorded;
    // Keys typed in a burst come while the editor works, some typed ahead.
    std::string joined = recorded;
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    for (size_t at; (at = joined.find("{Ahead}")) != std::string::npos;) joined.erase(at, 7);
    EXPECT_NE(joined.find(name.substr(0, name.size() - 1) + "XL{F1}{Shift-F1}{Home}{PgUp}{Left}{Left}{Del}{Right}{Enter}x"),
              std::string::npos)
        << recorded;

    const std::string replayed = (dir / "replay.txt").string();
    const std::string replay = ::quoted(engine) + " --headless --max-steps 10000000 --keys-file " + quoted(keys) + " " +
                               quoted(program) + " </dev/null >" + quoted(replayed) + " 2>&1";
    const int status = std::system(replay.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(replayed);
    const std::string final_screen = slurp(screen);
    EXPECT_EQ(slurp(replayed), final_screen);
    // The terminal showed it too: the last screen stays on the terminal.
    std::string shown = final_screen;
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    EXPECT_EQ(live.substr(0, shown.size()), shown) << live;
    EXPECT_NE(shown.find("Type [ESC] to QUIT"), std::string::npos) << shown;
}

TEST_F(terminal_test, SignalsRestoreTheTerminal) {
    const std::string program = build("LOOP.EXE", LOOPER);
    // Handled or not by the engine itself: every terminating signal that can
    // be caught (SIGXCPU is what `ulimit -t` sends).
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGPIPE, SIGRTMIN + 3}) {
        SCOPED_TRACE(sig);
        tmux_session t(dir);
        ASSERT_TRUE(t.start(run_command(program), 80, 25));
        ASSERT_TRUE(t.wait_for("Counting")) << t.capture();
        const int pid = t.engine_pid();
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        ASSERT_TRUE(t.wait_for("EXIT=" + std::to_string(128 + sig))) << t.capture();
        ASSERT_TRUE(t.wait_for(" icanon")) << t.capture();  // the terminal is back in its normal mode
    }
}

TEST_F(terminal_test, TheTimeLimitEndsAWaitForAKey) {
    const std::string program = build("WAIT.EXE", WAITER);
    tmux_session t(dir);
    ASSERT_TRUE(t.start("'" + engine + "' --timeout 1 '" + program + "'", 80, 25));
    ASSERT_TRUE(t.wait_for("EXIT=5")) << t.capture();
    ASSERT_TRUE(t.wait_for(" icanon")) << t.capture();
    EXPECT_NE(t.capture().find("revive: time limit reached"), std::string::npos) << t.capture();
}

// The emergency exit works whatever the application does: computing, or
// waiting for a key; the terminal comes back and one line says why.
TEST_F(terminal_test, EmergencyExitFromTheKeyboard) {
    // An application that takes every key, Ctrl-Break included, for ever.
    const char* const keeps_waiting = R"(
.file MAIN
        push_const "Waiting"
        display 1
        statement_end
top:    wait_key
        statement_end
        jump_abs top
)";
    const std::string looper = build("LOOP.EXE", LOOPER), waiter = build("WAIT.EXE", keeps_waiting);
    struct row {
        const char* name;
        const std::string* program;
        const char* wait_text;
        const char* keys;  // sent at once: three Ctrl-Cs count only within a second
        const char* said;
    } rows[] = {
        {"ctrl_backslash_computing", &looper, "Counting", "C-\\\\", "(Ctrl-\\)"},
        {"ctrl_c_thrice_at_a_wait", &waiter, "Waiting", "C-c C-c C-c", "(Ctrl-C three times)"},
        {"ctrl_c_thrice_computing", &looper, "Counting", "C-c C-c C-c", "(Ctrl-C three times)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tmux_session t(dir);
        ASSERT_TRUE(t.start(run_command(*r.program), 80, 25));
        ASSERT_TRUE(t.wait_for(r.wait_text)) << t.capture();
        t.keys(r.keys);
        ASSERT_TRUE(t.wait_for("EXIT=130")) << t.capture();
        EXPECT_TRUE(t.wait_for(std::string("revive: ended from the keyboard ") + r.said + "\nEXIT=130")) << t.capture();
        EXPECT_TRUE(t.wait_for(" icanon")) << t.capture();
    }
}

// Start-up says what it does: a terminal that cannot place the cursor is
// refused, and a redirected standard output explains the headless run.
TEST_F(terminal_test, HonestStart) {
    const std::string program = build("WAIT.EXE", WAITER);
    {
        tmux_session t(dir);
        ASSERT_TRUE(t.start("TERM=dumb " + run_command(program), 80, 25));
        ASSERT_TRUE(t.wait_for("EXIT=1")) << t.capture();
        EXPECT_TRUE(t.wait_for("revive: this terminal (TERM=dumb) cannot place the cursor; run with --headless"))
            << t.capture();
    }
    {
        tmux_session t(dir);
        const std::string out = (dir / "out.txt").string();
        ASSERT_TRUE(t.start(run_command(program) + " >" + quoted(out), 80, 25));
        ASSERT_TRUE(t.wait_for("EXIT=3")) << t.capture();
        std::string screen = t.capture();
        screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());
        EXPECT_NE(screen.find("revive: standard output is not a terminal, so the run is headless"), std::string::npos)
            << screen;
        EXPECT_NE(screen.find("revive: key script exhausted"), std::string::npos) << screen;
    }
}

// The numeric keypad and Alt in tmux, in application keypad mode, with both
// of tmux's TERM values: the same PC key codes, digits and operators typed
// into the line editor, and the recording names each code.
TEST_F(terminal_test, TheKeypadTypesWhatItShowsWhateverTerm) {
    const std::string program = build("PAD.EXE", WAITER);
    fs::rename(dir / "PAD.OVL", dir / "MOVED.OVL");
    std::string first;
    for (const char* term : {"tmux-256color", "xterm-256color"}) {
        SCOPED_TRACE(term);
        const std::string keys = (dir / (std::string(term) + ".keys")).string();
        tmux_session t(dir);
        ASSERT_TRUE(t.start(std::string("TERM=") + term + " " + ::quoted(engine) + " --record-keys " + ::quoted(keys) +
                                " " + ::quoted(program),
                            80, 25));
        ASSERT_TRUE(t.wait_for("Enter new file spec:")) << t.capture();
        t.keys("KP1 KP5 KP+ KP9 KP* KP0 KP. KP7 KP/ KP- KP3");
        ASSERT_TRUE(t.wait_for("Enter new file spec:15+9*0.7/-3")) << t.capture();
        // Keys the editor refuses, then Enter from the keypad.
        t.keys("Home End F1 C-Left M-1 M-Enter M-a KPEnter");
        ASSERT_TRUE(t.wait_for("EXIT=")) << t.capture();
        // The codes, whatever the timing ({Ahead}) and the line breaks.
        std::string recorded = slurp(keys);
        recorded.erase(std::remove(recorded.begin(), recorded.end(), '\n'), recorded.end());
        for (size_t at; (at = recorded.find("{Ahead}")) != std::string::npos;) recorded.erase(at, 7);
        EXPECT_EQ(recorded,
                  "{0x4F31}{0x4C35}{0x4E2B}{0x4939}{0x372A}{0x5230}{0x532E}{0x4737}{0x352F}{0x4A2D}{0x5133}{Home}{End}"
                  "{F1}{Ctrl-Left}{0x7800}{0x1C00}{Alt-A}{Enter}")
            << recorded;
        if (first.empty()) first = recorded;
        else EXPECT_EQ(recorded, first);
    }
}

}  // namespace
