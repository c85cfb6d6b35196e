# Orveth developer commands. Each target installs what it needs first.
#   make run    build the release program and start it
#   make test   build with AddressSanitizer + UBSan, run every test suite, fuzz briefly
#   make fuzz   fuzz the PNG optimizer and every parser of ours for longer
#   make bench  build release and run the benchmarks against peer tools
#   make package  build release and write the bundle tar.gz and the .deb to build/release/packages/;
#               signs the bundle and writes update.json when ORVETH_MINISIGN_KEY is set (README)

.PHONY: deps run test fuzz bench package format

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
	ctest --preset asan -j $(JOBS)
	bash scripts/fuzz-pngopt.sh 60
	bash scripts/fuzz-parsers.sh 15

fuzz: deps
	bash scripts/fuzz-pngopt.sh 900
	bash scripts/fuzz-parsers.sh 300

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bash scripts/bench.sh $(BENCH_ARGS)

ORVETH_RELEASE_URL ?= https://releases.orveth.app
ORVETH_RELEASE_NOTES ?=

package: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target bundle
	cd build/release && cpack -G DEB
	@version=$$(sed -n 's/^ORVETH_VERSION:STRING=//p' build/release/CMakeCache.txt); \
	bundle=build/release/packages/orveth-$$version-linux-x86_64.tar.gz; \
	if [ -n "$$ORVETH_MINISIGN_KEY" ]; then \
	  /usr/bin/python3 scripts/release/sign_release.py --package "$$bundle" --version "$$version" \
	    --url "$(ORVETH_RELEASE_URL)/$$(basename $$bundle)" --notes "$(ORVETH_RELEASE_NOTES)"; \
	else \
	  echo "package: $$bundle is not signed (ORVETH_MINISIGN_KEY is not set; see README)"; \
	fi

format:
	find backend -name '*.cpp' -o -name '*.h' | xargs clang-format -i
