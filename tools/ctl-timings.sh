#!/usr/bin/env bash
# How long each zq-ctl command takes, end to end, against the virtual processor:
# tools/ctl-timings.sh [RUNS] (default 7) prints the median of RUNS runs of each, in
# milliseconds. ZQ_CTL=path times another zq-ctl binary (an older build, say) against
# the same processor. A measurement, not a test: it asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"
cmake --preset default >/dev/null
cmake --build --preset default --target zq-ctl zq-vproc >/dev/null
ctl="${ZQ_CTL:-build/default/ctl/zq-ctl}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/zq-panel-runtime-$(id -u)}"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export LANG=C.UTF-8
unset ZQ_PORT
dir=$(mktemp -d)
mkfifo "$dir/console"
build/default/vproc/zq-vproc --link "$dir/tty" <"$dir/console" >"$dir/out" 2>/dev/null &
vproc=$!
exec 7>"$dir/console"  # the processor's front panel, kept open
trap 'kill "$vproc" 2>/dev/null; rm -rf "$dir"' EXIT
while [ ! -s "$dir/out" ]; do sleep 0.05; done
port="$dir/tty"
"$ctl" -p "$port" save "$dir/preset.dat" >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
time_of() {
  local label=$1
  shift
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$ctl" -p "$port" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
  done | median | xargs printf '%-30s %5s ms\n' "$label"
}
time_of "show" show
time_of "get MusicVolume" get MusicVolume
time_of "get MicEQ8kHz (reported last)" get MicEQ8kHz
time_of "set EchoLevel=12" set EchoLevel=12
time_of "set MusicVolume=20" set MusicVolume=20
time_of "set EchoLevel=+1" set EchoLevel=+1
"$ctl" -p "$port" mute on >/dev/null 2>&1 || true
time_of "mute on (muted already)" mute on
time_of "mute off (sound on already)" mute off
time_of "recall 2" recall 2
time_of "store 5" store 5
time_of "save" save "$dir/saved.dat"
time_of "send" send "$dir/preset.dat"
time_of "reset" reset
time_of "store-init" store-init
