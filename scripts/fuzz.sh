#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, ASan, UBSan) and runs each for a
# while, as many side by side as there are processors:
#   scripts/fuzz.sh [SECONDS_EACH]  (default 30)
# A finding fails the run: it is kept, and the end of the fuzzer's log and
# the input itself are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_FUZZ=ON -DVANTREL_PCH=OFF \
  -DVANTREL_STATIC_ICU=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" >/dev/null

# Each fuzzer with its seeds in fuzz/corpus/.
fuzzers=(
  "LsofParserFuzzer lsof"
  "EjectionParserFuzzer ejection"
  "HelperAnswerFuzzer helper-answer"
  "PropertyListFuzzer plist"
  "JsonRecordFuzzer json-records"
  "StringsTableFuzzer strings"
  "ProcfsFuzzer procfs"
  "KernelTablesFuzzer kernel-tables"
  "MountInfoFuzzer mountinfo"
  "DesktopEntryFuzzer desktop-entry"
  "ExecLineFuzzer exec-line"
  "BalooConfigFuzzer baloofilerc"
  "GsettingsFuzzer gsettings"
  "UdevRecordFuzzer udev"
  "WriteCountersFuzzer write-counters"
  "InstanceMessageFuzzer instance"
)

run() {  # run FUZZER CORPUS: one fuzzer on a copy of its corpus
  local fuzzer=$1 work report
  work=$(mktemp -d)
  cp "fuzz/corpus/$2"/* "$work"/
  # One input that takes seconds is a finding too: a reader that hangs.
  if build-fuzz/bin/"$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=65536 -print_final_stats=1 \
       -artifact_prefix="$work/" "$work" >"$work.log" 2>&1; then
    echo "== $fuzzer for ${seconds}s: $(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$work.log" | grep -oE '[0-9]+$') runs," \
      "$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$work.log" | grep -oE '[0-9]+$')/s"
    rm -rf "$work" "$work.log"
  else
    report="== $fuzzer found a fault; kept in $work:"$'\n'"$(tail -40 "$work.log")"
    for input in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$input" ] && report+=$'\n'"== the input, $input:"$'\n'"$(head -c 512 "$input" | od -A d -c | head -20)"
    done
    echo "$report"
    return 1
  fi
}

status=0
running=0
for entry in "${fuzzers[@]}"; do
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  # shellcheck disable=SC2086  # the fuzzer and its corpus
  run $entry &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
