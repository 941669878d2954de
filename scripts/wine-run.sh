#!/usr/bin/env bash
# Runs one Windows program under wine: the emulator of the Windows build, through which ctest
# lists and runs the tests. The prefix, the display and the prefix's services are those that
# scripts/test-windows.sh set up; run alone it uses the build's prefix and the current display.
#
# Under a full parallel run wine now and then fails to start a program at all. Only that is
# started again, once, and it is told from the program's own failure by both of these:
# - the program never reached its main function: a GoogleTest program's first line on its
#   output, "Running main() from ...", is missing (a test that fails has always printed it);
# - wine ended the process as it ends one it could not start: with its loader's status for a DLL
#   that could not be found or mapped (STATUS_DLL_NOT_FOUND, c0000135: exit status 53) or whose
#   initialisation failed (STATUS_DLL_INIT_FAILED, c0000142: exit status 66), which it reports
#   only on a debug channel (so nothing at all under WINEDEBUG=-all), or after one of its own
#   messages for a process it cannot set up ("wine: could not load kernel32.dll, status ...",
#   "wine: failed to create main module ...", "wine client error:..." and the like).
# Whatever a program does once it runs, its failure, crash or hang included, stands. Each start
# again is also written, as one line, to the file that WINE_RUN_RESTARTS names (when it names
# one), so that a passing run still says how often wine failed to start a program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/windows/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}

wine_messages='^(wine: (could not load kernel32\.dll|could not find BaseThreadInitThunk|failed to create main module|failed to start|failed to load start\.exe|failed to map the shared user data)|wine client error:|could not exec wineserver|for some mysterious reason, the wine server failed to run)'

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

not_started_by_wine() {
  local status=$1
  grep -q '^Running main() from ' "$copies/output.txt" && return 1
  [[ $status == 53 || $status == 66 ]] || grep -qE "$wine_messages" "$copies/errors.txt"
}

status=0
attempt "$@" || status=$?
if ((status != 0)) && not_started_by_wine "$status"; then
  said="wine-run: wine could not start $1 (exit status $status, the program never reached its main function); starting it again"
  echo "$said" >&2
  if [[ -n ${WINE_RUN_RESTARTS:-} ]]; then echo "$(date -u +%H:%M:%S) $said" >>"$WINE_RUN_RESTARTS"; fi
  status=0
  attempt "$@" || status=$?
fi
exit "$status"
