#!/usr/bin/env bash
# Checks the C++ sources against .clang-format (layout and sorted includes) and lists the files
# that differ. With a git revision, only the files changed since it; without, every tracked file.
# Tables fenced by "// clang-format off/on" are left as written.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed"; exit 1; }

if [ $# -gt 0 ]; then
    mapfile -t files < <(git diff --name-only --diff-filter=d "$1" -- '*.cpp' '*.h')
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "check-format: no C++ files to check"
    exit 0
fi

# clang-format names each file that differs in its "file:line:col: error:" lines.
mapfile -t failed < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 25 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 >/dev/null |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ ${#failed[@]} -ne 0 ]; then
    echo "check-format: not formatted (run clang-format -i on them):"
    printf '    %s\n' "${failed[@]}"
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
