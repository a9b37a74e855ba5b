#!/usr/bin/env bash
# Installs what is missing, builds zq-panel and runs every test through CTest, headless,
# then the fuzzers when ZQ_FUZZ_SECONDS (or CI) asks for them.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/zq-panel-runtime-$(id -u)}"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
tools/check-package.sh build/default  # install, desktop files and the Debian package
ctest --preset default -j "$(nproc)"
# The fuzzers, ZQ_FUZZ_SECONDS each (60 under CI, otherwise none unless asked for).
fuzz_seconds="${ZQ_FUZZ_SECONDS:-$([ "${CI:-}" = true ] && echo 60 || echo 0)}"
if [ "$fuzz_seconds" -gt 0 ]; then tools/fuzz.sh "$fuzz_seconds"; fi
