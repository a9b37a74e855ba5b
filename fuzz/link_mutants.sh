#!/usr/bin/env bash
# Deliberately broken links that fuzz_link must find. Each is link/link.cpp with one
# small change, built on its own (preset "fuzz", in build/fuzz-mutants) and fuzzed from
# the seeds in fuzz/corpus/link for at most SECONDS (default 60); the script fails when
# any of them is not found within that bound. tools/fuzz.sh runs it after fuzz_link.
# Usage: fuzz/link_mutants.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out=build/fuzz-mutants
src="$out/source"
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=32}"

# name | the text of link/link.cpp | what it becomes
mutants=(
  "no reply to a refused frame
|  port_.write(s_.RxReply);
|  if (s_.RxReply[0] == static_cast<char>(wire::kReplyTaken)) port_.write(s_.RxReply);"
  "the check byte ignored
|  if (s_.RxLastCount >= 4 && wire::isWellFormed(s_.RxData)) {
|  if (s_.RxLastCount >= 4 && static_cast<uint8_t>(s_.RxData[0]) == wire::kFrameStart) {"
  "the download not waiting for its acknowledgement
|  if (s_.DownloadStep == 0 || s_.TxParam != 0) return;
|  if (s_.DownloadStep == 0) return;"
  "giving up after nine transmissions
|  if (s_.TxRetries > 1) {
|  if (s_.TxRetries > 2) {"
  "any first byte taken as an acknowledgement
|    if (s_.RxData.isEmpty() || static_cast<uint8_t>(s_.RxData[0]) != wire::kFrameStart) {
|    if (s_.RxData.isEmpty()) {"
  "a short read taken as a frame (the decoder's buffer reused, its count not checked)
|  s_.RxData = port_.readAll();
  s_.RxReply = QByteArray(1, static_cast<char>(wire::kReplyRefused));
  if (s_.RxLastCount >= 4 && wire::isWellFormed(s_.RxData)) {
|  const QByteArray read = port_.readAll();
  s_.RxData.replace(0, read.size(), read);
  s_.RxReply = QByteArray(1, static_cast<char>(wire::kReplyRefused));
  if (wire::isWellFormed(s_.RxData)) {"
  "the quiet watchdog skip one tick too long
|    idle = ticksBeforeZero(s_.LinkWatchdogTicks);
|    idle = ticksBeforeZero(s_.LinkWatchdogTicks) + 1;"
  "receptions not feeding the watchdog
|  if (s_.LinkWatchdogTicks != 0) s_.LinkWatchdogTicks = static_cast<int16_t>(watchdogTicks());
  if (CommandInFlight()) {
|  if (CommandInFlight()) {"
)

# A copy of the sources, so that the tree itself is never changed.
rm -rf "$src"
mkdir -p "$src"
tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
cp link/link.cpp "$out/link.cpp.orig"
(cd "$src" && cmake --preset fuzz -B "$PWD/../build" >/dev/null)

missed=()
for m in "${mutants[@]}"; do
  name="${m%%$'\n'|*}"
  rest="${m#*$'\n'|}"
  from="${rest%%$'\n'|*}"
  to="${rest#*$'\n'|}"
  cp "$out/link.cpp.orig" "$src/link/link.cpp"
  if ! FROM="$from" TO="$to" perl -0pi -e \
      'my ($f, $t) = ($ENV{FROM}, $ENV{TO}); s/\Q$f\E/$t/ or exit 3' "$src/link/link.cpp"; then
    echo "== $name: its text is no longer in link/link.cpp" >&2
    missed+=("$name (text not found)")
    continue
  fi
  cmake --build "$out/build" --target fuzz_link >"$out/build.log" 2>&1 ||
    { echo "== $name: does not build (see $out/build.log)" >&2; missed+=("$name (build)"); continue; }
  corpus="$out/corpus"
  rm -rf "$corpus" "$out/findings"
  mkdir -p "$corpus" "$out/findings"
  start=$(date +%s%N)
  "$out/build/fuzz/fuzz_link" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict=fuzz/link.dict -artifact_prefix="$out/findings/" "$corpus" fuzz/corpus/link \
    >"$out/log" 2>&1 || true
  took=$((($(date +%s%N) - start) / 100000000))  # tenths of a second
  if why=$(grep -m1 -E 'LINK FINDING|ERROR: (Address|Undefined|libFuzzer)|runtime error' "$out/log"); then
    printf '== %-78s found in %3d.%d s: %s\n' "$name" $((took / 10)) $((took % 10)) "${why#*: }"
  else
    printf '== %-78s NOT FOUND in %s s\n' "$name" "$seconds"
    missed+=("$name")
  fi
done
cp "$out/link.cpp.orig" "$src/link/link.cpp"

if [ ${#missed[@]} -gt 0 ]; then
  printf 'The link fuzzer missed: %s\n' "${missed[@]}" >&2
  exit 1
fi
echo "The link fuzzer found all ${#mutants[@]} broken links."
