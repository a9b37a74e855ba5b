#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the sources, builds zq-panel with
# warnings as errors and runs every test through CTest, headless; then builds the tests
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them once more;
# then the fuzzers when ZQ_FUZZ_SECONDS (or CI) asks for them.
# tools/test.sh --quick: the loop while working: one build and the tests labelled quick
# (no window, no browser, no broker; tests/README.md says how to run other parts).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --quick ]; then
  tools/deps.sh build
  export QT_QPA_PLATFORM=offscreen
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/zq-panel-runtime-$(id -u)}"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  cmake --preset default >/dev/null
  cmake --build --preset default
  exec ctest --preset default -j "$(nproc)" -L quick
elif [ $# -gt 0 ]; then
  echo "usage: tools/test.sh [--quick]" >&2
  exit 2
fi

# The fuzzers, ZQ_FUZZ_SECONDS each (60 under CI, otherwise none unless asked for).
fuzz_seconds="${ZQ_FUZZ_SECONDS:-$([ "${CI:-}" = true ] && echo 60 || echo 0)}"
# Everything the steps below need, in one list, before any of them starts.
needs=(build test package)
if [ "$fuzz_seconds" -gt 0 ]; then needs+=(fuzz); fi
tools/deps.sh "${needs[@]}"
tools/format.sh --check  # tools/format.sh formats
# Before the build too: it runs Qt programs (the icon drawing).
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/zq-panel-runtime-$(id -u)}"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
cmake --preset default >/dev/null
cmake --build --preset default
tools/check-package.sh build/default  # install, desktop files and the Debian package
ctest --preset default -j "$(nproc)"
# After the ordinary build, so that the two never compete for a small machine's cores.
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"
if [ "$fuzz_seconds" -gt 0 ]; then tools/fuzz.sh "$fuzz_seconds"; fi
# The soak, ZQ_SOAK_MINUTES long (2 under CI, otherwise none unless asked for).
soak_minutes="${ZQ_SOAK_MINUTES:-$([ "${CI:-}" = true ] && echo 2 || echo 0)}"
if [ "$soak_minutes" -gt 0 ]; then tools/soak.sh "$soak_minutes"; fi
