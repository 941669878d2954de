# The two commands of the README: `make run` and `make test`. Every target first makes
# sure the machine has what it needs (scripts/setup.sh), so both work on a fresh machine.

BUILD      := build
RELEASE    := build/release
FUZZ_BUILD := build/fuzz
WINDOWS    := build/windows
CMAKE_GEN  := -G Ninja

.PHONY: run test setup ui native windows release bench format test-format test-ui test-native test-fuzz test-e2e test-windows

setup:
	@scripts/setup.sh

ui: setup
	npm run --silent build

# The test build: sanitizers on, tests built; build/quolla-test-host lives here.
native: ui
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUOLLA_SANITIZE=ON -DQUOLLA_TESTS=ON >/dev/null
	cmake --build $(BUILD)

# The Windows program and its tests, cross-built with mingw-w64 after the native build (whose
# configuration tool it uses); build/windows/quolla.exe lives here.
windows: native
	cmake -S . -B $(WINDOWS) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug \
	  -DQUOLLA_SANITIZE=ON -DQUOLLA_TESTS=ON >/dev/null
	cmake --build $(WINDOWS)

# The user's program: optimised, no tests.
release: ui
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUOLLA_TESTS=OFF >/dev/null
	cmake --build $(RELEASE)

run: release
	@if [ -x $(RELEASE)/quolla ]; then exec $(RELEASE)/quolla; \
	else echo "make run: the desktop program is not built yet; only the front end and the native libraries were built." >&2; exit 1; fi

test-ui: ui
	npx vitest run --passWithNoTests

test-native: native
	ctest --test-dir $(BUILD) --output-on-failure --timeout 300

test-fuzz: native
	@if [ -x scripts/fuzz-smoke.sh ]; then scripts/fuzz-smoke.sh $(FUZZ_BUILD); fi

# The Windows build's tests under wine on a virtual display.
test-windows: windows
	scripts/test-windows.sh $(WINDOWS) -j3

test-e2e: native
	@if ls e2e/*.test.mjs >/dev/null 2>&1; then npm run --silent test:e2e; fi

# The formatter and linter check: scripts/format.sh rewrites, --check only reports.
format: setup
	@scripts/format.sh

test-format: setup
	@scripts/format.sh --check

test: test-format test-ui test-native test-fuzz test-e2e test-windows

bench: ui
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUOLLA_TESTS=OFF -DQUOLLA_BENCHMARKS=ON >/dev/null
	cmake --build $(RELEASE)
	@for b in $(RELEASE)/bench/*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done
	@if [ -x scripts/bench-e2e.sh ]; then scripts/bench-e2e.sh; fi
