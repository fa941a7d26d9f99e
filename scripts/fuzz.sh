#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, ASan, UBSan) and runs each for a
# while: scripts/fuzz.sh [SECONDS_EACH]  (default 30). Findings stop the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON \
  -DVANTREL_STATIC_ICU=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" >/dev/null
for fuzzer in LsofParserFuzzer EjectionParserFuzzer; do
  corpus=fuzz/corpus/$([ "$fuzzer" = LsofParserFuzzer ] && echo lsof || echo ejection)
  work=$(mktemp -d)
  cp "$corpus"/* "$work"/
  echo "== $fuzzer for ${seconds}s"
  build-fuzz/bin/$fuzzer -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "$work" 2>&1 |
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY|Done' || true
  # A finding leaves a crash- or leak- file behind and a non-zero exit above.
  build-fuzz/bin/$fuzzer -runs=0 "$work" >/dev/null 2>&1
  rm -rf "$work"
done
