#!/usr/bin/env bash
# One formatting style for the C++ (.clang-format) and for the TypeScript and the end-to-end
# scripts (.prettierrc.json), and the linter with the React hooks rules (.oxlintrc.json).
#   scripts/format.sh          rewrites every file in place
#   scripts/format.sh --check  changes nothing; fails and names the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."

mode=write
if [[ ${1:-} == --check ]]; then mode=check; fi

mapfile -t cpp_files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h' | while read -r f; do [[ -f $f ]] && echo "$f"; done)
web_paths=(ui e2e bench scripts vite.config.ts vitest.setup.ts)

status=0
if [[ $mode == check ]]; then
  if ! clang-format-14 --dry-run --Werror "${cpp_files[@]}" 2>/tmp/quolla-format.$$; then
    echo "format: these C++ files differ from .clang-format (run scripts/format.sh):" >&2
    grep -o '^[^:]*\.\(cpp\|hpp\|h\)' /tmp/quolla-format.$$ | sort -u >&2
    status=1
  fi
  rm -f /tmp/quolla-format.$$
  if ! npx --no-install prettier --check --log-level warn "${web_paths[@]}"; then
    echo "format: the files above differ from .prettierrc.json (run scripts/format.sh)" >&2
    status=1
  fi
else
  clang-format-14 -i "${cpp_files[@]}"
  npx --no-install prettier --write --log-level warn "${web_paths[@]}"
fi
npx --no-install oxlint -c .oxlintrc.json --deny-warnings --quiet ui e2e bench scripts || { echo "lint: see above" >&2; status=1; }
exit $status
