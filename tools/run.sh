#!/usr/bin/env bash
# Installs what is missing, builds the panel and the virtual processor (only those),
# starts the virtual processor and the panel attached to it. The virtual processor is
# COM 1; real serial devices follow (COM 2 on: /dev/ttyUSB0-3, /dev/ttyACM0-3,
# /dev/ttyS0-6).
# Usage: tools/run.sh [--model zq-5100|zq-4]   (both programs as that model)
set -euo pipefail
cd "$(dirname "$0")/.."

model=()
while [ $# -gt 0 ]; do
  case "$1" in
    --model) [ $# -ge 2 ] || { echo "--model needs a model: zq-5100 or zq-4" >&2; exit 2; }
             model=(--model "$2"); shift 2 ;;
    --model=*) model=(--model "${1#--model=}"); shift ;;
    *) echo "usage: tools/run.sh [--model zq-5100|zq-4]" >&2; exit 2 ;;
  esac
done

# Whether the display the panel would open answers, before anything is installed or
# built: an X server's socket for a local DISPLAY (a file, or Linux's abstract one),
# its TCP port for a remote one, or xdpyinfo where it is installed.
display_answers() {
  [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] || return 1
  if command -v xdpyinfo >/dev/null 2>&1; then
    xdpyinfo >/dev/null 2>&1
    return
  fi
  local host="${DISPLAY%%:*}" n="${DISPLAY#*:}"
  n="${n%%.*}"
  case "$host" in
    "" | unix) [ -S "/tmp/.X11-unix/X$n" ] || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix ;;
    *) timeout 2 bash -c "exec 3<>/dev/tcp/$host/$((6000 + n))" 2>/dev/null ;;
  esac
}
if ! display_answers; then
  if [ -n "${DISPLAY:-}" ]; then
    echo "No X server answers at DISPLAY=$DISPLAY: start zq-panel from a desktop session." >&2
  else
    echo "No desktop display found (DISPLAY is not set): start zq-panel from a desktop session." >&2
  fi
  echo "Without a desktop, run it on a virtual display (Xvfb):" >&2
  echo "  tools/deps.sh screenshot   # installs Xvfb, among others" >&2
  echo "  xvfb-run -a tools/run.sh" >&2
  exit 1
fi

tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zq-panel zq-vproc  # not the tests and benchmarks

# Without a session's runtime folder, the panel and the virtual processor get one of
# their own. It is in /tmp, where another user could have made it first: it must be
# this user's own, a real folder, and is kept at mode 0700.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="/tmp/zq-panel-runtime-$(id -u)"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  if [ -L "$XDG_RUNTIME_DIR" ] || [ ! -d "$XDG_RUNTIME_DIR" ] || [ ! -O "$XDG_RUNTIME_DIR" ] ||
     ! chmod 700 "$XDG_RUNTIME_DIR"; then
    echo "$XDG_RUNTIME_DIR is not a folder of your own: remove it, or set XDG_RUNTIME_DIR." >&2
    exit 1
  fi
  export XDG_RUNTIME_DIR
fi
mkdir -p -m 700 "$XDG_RUNTIME_DIR/zq-vproc"
link="$XDG_RUNTIME_DIR/zq-vproc/ttyZQ"

# The virtual processor keeps this terminal as its input: its front-panel commands
# (help, set, mute, recall, ...) can be typed here while the panel runs.
build/default/vproc/zq-vproc "${model[@]}" --link "$link" --quiet <&0 &
vproc=$!
trap 'kill "$vproc" 2>/dev/null || true; wait "$vproc" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "$link" ] && break
  # It stops at once on an option it refuses (an unknown model), and has said why.
  if [ -z "$(jobs -rp)" ]; then
    status=0
    wait "$vproc" || status=$?
    exit "$status"
  fi
  sleep 0.1
done

real=""
for d in /dev/ttyUSB{0..3} /dev/ttyACM{0..3} /dev/ttyS{0..6}; do real="$real,$d"; done
if [ -t 0 ]; then
  echo "The panel is on the virtual processor at COM 1. Type 'help' here for the processor's front panel."
fi
ZQ_PANEL_PORTS="$link$real" build/default/zq-panel "${model[@]}"
