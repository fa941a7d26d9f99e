#!/usr/bin/env bash
# Times `vantrel --list` against `lsblk -J` and `findmnt -J` as whole
# processes on the same mounts, and prints each median and the ratios.
# As root it first mounts three disk images under /media (removed after).
# Usage: bench/list_vs_lsblk.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-200}
vantrel="$build/bin/vantrel"
[ -x "$vantrel" ] || { echo "build first: scripts/build.sh $build" >&2; exit 1; }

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

# Median wall time of a command in microseconds, over $runs runs.
median_us() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

v=$(median_us "$vantrel" --list)
l=$(median_us lsblk -J)
f=$(median_us findmnt -J)
echo "drives listed: $("$vantrel" --list | grep -c '"kind"')"
printf 'vantrel --list  %6d us\n' "$v"
printf 'lsblk -J        %6d us\n' "$l"
printf 'findmnt -J      %6d us\n' "$f"
awk -v v="$v" -v l="$l" -v f="$f" 'BEGIN { printf "vantrel/lsblk   %.2f\nvantrel/findmnt %.2f\n", v / l, v / f }'
