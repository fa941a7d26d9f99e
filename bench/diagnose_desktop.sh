#!/usr/bin/env bash
# Times the whole `vantrel --diagnose MOUNT` process against `fuser -m MOUNT`
# and bare lsof on a desktop-like process table: 300 processes holding 40
# descriptors each elsewhere, 10 of them also one file on a disk image
# mounted under /media, in one hyperfine run (the commands take turns), and
# prints the medians and the ratios. Needs root (loop devices and mounts).
# Usage: bench/diagnose_desktop.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-30}
vantrel="$(pwd)/$build/bin/vantrel"
[ -x "$vantrel" ] || { echo "build first: scripts/build.sh $build" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root for the loop device" >&2; exit 1; }
for tool in hyperfine lsof fuser; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh" >&2; exit 1; }
done

work=$(mktemp -d)
mount=/media/vantrel-desktop-$$
device=""
holders=()
cleanup() {
  set +e
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${holders[@]}"; do wait "$pid" 2>/dev/null; done
  mountpoint -q "$mount" && umount "$mount"
  [ -n "$device" ] && losetup -d "$device"
  rmdir "$mount" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

truncate -s 32M "$work/image"
mkfs.ext4 -q -F -L Desktop "$work/image"
device=$(losetup --find --show "$work/image")
mkdir -p "$mount"
mount "$device" "$mount"
mkdir "$work/elsewhere"
for i in $(seq 1 40); do : > "$work/elsewhere/f$i"; done
for i in $(seq 1 10); do : > "$mount/document-$i.txt"; done

# 300 processes, 40 descriptors each on files elsewhere; the first 10 also
# hold one document on the drive. Each says when it holds.
for p in $(seq 1 300); do
  on=""
  [ "$p" -le 10 ] && on="$mount/document-$p.txt"
  bash -c 'for f in "$1"/f*; do exec {fd}<"$f"; done; [ -n "$2" ] && exec {d}<"$2"; echo r >> "$3"; exec sleep 600' \
    holder "$work/elsewhere" "$on" "$work/ready" &
  holders+=($!)
done
for _ in $(seq 1 200); do [ "$(wc -l < "$work/ready" 2>/dev/null || echo 0)" -ge 300 ] && break; sleep 0.1; done

echo "processes: $(ls -d /proc/[0-9]* | wc -l); files on the volume: $("$vantrel" --diagnose "$mount" | grep -c '"descriptor"')"
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/times.json" \
  "$vantrel --diagnose $mount" "fuser -m $mount" "lsof -n -P -F0pcufatns +f -- $mount" >/dev/null
python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
names = ["vantrel --diagnose", "fuser -m", "lsof -F0 +f"]
wall = [r["median"] for r in results]
for name, w in zip(names, wall):
    print(f"{name:20s} wall median {w * 1000:7.1f} ms")
print(f"vantrel / fuser -m   wall {wall[0] / wall[1]:.2f}")
print(f"vantrel / lsof       wall {wall[0] / wall[2]:.2f}")
PY
