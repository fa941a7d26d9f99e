#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, ASan, UBSan) and runs each for a
# while: scripts/fuzz.sh [SECONDS_EACH]  (default 30). Findings stop the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON -DVANTREL_PCH=OFF \
  -DVANTREL_STATIC_ICU=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" >/dev/null
status=0
for fuzzer in LsofParserFuzzer EjectionParserFuzzer; do
  corpus=fuzz/corpus/$([ "$fuzzer" = LsofParserFuzzer ] && echo lsof || echo ejection)
  work=$(mktemp -d)
  cp "$corpus"/* "$work"/
  echo "== $fuzzer for ${seconds}s"
  log="$work.log"
  if ! build-fuzz/bin/$fuzzer -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
       -artifact_prefix="$work/" "$work" >"$log" 2>&1; then
    status=1
    tail -40 "$log"
    echo "finding kept in $work"
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|Done' "$log" || true
    rm -rf "$work"
  fi
  rm -f "$log"
done
exit $status
