#!/usr/bin/env bash
# Configures and builds one tree:
#   scripts/build.sh DIR [--target TARGET]... [cmake options...]
# Without a target, everything. Says what it does in a line or two; the
# tools' whole output goes to DIR/logs/, and a failure names the log and
# shows its end.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
targets=()
names=()
options=()
while [ $# -gt 0 ]; do
  if [ "$1" = --target ] && [ $# -ge 2 ]; then
    targets+=(--target "$2")
    names+=("$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done
mkdir -p "$dir/logs"

step() {  # step NAME LOG COMMAND...
  local name=$1 log=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    echo "$name failed; the last lines of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}

echo "configuring $dir…"
step "configuring $dir" "$dir/logs/configure.log" \
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release ${options[@]+"${options[@]}"}
what=${names[*]:+ (${names[*]})}
echo "building $dir$what…"
step "building $dir" "$dir/logs/build.log" cmake --build "$dir" --parallel "$(nproc)" ${targets[@]+"${targets[@]}"}
warnings=$(grep -c 'warning:' "$dir/logs/build.log" || true)
if [ "$warnings" -gt 0 ]; then
  echo "compiler warnings: $warnings (see $dir/logs/build.log)" >&2
fi
echo "built $dir"
