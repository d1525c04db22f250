# The two commands of the README, and the benchmarks.
#   make run    install what is missing, build the release build, start the
#               editor (make run ARGS=file.tyx opens a file)
#   make test   install what is missing, build optimised (RelWithDebInfo) with
#               the sanitizers, run every test
#   make bench  build the benchmarks in release and run them
#   make fuzz   build the libFuzzer targets with clang and run each for
#               FUZZ_SECONDS (docs/fuzzing.md)

JOBS  ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE := cmake -G Ninja -Wno-dev

.PHONY: run test bench fuzz deps release

deps:
	@scripts/install-deps

release: deps
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTYX_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

run: release
	build/release/Tools/TYXEditor/tyxeditor $(ARGS)

test: deps
	@$(CMAKE) -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTYX_SANITIZE=ON >/dev/null
	@cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test -j $(JOBS) --output-on-failure --timeout 300

bench: deps
	@$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTYX_TESTS=OFF -DTYX_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do if [ -x "$$b" ]; then "$$b" || exit 1; fi; done

fuzz: deps
	@$(CMAKE) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DTYX_FUZZ=ON -DTYX_TESTS=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	@for f in $$(find build/fuzz -type f -name 'fuzz_*' ! -name 'fuzz_seeds_*' -perm -u+x | sort); do \
	  n=$${f##*/fuzz_}; c=$$(find . -path ./build -prune -o -type d -path "*/tests/fuzz/corpus/$$n" -print | head -1); \
	  s=$$(dirname $$f)/fuzz-$$n-seeds; [ -d $$s ] || s=; \
	  mkdir -p build/fuzz/found/$$n; echo "== $$n ($(FUZZ_SECONDS) s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -max_len=1048576 -timeout=44 -artifact_prefix=build/fuzz/ \
	    build/fuzz/found/$$n $$c $$s || exit 1; \
	done
