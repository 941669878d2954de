#!/usr/bin/env bash
# The browser benchmarks of the bridge and of the tree canvas: Chromium against the optimised
# test host of `make bench` (build/bench/quolla-test-host, or the program named as the first
# argument). Prints figures and ratios; never fails on timing.
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build/bench/quolla-test-host}
if [[ ! -x $host ]]; then
  echo "bench-e2e: $host is not built" >&2
  exit 1
fi
echo "Bridge in Chromium against $host"
QUOLLA_TEST_HOST=$host node bench/host/bridge-bench.mjs
echo
echo "Tree canvas in Chromium against $host, beside the canvas kit alone"
QUOLLA_TEST_HOST=$host node bench/canvas/canvas-bench.mjs
echo
echo "Script bundle in Chromium: $host against a static file server"
QUOLLA_TEST_HOST=$host node bench/host/bundle-bench.mjs
