#!/usr/bin/env bash
# Formats the project's C++ sources with the repository's .clang-format, or with
# --check only says which files differ from it (and fails if any does), as CI does.
# Usage: tools/format.sh [--check] [FILE...]    (no FILE: every tracked .cpp and .h)
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing: run tools/deps.sh" >&2
  exit 1
fi

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
  else
    mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
  fi
fi
[ ${#files[@]} -eq 0 ] && exit 0

if ! $check; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
# One line for each file that differs, not every difference.
if ! report=$(clang-format --dry-run -Werror --style=file "${files[@]}" 2>&1); then
  echo "Not formatted as .clang-format asks (run tools/format.sh to format them):" >&2
  grep -oE '^[^:]+\.(cpp|h):' <<<"$report" | tr -d ':' | sort -u | sed 's/^/  /' >&2
  exit 1
fi
