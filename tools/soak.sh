#!/usr/bin/env bash
# The soak: tools/soak.sh [MINUTES] (default 2) runs the panel, offscreen, on the
# misbehaving virtual processor with random user input and random faults, and prints
# its memory (and the processor's), CPU and ticks every 10 s; at random points and at
# the end, on a clean line, every setting the panel shows must be the processor's.
# Fails on a crash, a hang, a write that breaks the link's rules, a setting that
# differs, or memory growth after the first minute (the panel 1 MiB, zq-vproc 4 MiB).
# ZQ_SOAK_SEED=S repeats a run.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-2}"
cmake --preset default >/dev/null
cmake --build --preset default --target zq-soak zq-vproc >/dev/null
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/zq-panel-runtime-$(id -u)}"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
exec build/default/tests/zq-soak --seconds "$((minutes * 60))" ${ZQ_SOAK_SEED:+--seed "$ZQ_SOAK_SEED"}
