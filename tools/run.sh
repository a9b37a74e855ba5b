#!/usr/bin/env bash
# Installs what is missing, builds zq-panel, starts the virtual processor and the
# panel attached to it. The virtual processor is COM 1; real serial devices follow
# (COM 2 on: /dev/ttyUSB0-3, /dev/ttyACM0-3, /dev/ttyS0-6).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No desktop display found (DISPLAY is not set): start zq-panel from a desktop session." >&2
  exit 1
fi

runtime="${XDG_RUNTIME_DIR:-/tmp/zq-panel-runtime-$(id -u)}"
mkdir -p -m 700 "$runtime/zq-vproc"
link="$runtime/zq-vproc/ttyZQ"

# The virtual processor keeps this terminal as its input: its front-panel commands
# (help, set, mute, recall, ...) can be typed here while the panel runs.
build/default/vproc/zq-vproc --link "$link" --quiet <&0 &
vproc=$!
trap 'kill "$vproc" 2>/dev/null || true; wait "$vproc" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

real=""
for d in /dev/ttyUSB{0..3} /dev/ttyACM{0..3} /dev/ttyS{0..6}; do real="$real:$d"; done
if [ -t 0 ]; then
  echo "The panel is on the virtual processor at COM 1. Type 'help' here for the processor's front panel."
fi
ZQ_PANEL_PORTS="$link$real" build/default/zq-panel
