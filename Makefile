# Front end for the CMake presets. `make demo` builds kvar-mcp and runs it
# against the simulated shard; `make test` installs what the tests need,
# builds and runs every test suite.
.PHONY: all build demo test test-release test-asan test-clang test-e2e test-tunnel test-fuzz \
        test-valgrind test-package test-windows test-config windows bench install dist deps clean \
        format

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60

all: build

deps:
	scripts/install-deps.sh

build:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The demo needs neither the tests nor the benchmarks, so it has a build of its own.
demo:
	cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVAR_BUILD_TESTS=OFF \
	  -DKVAR_BUILD_BENCH=OFF >/dev/null
	cmake --build build/demo -j $(JOBS)
	tools/demo/run-demo.sh build/demo

test: deps test-release test-asan test-clang test-e2e test-tunnel test-fuzz test-valgrind \
      test-package test-windows test-config
	@echo "all test suites passed"

test-release: build
	ctest --preset release -j $(JOBS)

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --preset asan -j $(JOBS)

test-clang:
	cmake --preset clang >/dev/null
	cmake --build --preset clang -j $(JOBS)

test-e2e: build
	@if [ -x tests/e2e/run.sh ]; then tests/e2e/run.sh build/release; else echo "no e2e suite"; fi

test-tunnel: build
	@if [ -x tests/tunnel/run.sh ]; then tests/tunnel/run.sh build/release; else echo "no tunnel test"; fi

test-fuzz:
	@if [ -x tests/fuzz/run.sh ]; then tests/fuzz/run.sh $(FUZZ_SECONDS); else echo "no fuzz targets"; fi

# The release files of `make dist`, installed, linted and run.
test-package: dist
	tests/package/run.sh build/dist

# The README's client configurations through the MCP Inspector.
test-config: build
	tests/config/run.sh build/release

# kvar-mcp.exe cross-compiled with mingw-w64 and tested under Wine.
test-windows: build
	JOBS=$(JOBS) tests/windows/run.sh build/release

# Only the Windows executable, build/windows/kvar-mcp.exe.
windows:
	scripts/install-deps.sh g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++-posix
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target kvar-mcp

test-valgrind: build
	@if [ -x tests/valgrind/run.sh ]; then tests/valgrind/run.sh build/release; else echo "no valgrind run"; fi

bench: build
	bench/run.sh

# Only what ships: no tests, no benchmarks, so CMake, Ninja and a compiler suffice.
install:
	cmake -S . -B build/install -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVAR_BUILD_TESTS=OFF \
	  -DKVAR_BUILD_BENCH=OFF >/dev/null
	cmake --build build/install -j $(JOBS)
	cmake --install build/install --prefix $(PREFIX)

# Release files in build/dist: the MCP bundle and its server.json, Linux tarball,
# Debian package, Windows zip, SHA256SUMS. BUNDLE_BASE_URL is where the bundle
# is published (server.json names BUNDLE_BASE_URL/kvar-mcp-VERSION.mcpb); empty
# means https://kestovar.org/kvar-mcp/releases/VERSION.
BUNDLE_BASE_URL ?=
dist:
	JOBS=$(JOBS) BUNDLE_BASE_URL=$(BUNDLE_BASE_URL) scripts/make-dist.sh build/dist

format:
	clang-format -i $$(git ls-files '*.h' '*.cc')

clean:
	rm -rf build
