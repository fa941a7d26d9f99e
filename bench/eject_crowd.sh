#!/usr/bin/env bash
# Times the refused `vantrel --eject MOUNT` against `vantrel --diagnose MOUNT`
# on a large process table: 5000 sleeping processes, 500 of them holding a
# file on a disk image mounted under /media, in one hyperfine run, and
# prints the medians and the first line of the refusal. The ejection looks
# for the holders itself and then diagnoses, so it costs about one walk of
# /proc more than the diagnosis. Needs root (loop devices and mounts).
# Usage: bench/eject_crowd.sh [BUILD_DIR] [RUNS] [PROCESSES] [HOLDERS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10}
processes=${3:-5000}
holding=${4:-500}
vantrel="$(pwd)/$build/bin/vantrel"
[ -x "$vantrel" ] || { echo "build first: scripts/build.sh $build" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root for the loop device" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing: scripts/install-deps.sh" >&2; exit 1; }

work=$(mktemp -d)
mount=/media/vantrel-crowd-$$
device=""
sleepers=()
cleanup() {
  set +e
  for pid in "${sleepers[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${sleepers[@]}"; do wait "$pid" 2>/dev/null; done
  mountpoint -q "$mount" && umount "$mount"
  [ -n "$device" ] && losetup -d "$device"
  rmdir "$mount" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

truncate -s 32M "$work/image"
mkfs.ext4 -q -F -L Crowd "$work/image"
device=$(losetup --find --show "$work/image")
mkdir -p "$mount"
mount "$device" "$mount"
: > "$mount/shared.txt"

# The file is open before each holder runs, so each holds once started.
for i in $(seq 1 "$processes"); do
  if [ "$i" -le "$holding" ]; then
    sleep 3600 < "$mount/shared.txt" &
  else
    sleep 3600 < /dev/null &
  fi
  sleepers+=($!)
done

echo "processes: $(ls -d /proc/[0-9]* | wc -l); holders in the diagnosis: $("$vantrel" --diagnose "$mount" |
  grep -c '"descriptor"')"
"$vantrel" --eject "$mount" > "$work/refusal.json" || true
python3 -c 'import json, sys; print("refusal:", json.load(open(sys.argv[1]))["rawMessage"].splitlines()[0])' \
  "$work/refusal.json"
hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  "$vantrel --eject $mount" "$vantrel --diagnose $mount" >/dev/null
python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
names = ["vantrel --eject", "vantrel --diagnose"]
wall = [r["median"] for r in results]
for name, w in zip(names, wall):
    print(f"{name:20s} wall median {w * 1000:7.1f} ms")
print(f"eject / diagnose     wall {wall[0] / wall[1]:.2f}")
PY
