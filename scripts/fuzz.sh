#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, ASan, UBSan) and runs them side
# by side for a while: scripts/fuzz.sh [SECONDS_EACH]  (default 30). A
# finding fails the run and is kept, with the fuzzer's log's end shown.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_FUZZ=ON -DVANTREL_PCH=OFF \
  -DVANTREL_STATIC_ICU=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" >/dev/null

run() {  # run FUZZER CORPUS: one fuzzer on a copy of its corpus
  local fuzzer=$1 work
  work=$(mktemp -d)
  cp "fuzz/corpus/$2"/* "$work"/
  if build-fuzz/bin/"$fuzzer" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
       -artifact_prefix="$work/" "$work" >"$work.log" 2>&1; then
    echo "== $fuzzer for ${seconds}s: $(grep -E 'stat::number_of_executed_units' "$work.log" | tr -s ' ')"
    rm -rf "$work" "$work.log"
  else
    echo "== $fuzzer found a fault; kept in $work:"
    tail -40 "$work.log"
    return 1
  fi
}

run LsofParserFuzzer lsof & lsof=$!
run EjectionParserFuzzer ejection & ejection=$!
status=0
wait "$lsof" || status=1
wait "$ejection" || status=1
exit $status
