# The two commands of the README, and the benchmarks.
#   make run    install what is missing, build the release build, start the program
#   make test   install what is missing, build with sanitizers, run every test
#   make bench  build the benchmarks in release and run them

JOBS  ?= $(shell nproc)
CMAKE := cmake -G Ninja -Wno-dev

.PHONY: run test bench deps release

deps:
	@scripts/install-deps

release: deps
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTYX_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

run: release
	build/release/platform/registry/tyxreg export $(ARGS)

test: deps
	@$(CMAKE) -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DTYX_SANITIZE=ON >/dev/null
	@cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test -j $(JOBS) --output-on-failure --timeout 300

bench: deps
	@$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTYX_TESTS=OFF -DTYX_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do if [ -x "$$b" ]; then "$$b" || exit 1; fi; done
