#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [BUILD_DIR]  (default build)
# This tree's sources (the files git has, without build folders) are copied
# to BUILD_DIR/package/vantrel-VERSION, and dpkg-buildpackage builds them
# there as debian/ says: hardened, only what ships, installed into the
# package, checked (the version, desktop-file-validate, appstreamcli,
# hardening-check), stripped into a -dbgsym package, with dependencies from
# the binaries. The packages, .changes and .buildinfo go to BUILD_DIR, and
# lintian, pedantic, must find nothing to say about them (beyond the
# overrides in debian/). The last line printed is the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
for tool in dpkg-buildpackage dpkg-parsechangelog lintian; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
work=$dir/package
source=$work/vantrel-$version
mkdir -p "$dir/logs"
log=$(realpath "$dir")/logs/package.log
rm -rf "$work"
mkdir -p "$source"

echo "copying the sources to $source…" >&2
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # What git has or would add, as it is now; a file deleted but not yet
  # committed is left out.
  git ls-files -z --cached --others --exclude-standard --deduplicate |
    while IFS= read -r -d '' path; do [ -e "$path" ] && printf '%s\0' "$path"; done |
    tar --null -T - -cf - | tar -xf - -C "$source"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$source"
fi

echo "building the package (dpkg-buildpackage; its output in $log)…" >&2
if ! (cd "$source" && dpkg-buildpackage -b -us -uc -J"$(nproc)") >"$log" 2>&1; then
  echo "dpkg-buildpackage failed; the last lines of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
changes=vantrel_${version}_${arch}.changes
built=$(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]\+ [^ ]\+ [^ ]\+ //p' "$work/$changes")
for file in $changes $built; do mv -f "$work/$file" "$dir/"; done

echo "checking the packages (lintian --pedantic --display-info)…" >&2
status=0
(cd "$dir" && lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$changes") \
  >"$dir/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$dir/lintian.log" | sed 's/^/lintian: /' >&2 || true
[ "$status" -eq 0 ] || { echo "lintian has something to say (see above; debian/*lintian-overrides for what is meant)" >&2; exit 1; }
realpath "$dir/vantrel_${version}_${arch}.deb"
