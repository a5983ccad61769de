#!/usr/bin/env bash
# Formats every C++ file in the repository with the checked-in .clang-format.
#   scripts/format.sh          rewrites the files in place
#   scripts/format.sh --check  changes nothing; fails, naming the files, when one is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null || find src tests bench fuzz tools -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = "--check" ]; then
    if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
        printf '%s\n' "$out" | grep -o '^[^:]*\.\(cpp\|h\):' | sort -u | sed 's/:$//; s/^/not formatted: /' >&2
        echo "run scripts/format.sh to format them" >&2
        exit 1
    fi
    exit 0
fi
clang-format -i "${files[@]}"
