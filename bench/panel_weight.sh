#!/usr/bin/env bash
# The running application on a virtual display with a tray (Xvfb, trayer):
# time from launch to the panel on screen, resident memory after the panel
# opened and closed ten times, and CPU used over a minute while idle with
# the panel closed. Opening goes through a second copy of the program (which
# asks the running one to open its panel), closing through the Escape key.
# With `accessibility` the desktop has a session bus with the accessibility
# bus and its registry on it, and no screen reader running: what keeping
# Qt's bridge to it costs (`reader` turns the desktop's switch on as well).
# Usage: bench/panel_weight.sh [BUILD_DIR] [IDLE_SECONDS] [accessibility|reader]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
idle=${2:-60}
desktop=${3:-}
vantrel="$(pwd)/$build/bin/vantrel"
[ -x "$vantrel" ] || { echo "build first: scripts/build.sh $build" >&2; exit 1; }
for tool in Xvfb trayer xdotool; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
display=:$((300 + $$ % 300))
Xvfb "$display" -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 & pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do xwininfo -name panel >/dev/null 2>&1 && break; sleep 0.05; done

if [ -n "$desktop" ]; then
  mkdir -m 700 "$work/bus"
  dbus-daemon --session --nofork --nopidfile --address="unix:dir=$work/bus" --print-address=1 >"$work/bus.address" &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/bus.address" ] && break; sleep 0.05; done
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
  env -u DISPLAY /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & pids+=($!)
  for _ in $(seq 200); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.05
  done
  if [ "$desktop" = reader ]; then
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
  fi
  echo "desktop: a session bus with the accessibility bus$([ "$desktop" = reader ] && echo ", its switch on")"
fi

now() { date +%s.%N; }
panel() { xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null | head -1; }
wait_shown() { for _ in $(seq 1000); do [ -n "$(panel)" ] && return 0; sleep 0.005; done; return 1; }
wait_hidden() { for _ in $(seq 1000); do [ -z "$(panel)" ] && return 0; sleep 0.005; done; return 1; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start=$(now)
"$vantrel" >/dev/null 2>&1 & app=$!; pids+=($app)
wait_shown || { echo "the panel never showed" >&2; exit 1; }
shown=$(now)
echo "launch to panel: $(awk -v a="$shown" -v b="$start" 'BEGIN { printf "%.3f", a - b }') s (the panel opens by itself 0.6 s after launch)"

close_panel() {
  local id; id=$(panel)
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  xdotool key Escape
  wait_hidden
}
close_panel
first=""
for i in $(seq 10); do
  "$vantrel" >/dev/null 2>&1   # a second copy: the running one opens its panel
  wait_shown
  close_panel
  [ "$i" -eq 1 ] && first=$(rss "$app")
done
last=$(rss "$app")
echo "resident memory after 1 opening: $((first / 1024)) MB; after 10: $((last / 1024)) MB"

hz=$(getconf CLK_TCK)
before=$(cpu_ticks "$app")
sleep "$idle"
after=$(cpu_ticks "$app")
echo "CPU while idle with the panel closed: $(( (after - before) * 1000 / hz )) ms over ${idle} s"
