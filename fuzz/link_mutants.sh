#!/usr/bin/env bash
# Deliberately broken links that the link fuzzers must find. Each is the link (or its
# quiet scheduler) with one small change, built on its own (preset "fuzz", in
# build/fuzz-mutants) and fuzzed from the seeds in fuzz/corpus/link for at most SECONDS
# (default 60); the script fails when any of them is not found within that bound.
# tools/fuzz.sh runs it after fuzz_link.
# Usage: fuzz/link_mutants.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out=build/fuzz-mutants
src="$out/source"
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=32}"

names=() files=() targets=() froms=() tos=()
# mutant NAME FILE TARGET TEXT REPLACEMENT: FILE with TEXT replaced, found by TARGET.
mutant() { names+=("$1") files+=("$2") targets+=("$3") froms+=("$4") tos+=("$5"); }

mutant "no reply to a refused frame" link/link.cpp fuzz_link \
  '  port_.discardOutput();
  port_.write(s_.RxReply);' \
  '  port_.discardOutput();
  if (s_.RxReply[0] == static_cast<char>(wire::kReplyTaken)) port_.write(s_.RxReply);'
mutant "the check byte ignored" link/link.cpp fuzz_link \
  '  if (longEnough && wire::isWellFormed(s_.RxData)) {' \
  '  if (longEnough && static_cast<uint8_t>(s_.RxData[0]) == wire::kFrameStart) {'
mutant "the download not waiting for its acknowledgement" link/link.cpp fuzz_link \
  '  if (s_.DownloadStep == 0 || s_.TxParam != 0) return;' \
  '  if (s_.DownloadStep == 0) return;'
mutant "giving up after nine transmissions" link/link.cpp fuzz_link \
  '  if (s_.TxRetries > 1) {' \
  '  if (s_.TxRetries > 2) {'
mutant "any first byte taken as an acknowledgement" link/link.cpp fuzz_link \
  '    if (s_.RxData.isEmpty() || static_cast<uint8_t>(s_.RxData[0]) != wire::kFrameStart) {' \
  '    if (s_.RxData.isEmpty()) {'
mutant "a short read taken as a frame (the decoder's buffer reused, its count not checked)" \
  link/link.cpp fuzz_link \
  '  s_.RxData = port_.readAll();
  decodeFirstFrame(s_.RxLastCount >= 4);' \
  '  const QByteArray read = port_.readAll();
  s_.RxData.replace(0, read.size(), read);
  decodeFirstFrame(true);'
mutant "the quiet watchdog skip one tick too long" link/link.cpp fuzz_link \
  '    idle = ticksBeforeZero(s_.LinkWatchdogTicks);' \
  '    idle = ticksBeforeZero(s_.LinkWatchdogTicks) + 1;'
mutant "receptions not feeding the watchdog" link/link.cpp fuzz_link \
  '  if (s_.LinkWatchdogTicks != 0) s_.LinkWatchdogTicks = static_cast<int16_t>(watchdogTicks());
  if (CommandInFlight()) {' \
  '  if (CommandInFlight()) {'
mutant "a busy hold-up counted as idle ticks" link/tick_scheduler.cpp fuzz_link_differential \
  '  target_.receiveWaiting();
  holdUp(now);
}' \
  '  accountIdle(now);
}'

# A copy of the sources, so that the tree itself is never changed.
rm -rf "$src"
mkdir -p "$src"
tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
(cd "$src" && cmake --preset fuzz -B "$PWD/../build" >/dev/null)

missed=()
for i in "${!names[@]}"; do
  name="${names[$i]}" file="${files[$i]}" target="${targets[$i]}"
  for f in "${files[@]}"; do cp "$f" "$src/$f"; done  # the others as they are
  if ! FROM="${froms[$i]}" TO="${tos[$i]}" perl -0pi -e \
      'my ($f, $t) = ($ENV{FROM}, $ENV{TO}); s/\Q$f\E/$t/ or exit 3' "$src/$file"; then
    echo "== $name: its text is no longer in $file" >&2
    missed+=("$name (text not found)")
    continue
  fi
  cmake --build "$out/build" --target "$target" >"$out/build.log" 2>&1 ||
    { echo "== $name: does not build (see $out/build.log)" >&2; missed+=("$name (build)"); continue; }
  corpus="$out/corpus"
  rm -rf "$corpus" "$out/findings"
  mkdir -p "$corpus" "$out/findings"
  start=$(date +%s%N)
  "$out/build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict=fuzz/link.dict -artifact_prefix="$out/findings/" "$corpus" fuzz/corpus/link \
    >"$out/log" 2>&1 || true
  took=$((($(date +%s%N) - start) / 100000000))  # tenths of a second
  if why=$(grep -m1 -E 'LINK FINDING|ERROR: (Address|Undefined|libFuzzer)|runtime error' "$out/log"); then
    printf '== %-62s found by %-22s in %3d.%d s: %s\n' "$name" "$target" $((took / 10)) \
      $((took % 10)) "${why#*: }"
  else
    printf '== %-62s NOT FOUND by %s in %s s\n' "$name" "$target" "$seconds"
    missed+=("$name")
  fi
done
for f in "${files[@]}"; do cp "$f" "$src/$f"; done

if [ ${#missed[@]} -gt 0 ]; then
  printf 'The link fuzzers missed: %s\n' "${missed[@]}" >&2
  exit 1
fi
echo "The link fuzzers found all ${#names[@]} broken links."
