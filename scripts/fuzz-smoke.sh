#!/usr/bin/env bash
# A short bounded fuzzing run: configures a libFuzzer build in <build-dir> (default build/fuzz),
# builds every fuzz target and runs each for a few seconds, about a minute in all. Fails when a
# target finds a crash, a leak or a sanitizer report; the input is kept in <build-dir>/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
budget=${QUOLLA_FUZZ_SECONDS:-24}

mkdir -p "$build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUOLLA_FUZZ=ON -DQUOLLA_SANITIZE=ON -DQUOLLA_TESTS=OFF &&
       cmake --build "$build" --target quolla_fuzzers; } >"$build/fuzz-build.log" 2>&1; then
  echo "fuzz-smoke: the fuzz build failed:" >&2
  tail -40 "$build/fuzz-build.log" >&2
  exit 1
fi

# The build lists its targets; a list that is missing or empty means nothing was fuzzed, which is
# a failure of the build, never a pass.
list="$build/fuzz/fuzzers.txt"
if [[ ! -f $list ]]; then
  echo "fuzz-smoke: the fuzz build listed no targets ($list is missing)" >&2
  exit 1
fi
mapfile -t fuzzers < <(grep -v '^$' "$list" || true)
if ((${#fuzzers[@]} == 0)); then
  echo "fuzz-smoke: no fuzz targets in $list: nothing was fuzzed" >&2
  exit 1
fi
seconds=$((budget / ${#fuzzers[@]}))
((seconds > 4)) && seconds=4
((seconds < 1)) && seconds=1

findings="$build/fuzz/findings"
mkdir -p "$findings"
failed=0
for entry in "${fuzzers[@]}"; do
  name=${entry%%=*}
  source_dir=${entry#*=}
  corpus="$build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "$source_dir/${name}_corpus" ]] && seeds=("$source_dir/${name}_corpus")
  log="$build/fuzz/$name.log"
  if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -artifact_prefix="$findings/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$log" | tail -1 || true)
    echo "fuzz-smoke: $name ok (${runs:-finished} in ${seconds}s)"
  else
    echo "fuzz-smoke: $name FAILED; its log:" >&2
    tail -40 "$log" >&2
    failed=1
  fi
done
exit $failed
