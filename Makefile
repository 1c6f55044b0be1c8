# Quick start:  make demo  (build and run the demo application)
#               make test  (build and run every test, also under the sanitizers)
BUILD   ?= build
ASAN    ?= build-asan
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test test-fast test-asan test-stress test-web web fuzz-smoke clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The demo builds quietly (the log stays in build/build.log) and then runs.
demo:
	@echo "Building revive (log: $(BUILD)/build.log) ..."
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) > $(BUILD)/build.log 2>&1 || (cat $(BUILD)/build.log; exit 1)
	@$(BUILD)/revive $(BUILD)/examples/demo/DEMO.EXE

test-fast: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DREVIVE_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# Every called module placed at the arena start, with fault injection, under
# the sanitizers.
test-stress:
	@cmake -S . -B build-stress -DCMAKE_BUILD_TYPE=Debug -DREVIVE_SANITIZE=ON -DREVIVE_STRESS_ARENA=ON -DREVIVE_FAULT_INJECTION=ON >/dev/null
	@cmake --build build-stress -j $(JOBS)
	@cd build-stress && ctest --output-on-failure -j $(JOBS)

# The browser build (needs emscripten; the native build does not): static
# files in build/web/, served by any static server.
web: build
	@JOBS=$(JOBS) web/build-web $(BUILD) $(BUILD)/web

# The browser build in headless chromium; skipped with the reason where
# emscripten, node or chromium is missing (never in CI: REVIVE_REQUIRE_WEB=1).
test-web: build
	@JOBS=$(JOBS) tests/web/run $(BUILD)

test: test-fast test-asan test-stress test-web

# Each fuzzing harness for a bounded time (FUZZ_SECONDS, default 60).
fuzz-smoke:
	@fuzz/smoke

clean:
	rm -rf $(BUILD) $(ASAN) build-stress
