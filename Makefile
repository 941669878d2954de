# The two commands of the README: `make run` and `make test`. Every target first makes
# sure the machine has what it needs (scripts/setup.sh), so both work on a fresh machine.
#
# Each build has a folder of its own: build/ (sanitizers and tests), build/release (the user's
# program), build/bench (optimised, with the benchmarks), build/fuzz (libFuzzer targets),
# build/windows (the Windows program's test build, cross-built, and its tests),
# build/windows-release (the Windows program to ship, beside Microsoft's loader). Work is
# done only when its inputs changed: the front end is built again only when a file it is made
# from is newer than dist/index.html, and a build folder is configured again only when this file
# changed (CMake itself notices changes to the CMakeLists.txt files).

BUILD      := build
RELEASE    := build/release
BENCH      := build/bench
FUZZ_BUILD := build/fuzz
WINDOWS    := build/windows
WINDOWS_RELEASE := build/windows-release
CMAKE_GEN  := -G Ninja

# Everything the front end's build reads. The page itself ends up in the asset table, so a fresh
# dist/ also makes the native builds compress it again.
UI_INPUTS := $(shell find ui -type f) $(wildcard scripts/*.ts) package.json package-lock.json tsconfig.json vite.config.ts vitest.setup.ts
UI_OUTPUT := dist/index.html

.PHONY: run test setup ui native windows release bench format test-format test-ui test-native test-fuzz test-e2e test-windows

setup:
	@scripts/setup.sh

ui: setup $(UI_OUTPUT)

# The stamp of a front end build is its index.html, which Vite writes last; a failed build leaves
# it out of date (or gone), so the next run builds again.
$(UI_OUTPUT): $(UI_INPUTS) | setup
	npm run --silent build

# configure(<folder>, <options>): configures quietly and shows CMake's whole output when it fails.
define configure
@mkdir -p $(1)
@cmake -S . -B $(1) $(CMAKE_GEN) $(2) >$(1)/configure.log 2>&1 || { \
  cat $(1)/configure.log >&2; echo "configuring $(1) failed (the output above is in $(1)/configure.log)" >&2; exit 1; }
@touch $@
endef

$(BUILD)/configured.stamp: Makefile | setup
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Debug -DQUOLLA_SANITIZE=ON -DQUOLLA_TESTS=ON -DQUOLLA_BENCHMARKS=OFF)

$(RELEASE)/configured.stamp: Makefile | setup
	$(call configure,$(RELEASE),-DCMAKE_BUILD_TYPE=Release -DQUOLLA_SANITIZE=OFF -DQUOLLA_TESTS=OFF -DQUOLLA_BENCHMARKS=OFF)

$(BENCH)/configured.stamp: Makefile | setup
	$(call configure,$(BENCH),-DCMAKE_BUILD_TYPE=Release -DQUOLLA_SANITIZE=OFF -DQUOLLA_TESTS=OFF -DQUOLLA_BENCHMARKS=ON)

# Its configuration reads the native build's configuration tool, so the native build comes first
# (also under make -j).
$(WINDOWS)/configured.stamp: Makefile | setup native
	$(call configure,$(WINDOWS),-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug -DQUOLLA_SANITIZE=ON -DQUOLLA_TESTS=ON -DQUOLLA_CONFIG_BUILD_TOOL=$(abspath $(BUILD))/config/quolla-config-build -DQUOLLA_RELEASE_PROGRAM=$(abspath $(WINDOWS_RELEASE))/quolla.exe)

# The Windows program to ship: optimised, no debug information, no undefined-behaviour traps.
$(WINDOWS_RELEASE)/configured.stamp: Makefile | setup native
	$(call configure,$(WINDOWS_RELEASE),-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DQUOLLA_SANITIZE=OFF -DQUOLLA_TESTS=OFF -DQUOLLA_CONFIG_BUILD_TOOL=$(abspath $(BUILD))/config/quolla-config-build)

# The test build: sanitizers on, tests built; build/quolla-test-host lives here.
native: ui $(BUILD)/configured.stamp
	@cmake --build $(BUILD)

# The Windows program and its tests, cross-built with mingw-w64 after the native build (whose
# configuration tool it uses): the test build build/windows/quolla.exe, and the program to ship,
# build/windows-release/quolla.exe with WebView2Loader.dll beside it (only that target is built
# there). The tests of the test build also start the program to ship.
windows: native $(WINDOWS)/configured.stamp $(WINDOWS_RELEASE)/configured.stamp
	@cmake --build $(WINDOWS_RELEASE) --target quolla
	@cmake --build $(WINDOWS)

# The user's program: optimised, no tests, and nothing but the program.
release: ui $(RELEASE)/configured.stamp
	@cmake --build $(RELEASE) --target quolla

run: release
	@exec $(RELEASE)/quolla

test-ui: ui
	npx vitest run

test-native: native
	ctest --test-dir $(BUILD) --output-on-failure --timeout 300

test-fuzz: native
	@scripts/fuzz-smoke.sh $(FUZZ_BUILD)

# The Windows build's tests under wine on a virtual display.
test-windows: windows
	scripts/test-windows.sh $(WINDOWS) -j3

test-e2e: native
	@npm run --silent test:e2e

# The formatter and linter check: scripts/format.sh rewrites, --check only reports.
format: setup
	@scripts/format.sh

test-format: setup
	@scripts/format.sh --check

test: test-format test-ui test-native test-fuzz test-e2e test-windows

bench: ui $(BENCH)/configured.stamp
	@cmake --build $(BENCH)
	@for b in $(BENCH)/bench/*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done
	@scripts/bench-e2e.sh $(BENCH)/quolla-test-host
	@node bench/tree/tree-check-bench.mjs
