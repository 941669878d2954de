#!/usr/bin/env bash
# Runs one Windows program under wine: the emulator of the Windows build, through which ctest
# lists and runs the tests. The prefix, the display and the prefix's services are those that
# scripts/test-windows.sh set up; run alone it uses the build's prefix and the current display.
#
# Under a full parallel run wine now and then fails to start a program at all. Only that is
# started again, once: a test program that never reached its main function. Every test program
# here is a GoogleTest program, whose first line on its output is "Running main() from ..." (a
# test that fails has always printed it); a program that ended with a failure before that line
# was ended by wine while it set the process up. Wine says why only at times: with its loader's
# status for a DLL that could not be found or mapped (STATUS_DLL_NOT_FOUND, c0000135: exit status
# 53) or initialised (STATUS_DLL_INIT_FAILED, c0000142: exit status 66), after one of its own
# messages ("wine: could not load kernel32.dll, status ...", "wine client error:..."), or with
# nothing at all and another status; so the status and wine's message go into the log line. A
# program that fails before its main every time (a fault in its static set-up) fails the second
# start too, and so the run. Whatever a program does once it runs, its failure, crash or hang
# included, stands. Each start again is also written, as one line, to the file that
# WINE_RUN_RESTARTS names (when it names one), so that a passing run still says how often wine
# failed to start a program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/windows/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}

copies=$(mktemp -d)
trap 'rm -rf "$copies"' EXIT

# One start of the program: its output and its errors pass through unchanged, and a copy of
# each is kept for the judgement below.
attempt() {
  rm -f "$copies/errors"
  mkfifo "$copies/errors"
  tee -- "$copies/errors.txt" <"$copies/errors" >&2 &
  local copier=$!
  local status=0
  wine "$@" 2>"$copies/errors" | tee -- "$copies/output.txt" || status=${PIPESTATUS[0]}
  wait "$copier" || true
  return "$status"
}

never_reached_main() {
  ! grep -q '^Running main() from ' "$copies/output.txt"
}

status=0
attempt "$@" || status=$?
if ((status != 0)) && never_reached_main; then
  why=$(grep -m1 -E '^(wine|err:)' "$copies/errors.txt" || true)
  said="wine-run: wine could not start $1 (exit status $status, the program never reached its main function${why:+; wine said: $why}); starting it again"
  echo "$said" >&2
  if [[ -n ${WINE_RUN_RESTARTS:-} ]]; then echo "$(date -u +%H:%M:%S) $said" >>"$WINE_RUN_RESTARTS"; fi
  status=0
  attempt "$@" || status=$?
fi
exit "$status"
