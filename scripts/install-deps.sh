#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need:
# scripts/install-deps.sh [--run]. With --run, only what building and running
# the program needs (scripts/run.sh). Building needs what debian/control
# declares as Build-Depends, the one list of them (apt-get build-dep reads
# it, build-essential included); the rest is named here. Safe to run again:
# it only calls apt when something is missing. apt's own output goes to
# build/logs/apt.log; a failure names it and shows its end.
set -euo pipefail
cd "$(dirname "$0")/.."

# Running the program: what it calls (lsof) and what the administrator's scan goes through.
run_packages=(lsof pkexec)
# The tests, benchmarks and fuzzers, and what they drive.
packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  ccache  # the compiler cache the builds go through
  clang libclang-rt-14-dev
  psmisc util-linux mount fdisk e2fsprogs btrfs-progs dosfstools coreutils hyperfine
  udev dbus polkitd udisks2
  xvfb xauth trayer x11-utils xdotool fonts-dejavu-core
  # The panel read through the accessibility bus and registry, as a screen reader does.
  at-spi2-core python3-pyatspi
  orca  # the screen reader itself, run without speech: its debug log records what it says
  # The Debian package's checks: lintian, the man page as man shows it, and
  # diffoscope where two builds differ.
  lintian man-db diffoscope-minimal
  openbox  # a real window manager with focus-stealing prevention, for the X11 panel tests
  sway qt6-wayland wtype grim  # a headless Wayland compositor with a tray bar, Qt's Wayland platform, keys and screenshots there
  waybar jq  # the status-bar module of the README on `vantrel --watch`
  # GLib's desktop-entry reader, against which the tests check the autostart entry
  libglib2.0-dev
  tracker tracker-miner-fs  # GNOME's real indexer, whose places and markers the indexing switch reads
  baloo-kf5  # KDE's real indexer, whose excluded folders the indexing switch writes
  dunst xdg-desktop-portal xdg-desktop-portal-gtk dconf-service libglib2.0-bin gsettings-desktop-schemas x11-apps  # notifications, the appearance portal, xwd for the tray's pixels
)
if [ "${1:-}" = --run ]; then
  packages=("${run_packages[@]}")
else
  packages+=("${run_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# dpkg-checkbuilddeps (dpkg-dev, which build-essential brings) says whether
# every build dependency is met.
build_deps_missing=true
command -v dpkg-checkbuilddeps >/dev/null && dpkg-checkbuilddeps debian/control 2>/dev/null && build_deps_missing=false
[ ${#missing[@]} -eq 0 ] && ! $build_deps_missing && exit 0

if [ "$(id -u)" -ne 0 ]; then
  what=${missing[*]}
  $build_deps_missing && what="the build dependencies of debian/control${what:+ and $what}"
  echo "missing packages: $what; run this script as root to install them" >&2
  exit 1
fi
mkdir -p build/logs
log=build/logs/apt.log
what="${#missing[@]} packages${missing[*]:+: ${missing[*]}}"
$build_deps_missing && what="the build dependencies and $what"
echo "installing $what…"
export DEBIAN_FRONTEND=noninteractive
install_packages() {
  apt-get update -qq
  if $build_deps_missing; then apt-get build-dep -y -qq --no-install-recommends ./; fi
  if [ ${#missing[@]} -gt 0 ]; then apt-get install -y -qq --no-install-recommends "${missing[@]}"; fi
}
if ! install_packages >"$log" 2>&1; then
  echo "installing the packages failed; the last lines of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
echo "installed $what"
