# The two commands of the README: `make test` (everything CI runs) and `make run` (the desktop program, once it
# exists). `make bench` runs the benchmarks in a separate Release build.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
BENCH_BUILD := build/release

.PHONY: all deps test build-test bench format clean

all: build-test

deps:
	@./scripts/install-deps

# Warnings are errors and every test runs under AddressSanitizer and UndefinedBehaviorSanitizer.
build-test: deps
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUILLMAR_WERROR=ON -DQUILLMAR_SANITIZE=ON \
		-DQUILLMAR_TESTS=ON >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)

test: build-test
	@cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF -DQUILLMAR_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@./bench/run $(BENCH_BUILD)

format:
	@find src tests bench apps -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	@rm -rf build
