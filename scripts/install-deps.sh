#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need:
# scripts/install-deps.sh [--run]. With --run, only what building and running
# the program needs (scripts/run.sh). Safe to run again: it only calls apt
# when something is missing. apt's own output goes to build/logs/apt.log; a
# failure names it and shows its end.
set -euo pipefail
cd "$(dirname "$0")/.."

# Building the program and running it.
run_packages=(
  cmake ninja-build g++ pkg-config
  libicu-dev libplist-dev nlohmann-json3-dev libmount-dev libblkid-dev
  libsystemd-dev libudev-dev
  qt6-base-dev qt6-svg-dev
  libxcb1-dev  # a process's windows and the tray's colours on X11
  lsof pkexec
)
# The tests, benchmarks and fuzzers, and what they drive.
packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  psmisc util-linux mount fdisk e2fsprogs btrfs-progs dosfstools coreutils hyperfine
  udev dbus polkitd udisks2
  xvfb xauth trayer x11-utils xdotool fonts-dejavu-core
  # The panel read through the accessibility bus and registry, as a screen reader does.
  at-spi2-core python3-pyatspi
  dpkg-dev lintian desktop-file-utils appstream man-db  # the Debian package and its checks
  openbox  # a real window manager with focus-stealing prevention, for the X11 panel tests
  sway qt6-wayland  # a headless Wayland compositor with a tray bar, and Qt's Wayland platform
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
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}; run this script as root to install them" >&2
  exit 1
fi
mkdir -p build/logs
log=build/logs/apt.log
echo "installing ${#missing[@]} packages: ${missing[*]}…"
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "installing the packages failed; the last lines of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
echo "installed ${#missing[@]} packages"
