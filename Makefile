# make play | test | bench | build  (each does the set-up on a fresh Debian machine first)
# make test builds twice: g++ (normal) and clang (ASan + UBSan), so both compilers stay clean.
JOBS ?= $(shell nproc)
ARGS ?=
CMAKE_FLAGS ?=

.PHONY: setup build play test bench package format clean fuzz fuzz-run

setup:
	@bash scripts/setup-deps.sh

build/release/CMakeCache.txt:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: setup build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS)

play: build
	./build/release/src/app/brovana $(ARGS)

test: setup
	cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBROVANA_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/debug -j $(JOBS)
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBROVANA_BENCH=OFF -DBROVANA_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)
	cd build/debug && ctest --output-on-failure -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz-run FUZZ_RUNS=3000

bench: setup build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS) --target benches
	@for b in build/release/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.05 || exit 1; done

# The data-file loader under libFuzzer (clang, ASan, UBSan), seeded with the bundled assets.
FUZZ_RUNS ?= 200000
fuzz: setup
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DBROVANA_FUZZ=ON -DBROVANA_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/fuzz -j $(JOBS) --target fuzz_data_files

fuzz-run: fuzz
	mkdir -p build/fuzz/corpus
	build/fuzz/fuzz/fuzz_data_files -runs=$(FUZZ_RUNS) -max_len=16384 -timeout=10 build/fuzz/corpus assets

# build/release/brovana_<version>_<arch>.deb; install it with apt-get install ./brovana_*.deb
package: build
	cd build/release && cpack -G DEB

format:
	find src tests bench -name '*.h' -o -name '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
