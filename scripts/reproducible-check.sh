#!/usr/bin/env bash
# Builds the Debian package a second time and compares it with a first build:
#   scripts/reproducible-check.sh FIRST_DIR [SECOND_DIR]  (default build-reproduced)
# FIRST_DIR holds the packages of scripts/package.sh FIRST_DIR. The second
# build starts from its own copy of the sources in another folder, later,
# with another time zone, umask and locale; each .deb must be the same byte
# for byte. Where one differs, diffoscope shows how, and the check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
first=${1:?usage: scripts/reproducible-check.sh FIRST_DIR [SECOND_DIR]}
second=${2:-build-reproduced}
[ "$(realpath -m "$first")" != "$(realpath -m "$second")" ] || { echo "the two builds need two folders" >&2; exit 1; }
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
debs=("vantrel_${version}_${arch}.deb" "vantrel-dbgsym_${version}_${arch}.deb")
for deb in "${debs[@]}"; do
  [ -f "$first/$deb" ] || { echo "$first/$deb is missing: scripts/package.sh $first first" >&2; exit 1; }
done

rm -rf "$second"
echo "building the package again in $second…"
(umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 scripts/package.sh "$second" >/dev/null)

status=0
for deb in "${debs[@]}"; do
  if cmp -s "$first/$deb" "$second/$deb"; then
    echo "same bytes: $deb $(sha256sum <"$first/$deb" | cut -d' ' -f1)"
  else
    status=1
    echo "$deb differs between $first and $second:" >&2
    if command -v diffoscope >/dev/null; then
      diffoscope --text "$second/diffoscope-${deb%.deb}.txt" "$first/$deb" "$second/$deb" >/dev/null 2>&1 || true
      head -n 150 "$second/diffoscope-${deb%.deb}.txt" >&2
      echo "(diffoscope's whole report: $second/diffoscope-${deb%.deb}.txt)" >&2
    else
      cmp "$first/$deb" "$second/$deb" >&2 || true
      echo "(diffoscope, from diffoscope-minimal, would show where)" >&2
    fi
  fi
done
exit $status
