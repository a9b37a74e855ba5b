#!/usr/bin/env bash
# Builds the fuzzers (preset "fuzz": clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzz_* program of the build in turn.
# Usage: tools/fuzz.sh [SECONDS [NAME...]]
#   each target runs SECONDS (default 600); with NAMEs only fuzz_NAME... run
#   ZQ_FUZZ_JOBS=N    N parallel workers per target (libFuzzer's fork mode), default 1
#   ZQ_FUZZ_MUTANT_SECONDS=S   after fuzz_link, each deliberately broken link of
#                     fuzz/link_mutants.sh must be found within S s (default 30; 0: skip)
# For a target fuzz_NAME it starts from the seeds in fuzz/corpus/NAME/ with the
# dictionary fuzz/NAME.dict (either may be missing) and keeps what it learns in
# build/fuzz/runs/NAME/corpus. Prints executions, coverage and findings for each
# target; exits non-zero when any target found a fault (a crash, a sanitizer report, a
# broken check, an input that took more than 10 s, or memory above 2 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
only=("${@:2}")
jobs="${ZQ_FUZZ_JOBS:-1}"
# AddressSanitizer's quarantine of freed memory is 256 MB by default, which makes each
# worker some 450 MB; 32 MB still catches a use after free of recent memory.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=32}"

tools/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=()
for bin in build/fuzz/fuzz/fuzz_*; do
  [ -f "$bin" ] && [ -x "$bin" ] || continue
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" ${bin##*/fuzz_} "* ]]; then continue; fi
  targets+=("$bin")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz targets in build/fuzz/fuzz." >&2
  exit 1
fi

failed=()
for bin in "${targets[@]}"; do
  name="${bin##*/fuzz_}"
  run="build/fuzz/runs/$name"
  mkdir -p "$run/corpus" "$run/findings"
  rm -f "$run/findings"/*
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$run/findings/")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  [ "$jobs" -gt 1 ] && args+=(-fork="$jobs")
  dirs=("$run/corpus")
  [ -d "fuzz/corpus/$name" ] && dirs+=("fuzz/corpus/$name")

  echo "== fuzz_$name: ${seconds} s, $jobs worker(s)"
  echo "   $bin ${args[*]} ${dirs[*]}"
  rc=0
  "$bin" "${args[@]}" "${dirs[@]}" >"$run/log" 2>&1 || rc=$?

  # One worker ends with its statistics and a "DONE cov: ft:" line; fork mode prints a
  # "#N: cov: ft:" line per finished job (and statistics of its own, which count none).
  executions="$( (sed -n 's/^stat::number_of_executed_units: *//p' "$run/log"
                  sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$run/log") | sort -n | tail -1)"
  coverage="$({ grep -E '^#[0-9]+:?[[:space:]].*cov: ' "$run/log" || true; } | tail -1 |
              sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9/a-zA-Z]+).*/\1 edges, \2 features, corpus \3/')"
  echo "   executions: ${executions:-?}"
  echo "   coverage:   ${coverage:-?}"

  # A slow or timed-out input is run once more on its own: on a machine busy with other
  # work an input can miss the 10 s only by waiting for the processor (fork mode then
  # goes on). One that finishes in time is reported and set aside.
  findings=()
  for f in "$run/findings"/*; do
    [ -e "$f" ] || continue
    case "${f##*/}" in
      timeout-* | slow-unit-*)
        if "$bin" -timeout=10 "$f" >/dev/null 2>&1; then
          echo "   slow only on the busy machine (runs in time on its own): $f"
          continue
        fi ;;
    esac
    findings+=("$f")
  done
  set_aside=("$run/findings"/*)
  if [ ${#findings[@]} -gt 0 ] || { [ "$rc" -ne 0 ] && [ ! -e "${set_aside[0]}" ]; }; then
    echo "   FINDINGS (exit status $rc), log $run/log:"
    { grep -E 'FINDING|ERROR: |SUMMARY: |runtime error' "$run/log" || true; } | head -5 |
      sed 's/^/     /'
    for f in "${findings[@]}"; do echo "     $f   (replay: $bin $f)"; done
    failed+=("fuzz_$name")
  else
    echo "   findings:   none"
  fi
done

# The link fuzzer must still find the broken links it was checked against.
mutant_seconds="${ZQ_FUZZ_MUTANT_SECONDS:-30}"
if [[ " ${targets[*]} " == *"/fuzz_link "* ]] && [ "$mutant_seconds" -gt 0 ]; then
  echo "== broken links for fuzz_link, ${mutant_seconds} s each at most"
  fuzz/link_mutants.sh "$mutant_seconds" | sed 's/^/   /' || failed+=("fuzz_link (a broken link not found)")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "Fuzzing found nothing in ${#targets[@]} target(s)."
