// What an application does must not depend on where the arena puts its
// modules: the same application run with the default memory and with the
// tightest memory that still starts it, with code in the code file and
// built into the program, with the modules in another directory order and
// with every module padded to the largest length shows the same screen and
// ends with the same exit code. The applications come from a small seeded
// generator (module chains and trees up to the depth limit, parameters,
// loops, errors inside and outside sub-runs) and from fixtures of faults
// that were found.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/api_check.h"
#include "support/e2e.h"

using namespace revive;

namespace {

// One module of a generated application: its own text, what it calls and
// how, and its padded length.
struct call {
    int callee;
    int args;          // parameters passed (0..3)
    bool in_block;     // the call is made inside a sub-run (a block)
    bool block_error;  // the block fails after the call returns
};
struct module {
    std::string name;
    std::vector<call> calls;
    int loop = 0;         // the calls run this many times (0: once, no loop)
    bool error = false;   // a failing statement after the calls
    bool shows_param = false;
    bool quiet = false;   // no lines on entry and at the end
    int length = 0;       // padded length, a multiple of 16
};

struct application {
    std::vector<module> modules;  // modules[0] is the main module
};

// Assembler text of one module; `pad` is the length it is padded to.
std::string module_text(const application& app, const module& mod, int pad) {
    std::ostringstream s, texts;
    int label = 0;
    auto text = [&](const std::string& t) {
        std::string l = "t" + std::to_string(label++);
        texts << l << ": .text \"" << t << "\"\n";
        return l;
    };
    auto show = [&](const std::string& t) { s << "push_const " << text(t) << "\ndisplay 1\nstatement_end\n"; };
    s << ".file " << mod.name << "\n";
    if (!mod.quiet) show("IN " + mod.name);
    if (mod.shows_param) s << "push_const " << text("%1") << "\nvar_ref_or_name\ndisplay 1\nstatement_end\n";
    const std::string counter = mod.loop ? text("N" + mod.name) : "";
    if (mod.loop) {
        s << "push_const " << counter << "\npush_small_int 1\nassign\nstatement_end\n";
        s << "top: push_block {\npush_const " << counter << "\nvar_ref\npush_small_int " << mod.loop
          << "\nle\nreturn_truth\n}\nloop_test done\n";
    }
    for (const call& c : mod.calls) {
        const std::string callee = text(app.modules[size_t(c.callee)].name);
        std::ostringstream invoke;
        invoke << "push_const " << callee << "\n";
        for (int a = 0; a < c.args; ++a) invoke << "push_small_int " << (c.callee * 7 + a) % 100 << "\n";
        invoke << "call_module " << c.args << "\n";
        if (c.in_block) {
            s << "push_const " << text("R") << "\npush_block {\n" << invoke.str();
            if (c.block_error) s << "invalid_op\n";
            s << "push_true\nreturn_truth\n}\nassign_block\nstatement_end\n";
        } else {
            s << invoke.str() << "statement_end\n";
        }
        show("BACK IN " + mod.name);
    }
    if (mod.loop) {
        s << "push_const " << counter << "\npush_const " << counter
          << "\nvar_ref\npush_small_int 1\nadd\nassign\nstatement_end\njump_abs top\ndone:\n";
    }
    if (mod.error) s << "invalid_op\nstatement_end\n";
    if (!mod.quiet) show("END " + mod.name);
    s << "return_none\n" << texts.str() << ".org " << pad << "\n";
    return s.str();
}

enum class layout { as_built, padded, reordered, embedded };

std::string source(const application& app, layout how) {
    int largest = 0;
    for (const module& mod : app.modules) largest = std::max(largest, mod.length);
    std::vector<size_t> order(app.modules.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (how == layout::reordered) std::reverse(order.begin() + 1, order.end());  // the main module stays first
    std::string s = how == layout::embedded ? ".codefile no\n" : "";
    for (size_t i : order) {
        const module& mod = app.modules[i];
        s += module_text(app, mod, how == layout::padded ? largest : mod.length);
    }
    return s;
}

// A deterministic generator: mt19937 is the same everywhere, and only its
// raw output is used.
struct generator {
    std::mt19937 rng;
    explicit generator(uint32_t seed) : rng(seed) {}
    int below(int n) { return int(rng() % uint32_t(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // A tree of modules: each level is one module level, and a call made
    // inside a block adds a sub-run level; `levels` is the depth so far.
    int add(application& app, int levels, int budget) {
        const int id = int(app.modules.size());
        app.modules.push_back({});
        app.modules.back().name = "M" + std::to_string(id);
        module mod;
        mod.name = app.modules.back().name;
        mod.shows_param = chance(40);
        mod.error = chance(15);
        mod.loop = chance(20) ? 2 + below(2) : 0;
        const int children = levels >= 22 || int(app.modules.size()) >= budget ? 0 : chance(75) ? 1 : below(3);
        for (int k = 0; k < children; ++k) {
            call c{};
            c.args = below(4);
            c.in_block = levels + 2 <= 22 && chance(30);
            c.block_error = c.in_block && chance(30);
            c.callee = add(app, levels + 1 + (c.in_block ? 1 : 0), budget);
            mod.calls.push_back(c);
        }
        mod.quiet = chance(25);
        // Lengths from what the code needs to a few times that, so that the
        // ring wraps at different places and a later, longer module reaches
        // past an earlier wrap.
        int need = 8 + (mod.quiet ? 0 : 48) + (mod.shows_param ? 20 : 0) + (mod.loop ? 48 : 0);
        for (const call& c : mod.calls) need += 48 + 2 * c.args + (c.in_block ? 24 : 0);
        const int paragraphs = (need + 15) / 16;
        mod.length = 16 * (paragraphs + (chance(30) ? 2 * paragraphs + below(4 * paragraphs) : below(paragraphs)));
        app.modules[size_t(id)] = mod;
        return id;
    }
};

// A chain to the depth limit: 23 module levels below the main module.
application chain_to_limit() {
    application app;
    for (int i = 0; i <= 23; ++i) {
        module mod;
        mod.name = "C" + std::to_string(i);
        if (i < 23) mod.calls.push_back({i + 1, i % 3, false, false});
        mod.shows_param = i % 3 != 0;
        mod.length = 16 * (16 + (i * 5) % 17);
        app.modules.push_back(mod);
    }
    return app;
}

struct outcome {
    int exit_code = -1;
    std::string screen;
    bool operator==(const outcome&) const = default;
};

// Runs the program in-process through the embedding interface, as
// `revive --headless --max-steps 200000 --keys '' --memory M PROGRAM` would.
outcome run_app(const std::string& program, uint32_t memory) {
    const test::api_outcome run =
        test::run_headless({"--max-steps", "200000", "--keys", "", "--memory", std::to_string(memory), program});
    EXPECT_EQ(run.fault, "");
    outcome o;
    o.exit_code = run.exit_code;
    o.screen = run.screen;
    return o;
}

constexpr uint32_t DEFAULT_MEMORY = 400000;
constexpr uint32_t SEEDS = 100;

// The least free memory that starts an application whose largest module
// has `largest` bytes: an arena of exactly that module (plus the margin).
uint32_t tightest(int largest) { return uint32_t(largest) + 65201; }

// Every variant of the application against the first: the default memory,
// code in the code file, the directory as built.
void check_same_everywhere(const std::string& name, const application& app) {
    SCOPED_TRACE(name);
    int largest = 0;
    for (const module& mod : app.modules) largest = std::max(largest, mod.length);
    struct variant {
        layout how;
        uint32_t memory;
        const char* what;
    } variants[] = {
        {layout::as_built, DEFAULT_MEMORY, "default memory"},
        {layout::as_built, tightest(largest), "tightest memory"},
        {layout::reordered, DEFAULT_MEMORY, "reordered, default memory"},
        {layout::reordered, tightest(largest), "reordered, tightest memory"},
        {layout::padded, DEFAULT_MEMORY, "padded, default memory"},
        {layout::padded, tightest(largest), "padded, tightest memory"},
        {layout::embedded, DEFAULT_MEMORY, "embedded"},
    };
    outcome first;
    for (const variant& v : variants) {
        std::string error;
        const std::string program =
            test::assemble(name + "-" + std::to_string(int(v.how)), source(app, v.how), error);
        ASSERT_FALSE(program.empty()) << error;
        outcome o = run_app(program, v.memory);
        if (&v == variants) {
            first = o;
            // The application ran to its end: neither a start failure nor
            // the step limit.
            ASSERT_TRUE(o.exit_code == 0 || o.exit_code == 1) << o.exit_code << "\n" << o.screen;
            continue;
        }
        EXPECT_EQ(o.exit_code, first.exit_code) << v.what;
        EXPECT_EQ(o.screen, first.screen) << v.what;
    }
    // One byte less than the tightest memory does not start.
    std::string error;
    const std::string program = test::assemble(name + "-0", source(app, layout::as_built), error);
    EXPECT_NE(run_app(program, tightest(largest) - 1), first) << "tightest memory";
}

}  // namespace

TEST(arena_memory, a_longer_module_reaching_past_an_earlier_wrap) {
    // MAIN (160) calls A (48), A calls B (96), B calls C (160), C calls D
    // (224). In an arena of 256 bytes B and C wrap to the start, and D
    // covers A's place too: A must be read again when B returns to it.
    application app;
    const int lengths[] = {160, 48, 96, 160, 224};
    const char* names[] = {"MAIN", "A", "B", "C", "D"};
    for (int i = 0; i < 5; ++i) {
        module mod;
        mod.name = names[i];
        if (i < 4) mod.calls.push_back({i + 1, 0, false, false});
        mod.length = lengths[i];
        mod.quiet = i < 4;
        app.modules.push_back(mod);
    }
    std::string error;
    const std::string program = test::assemble("reach", source(app, layout::as_built), error);
    ASSERT_FALSE(program.empty()) << error;
    ASSERT_EQ(tightest(224), 65425u);
    const outcome o = run_app(program, 65425);
    EXPECT_EQ(o.exit_code, 0);
    std::string shown;
    for (int row = 0; row < 7; ++row) shown += test::screen_row(o.screen, row) + "|";
    EXPECT_EQ(shown, "IN D|END D|BACK IN C|BACK IN B|BACK IN A|BACK IN MAIN||");
    check_same_everywhere("reach", app);
}

TEST(arena_memory, a_chain_to_the_depth_limit) { check_same_everywhere("limit", chain_to_limit()); }

TEST(arena_memory, generated_applications) {
    for (uint32_t seed = 1; seed <= SEEDS; ++seed) {
        generator g(seed);
        application app;
        g.add(app, 0, 5 + int(seed % 12));
        check_same_everywhere("gen" + std::to_string(seed), app);
        if (HasFatalFailure()) return;
    }
}
