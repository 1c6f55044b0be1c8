# Quick start:  make demo  (set up, build and run the demo application)
#               make test  (set up, build and run every test, also under the sanitizers)
# Both install the Debian packages they need first (tools/setup-deps, which
# says what it installs; REVIVE_NO_SETUP=1 skips it).
BUILD   ?= build
ASAN    ?= build-asan
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
SETUP   = tools/setup-deps
# Every test binary runs in a random order, three times over: a test that
# depends on another's leftovers fails.
GTEST   ?= GTEST_SHUFFLE=1 GTEST_REPEAT=3

.PHONY: all build demo package test setup-test test-fast test-asan test-stress test-tsan test-web web fuzz-smoke clean

all: build

# Configures BUILD (quietly: the log is BUILD/configure.log) and prints what
# the build can do (terminal, PNG dumps, tests); on failure the whole log.
define configure
	@mkdir -p $(1)
	@cmake -S . -B $(1) $(2) > $(1)/configure.log 2>&1 || (cat $(1)/configure.log; exit 1)
	@sed -n 's/^-- revive  /  /p' $(1)/configure.log
endef

build:
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the demo needs: the engine, the assembler and the example
# applications; quietly (the log stays in BUILD/build.log), then it runs.
demo:
	@$(SETUP) demo
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@echo "Building the engine and the demo (log: $(BUILD)/build.log) ..."
	@cmake --build $(BUILD) -j $(JOBS) --target revive examples > $(BUILD)/build.log 2>&1 || (cat $(BUILD)/build.log; exit 1)
	@$(BUILD)/revive $(BUILD)/examples/demo/DEMO.EXE

setup-test:
	@$(SETUP) test

test-fast:
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DREVIVE_REQUIRE_TESTS=ON)
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && $(GTEST) ctest --output-on-failure -j $(JOBS)

test-asan:
	@mkdir -p $(ASAN)
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DREVIVE_SANITIZE=ON -DREVIVE_REQUIRE_TESTS=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 $(GTEST) ctest --output-on-failure -j $(JOBS)

# Every called module placed at the arena start, with fault injection, under
# the sanitizers.
test-stress:
	@cmake -S . -B build-stress -DCMAKE_BUILD_TYPE=Debug -DREVIVE_SANITIZE=ON -DREVIVE_STRESS_ARENA=ON -DREVIVE_FAULT_INJECTION=ON -DREVIVE_REQUIRE_TESTS=ON >/dev/null
	@cmake --build build-stress -j $(JOBS)
	@cd build-stress && $(GTEST) ctest --output-on-failure -j $(JOBS)

# The browser build (needs emscripten; the native build does not): static
# files in build/web/, served by any static server.
web: build
	@JOBS=$(JOBS) web/build-web $(BUILD) $(BUILD)/web

# The browser build in headless chromium; skipped with the reason where
# emscripten, node or chromium is missing (never in CI: REVIVE_REQUIRE_WEB=1).
test-web: build
	@JOBS=$(JOBS) tests/web/run $(BUILD)

# Two engines in two threads under ThreadSanitizer: only the engine library,
# the command line (for the expected screens) and that one test are built.
test-tsan:
	@if [ ! -f src/run/api.cpp ]; then echo "test-tsan: skipped, the embedding interface is not implemented yet"; else \
	  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREVIVE_TSAN=ON >/dev/null && \
	  cmake --build build-tsan -j $(JOBS) --target revive test_api_threads && \
	  cd build-tsan && TSAN_OPTIONS=halt_on_error=1 $(GTEST) ctest --output-on-failure -R '^api_threads$$'; fi

test: setup-test test-fast test-asan test-stress test-tsan test-web

# The Debian package (BUILD/revive_VERSION_ARCH.deb), checked by lintian:
# any error fails.
package: build
	@$(SETUP) package
	@cd $(BUILD) && rm -f revive_*.deb && cpack -G DEB >cpack.log 2>&1 || (cat $(BUILD)/cpack.log; exit 1)
	@cd $(BUILD) && lintian --fail-on error revive_*.deb && echo "$(BUILD)/$$(ls revive_*.deb): lintian finds no errors"

# Each fuzzing harness for a bounded time (FUZZ_SECONDS, default 60).
fuzz-smoke:
	@$(SETUP) fuzz
	@fuzz/smoke

clean:
	rm -rf $(BUILD) $(ASAN) build-stress build-tsan
