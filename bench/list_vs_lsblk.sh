#!/usr/bin/env bash
# Times `vantrel --list` against `lsblk -J` and `findmnt -J` as whole
# processes on the same mounts (hyperfine), and prints the medians and ratios.
# As root it first mounts three disk images under /media (removed after).
# Usage: bench/list_vs_lsblk.sh [BUILD_DIR] [RUNS] [OTHER]
# OTHER, another build folder or a vantrel program (the installed one, a
# build with -DVANTREL_STATIC_ICU=ON), is timed in the same run as well.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-200}
vantrel="$build/bin/vantrel"
[ -x "$vantrel" ] || { echo "build first: scripts/build.sh $build" >&2; exit 1; }
other=${3:-}
[ -z "$other" ] || [ -f "$other" ] || other=$other/bin/vantrel
[ -z "$other" ] || [ -x "$other" ] || { echo "no program at $other" >&2; exit 1; }

work=$(mktemp -d)
root=/media/vantrel-bench-$$
devices=()
cleanup() {
  set +e
  for m in "$root"/*; do [ -d "$m" ] && umount "$m" 2>/dev/null; done
  for d in "${devices[@]}"; do losetup -d "$d" 2>/dev/null; done
  rmdir "$root"/* "$root" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$root"
  for name in "Photos 9" "Photos 10" "Archive"; do
    img="$work/$name.img"
    truncate -s 16M "$img"
    mkfs.ext4 -q -F -L "$name" "$img"
    dev=$(losetup --find --show "$img")
    devices+=("$dev")
    mkdir -p "$root/$name"
    mount "$dev" "$root/$name"
  done
fi

echo "drives listed: $("$vantrel" --list | grep -c '"kind"')"
commands=("$vantrel --list" "lsblk -J" "findmnt -J")
[ -z "$other" ] || commands+=("$other --list")
hyperfine -N --warmup 20 --runs "$runs" --export-json "$work/times.json" "${commands[@]}" >/dev/null
awk -v other="$other" '/"median"/ { gsub(/[^0-9.e-]/, "", $2); m[n++] = $2 } END {
  printf "vantrel --list   %.2f ms\nlsblk -J         %.2f ms\nfindmnt -J       %.2f ms\n", m[0] * 1000, m[1] * 1000, m[2] * 1000
  printf "vantrel/lsblk    %.2f\nvantrel/findmnt  %.2f\n", m[0] / m[1], m[0] / m[2]
  if (other != "") printf "%s --list   %.2f ms\nother/lsblk      %.2f\nvantrel/other    %.2f\n", other, m[3] * 1000, m[3] / m[1], m[0] / m[3] }' "$work/times.json"
