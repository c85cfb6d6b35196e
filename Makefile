# Orveth developer commands. Each target installs what it needs first.
#   make run    build the release program and start it
#   make test   build with AddressSanitizer + UBSan, run every test suite, fuzz briefly
#   make fuzz   fuzz the PNG optimizer and every parser of ours for longer
#   make bench  build release and run the benchmarks against peer tools

.PHONY: deps run test fuzz bench format

JOBS ?= $(shell nproc)

deps:
	bash scripts/install-deps.sh

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target orveth
	./build/release/bin/orveth

test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	bash scripts/fuzz-pngopt.sh 60
	bash scripts/fuzz-parsers.sh 15
	ctest --preset asan -j $(JOBS)

fuzz: deps
	bash scripts/fuzz-pngopt.sh 900
	bash scripts/fuzz-parsers.sh 300

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bash scripts/bench.sh $(BENCH_ARGS)

format:
	find backend -name '*.cpp' -o -name '*.h' | xargs clang-format -i
