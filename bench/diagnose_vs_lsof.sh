#!/usr/bin/env bash
# Times `vantrel --diagnose MOUNT` against the bare lsof run it wraps, on a
# disk image mounted under /media with 1000 files held open, and prints the
# medians and their ratio. Needs root (loop devices and mounts).
# Usage: bench/diagnose_vs_lsof.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-50}
vantrel="$(pwd)/$build/bin/vantrel"
[ -x "$vantrel" ] || { echo "build first: scripts/build.sh $build" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root for the loop device" >&2; exit 1; }

work=$(mktemp -d)
mount=/media/vantrel-bench-$$
device=""
holder=""
cleanup() {
  set +e
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  mountpoint -q "$mount" && umount "$mount"
  [ -n "$device" ] && losetup -d "$device"
  rmdir "$mount" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

truncate -s 64M "$work/image"
mkfs.ext4 -q -F -L Bench "$work/image"
device=$(losetup --find --show "$work/image")
mkdir -p "$mount"
mount "$device" "$mount"
mkdir "$mount/files"
for i in $(seq 1 1000); do : > "$mount/files/document-$i.txt"; done
# One process holding all thousand files open.
bash -c 'ulimit -n 4096; for f in "$1"/files/*; do exec {fd}<"$f"; done; exec sleep 600' holder "$mount" &
holder=$!
sleep 1

echo "open files on the volume: $("$vantrel" --diagnose "$mount" | grep -c '"descriptor"')"
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/times.json" \
  "$vantrel --diagnose $mount" "lsof -n -P -F0pcufatns +f -- $mount" >/dev/null
awk '/"median"/ { gsub(/[^0-9.e-]/, "", $2); m[n++] = $2 } END {
  printf "vantrel --diagnose  %.1f ms\nlsof                %.1f ms\nratio               %.2f\n", m[0] * 1000, m[1] * 1000, m[0] / m[1] }' \
  "$work/times.json"
