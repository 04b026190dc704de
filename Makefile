# make play | test | bench | build  (each does the set-up on a fresh Debian machine first)
# make test builds twice: g++ (normal) and clang (ASan + UBSan), so both compilers stay clean.
JOBS ?= $(shell nproc)
ARGS ?=
CMAKE_FLAGS ?=

.PHONY: setup build play test bench package format clean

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

bench: setup build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS) --target benches
	@for b in build/release/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.05 || exit 1; done

# build/release/brovana_<version>_<arch>.deb; install it with apt-get install ./brovana_*.deb
package: build
	cd build/release && cpack -G DEB

format:
	find src tests bench -name '*.h' -o -name '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
