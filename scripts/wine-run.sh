#!/usr/bin/env bash
# Runs one Windows program under wine: the emulator of the Windows build, through which ctest
# lists and runs the tests. The prefix, the display and the prefix's services are those that
# scripts/test-windows.sh set up; run alone it uses the build's prefix and the current display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/windows/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}
exec wine "$@"
