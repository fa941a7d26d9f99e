#!/usr/bin/env bash
# Times the whole `vantrel --diagnose MOUNT` process against the bare lsof
# run it used to wrap and against `fuser -m MOUNT`, on a disk image mounted
# under /media with 1000 files held open, in one hyperfine run, and prints
# the medians and the ratios. fuser only names the processes; the diagnosis
# gives every record lsof gives. Needs root (loop devices and mounts).
# Usage: bench/diagnose_vs_lsof.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-50}
vantrel="$(pwd)/$build/bin/vantrel"
[ -x "$vantrel" ] || { echo "build first: scripts/build.sh $build" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root for the loop device" >&2; exit 1; }
for tool in hyperfine lsof fuser; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh" >&2; exit 1; }
done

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
# One process holding all thousand files open; it says when it holds them.
bash -c 'ulimit -n 4096; for f in "$1"/files/*; do exec {fd}<"$f"; done; echo ready; exec sleep 600' holder "$mount" \
  > "$work/ready" &
holder=$!
for _ in $(seq 1 100); do grep -q ready "$work/ready" 2>/dev/null && break; sleep 0.1; done

echo "open files on the volume: $("$vantrel" --diagnose "$mount" | grep -c '"descriptor"')"
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/times.json" \
  "$vantrel --diagnose $mount" "lsof -n -P -F0pcufatns +f -- $mount" "fuser -m $mount" >/dev/null
python3 - "$work/times.json" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
names = ["vantrel --diagnose", "lsof -F0 +f", "fuser -m"]
wall = [r["median"] for r in results]
cpu = [r["user"] + r["system"] for r in results]  # means: hyperfine keeps no per-run CPU
for name, w, c in zip(names, wall, cpu):
    print(f"{name:20s} wall median {w * 1000:7.1f} ms   cpu mean {c * 1000:7.1f} ms")
print(f"vantrel / lsof       wall {wall[0] / wall[1]:.2f}   cpu {cpu[0] / cpu[1]:.2f}")
print(f"vantrel / fuser -m   wall {wall[0] / wall[2]:.2f}   cpu {cpu[0] / cpu[2]:.2f}")
EOF
