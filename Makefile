# The two commands of the README: `make test` (everything CI runs) and `make run` (the desktop program: its window
# on a desktop, else its page address for a browser). `make bench` runs the benchmarks in a separate Release build; `make fuzz` runs every fuzz target for
# FUZZ_SECONDS each (e.g. `make fuzz FUZZ_SECONDS=30`), FUZZ_JOBS of them at once, in a clang build of its own.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
BENCH_BUILD := build/release
FUZZ_BUILD := build/fuzz
RUN_BUILD := build/run
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)

.PHONY: all deps run test build-test build-fuzz bench fuzz format format-check clean

all: build-test

deps:
	@./scripts/install-deps

# An optimised build of the desktop program and the service beside it, then the program itself.
run: deps
	@cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_TESTS=OFF >/dev/null
	@cmake --build $(RUN_BUILD) -j $(JOBS) --target quillmar quillmar-service
	@$(RUN_BUILD)/apps/quillmar/quillmar

# Warnings are errors and every test runs under AddressSanitizer and UndefinedBehaviorSanitizer.
build-test: deps
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUILLMAR_WERROR=ON -DQUILLMAR_SANITIZE=ON \
		-DQUILLMAR_TESTS=ON >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)

# clang builds all of src/ there, each library instrumented for the fuzz targets.
build-fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug -DQUILLMAR_WERROR=ON \
		-DQUILLMAR_SANITIZE=ON -DQUILLMAR_TESTS=OFF -DQUILLMAR_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every C++ file as clang-format writes it (`make format` writes them so).
format-check:
	@find src tests bench apps fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null | \
		xargs -0 -r clang-format --dry-run --Werror

# The layout check, the suites, then every fuzz target over its committed corpus and regression inputs (each input once).
test: format-check build-test build-fuzz
	@cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600
	@cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

fuzz: build-fuzz
	@./fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF -DQUILLMAR_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@./bench/run $(BENCH_BUILD)

format:
	@find src tests bench apps fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	@rm -rf build
