#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [BUILD_DIR]  (default build)
# The program is built for /usr in BUILD_DIR (only what runs), installed into
# a staging folder, described (dependencies from the binaries by
# dpkg-shlibdeps) and packed by dpkg-deb; then desktop-file-validate,
# appstreamcli and lintian check it. The last line printed is the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
maintainer=${VANTREL_MAINTAINER:-Vantrel developers <maintainers@vantrel.example>}
for tool in dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli lintian; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

scripts/build.sh "$dir" --target program -DCMAKE_INSTALL_PREFIX=/usr >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
work=$dir/package
stage=$work/root
log=$PWD/$dir/logs/package.log
rm -rf "$work"
mkdir -p "$work/debian"
: >"$log"

echo "staging the installation in $stage…" >&2
umask 022
DESTDIR=$PWD/$stage cmake --install "$dir" --strip >>"$log" 2>&1 ||
  { echo "installing failed; the last lines of $log:" >&2; tail -n 30 "$log" >&2; exit 1; }
doc=$stage/usr/share/doc/vantrel
mkdir -p "$doc"
install -m 644 packaging/copyright "$doc/copyright"
# A package of its own making has its changelog as changelog.gz.
printf 'vantrel (%s) unstable; urgency=medium\n\n  * Version %s.\n\n -- %s  %s\n' "$version" "$version" \
  "$maintainer" "$(date -R -u -d "@$(git log -1 --format=%ct 2>/dev/null || date +%s)")" | gzip -9n >"$doc/changelog.gz"
gzip -9n "$stage/usr/share/man/man1/vantrel.1"
chmod -R u+rwX,go+rX,go-w "$stage"

echo "describing the package (dependencies from the binaries)…" >&2
libdir=$(cd "$stage" && find usr/lib -name vantrel-app.so -printf '%h')
# dpkg-shlibdeps reads the source package's control file from ./debian.
printf 'Source: vantrel\n\nPackage: vantrel\nArchitecture: any\n' >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O -e"root/usr/bin/vantrel" -e"root/$libdir/vantrel-app.so" \
  -e"root/$libdir/vantrel-open-files" 2>>"$log" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies; see $log" >&2; exit 1; }
mkdir -p "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" -e "s|@SIZE@|$size|" \
  -e "s|@DEPENDS@|$depends|" packaging/control.in >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb=$dir/vantrel_${version}_${arch}.deb
echo "packing $deb…" >&2
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >>"$log" 2>&1 ||
  { echo "dpkg-deb failed; the last lines of $log:" >&2; tail -n 30 "$log" >&2; exit 1; }

echo "checking the desktop entry, the metainfo and the package (lintian)…" >&2
desktop-file-validate "$stage/usr/share/applications/vantrel.desktop" >&2
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/local.vantrel.utility.metainfo.xml" >>"$log" 2>&1 ||
  { echo "appstreamcli validate failed:" >&2; tail -n 30 "$log" >&2; exit 1; }
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' >"$dir/lintian.log" ||
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "lintian found errors:" >&2; cat "$dir/lintian.log" >&2; exit 1; }
[ -s "$dir/lintian.log" ] && sed 's/^/lintian: /' "$dir/lintian.log" >&2
realpath "$deb"
