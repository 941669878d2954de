#!/usr/bin/env bash
# Runs the Windows build's tests under wine: a prefix of the build's own (made once), a virtual
# display on a free number, and the prefix's services started detached before ctest (a service
# started under ctest would inherit its pipes and keep it waiting). Everything started here is
# stopped again here, by its pid or through its own prefix.
#   scripts/test-windows.sh <build folder> [ctest arguments...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT

for _ in $(seq 100); do
  [[ -s $display_file ]] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "test-windows: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -s $display_file ]] || { echo "test-windows: Xvfb named no display within 10 s" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$display_file")

# A new prefix is made once (about 20 s); then the prefix's server stays up for the whole run and
# its services start detached from every pipe.
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  timeout 300 wineboot -i </dev/null >/dev/null 2>&1 ||
    { echo "test-windows: wine did not make its prefix within 300 s" >&2; exit 1; }
  # wineboot leaves its server running for a moment; a second server of the prefix would refuse.
  timeout 60 wineserver -w || { echo "test-windows: wine's server did not stop within 60 s" >&2; exit 1; }
fi
wineserver -p
timeout 180 wine cmd /c exit </dev/null >/dev/null 2>&1 ||
  { echo "test-windows: wine did not start its prefix's services within 180 s" >&2; exit 1; }
# wine's desktop process (explorer.exe /desktop) would otherwise be started by the first test that
# makes a window, inheriting that test's standard error: ctest then waits on a test that passed
# until its time-out, for as long as the desktop lives (a desktop that wine started itself ends
# a few seconds after the last window, so this comes and goes). Started here, detached, it stays
# until the prefix's server stops. wine starts it through start.exe, in the new session's process
# group, where it is recognised by its Windows command line.
setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
desktop=$!
desktop_up() { pgrep -g "$desktop" -fx 'C:\\windows\\system32\\explorer\.exe /desktop' >/dev/null; }
for _ in $(seq 600); do
  desktop_up && break
  pgrep -g "$desktop" >/dev/null || { echo "test-windows: wine's desktop ended as it started" >&2; exit 1; }
  sleep 0.1
done
desktop_up || { echo "test-windows: wine's desktop did not start within 60 s" >&2; exit 1; }

# Every case runs once: a failure of a test fails the run. Only a program that wine itself could
# not start is started again, by scripts/wine-run.sh (which says how that is told apart); each such
# start is logged, and their count closes the run, passed or failed.
export WINE_RUN_RESTARTS=$build/wine-restarts.log
: >"$WINE_RUN_RESTARTS"
status=0
ctest --test-dir "$build" --output-on-failure --timeout 180 "$@" || status=$?
restarts=$(wc -l <"$WINE_RUN_RESTARTS")
if ((restarts > 0)); then
  echo "test-windows: wine could not start a program $restarts time(s); each was started again:"
  cat "$WINE_RUN_RESTARTS"
else
  echo "test-windows: wine started every program at the first attempt (0 started again)"
fi
exit "$status"
