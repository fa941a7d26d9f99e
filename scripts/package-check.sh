#!/usr/bin/env bash
# The package installed the way Debian installs programs, then removed (root):
#   scripts/package-check.sh DEB
# apt-get installs it; the installed program answers --version, --list and
# --ui-check (on Xvfb with a tray), writes an autostart entry naming
# /usr/bin/vantrel, and its man page, completion and polkit action are in
# place; its scan helper refuses a preloaded library when started for
# another user; apt-get removes it, and none of the files it installed is left.
# Fails at the first check that does not hold.
set -euo pipefail
deb=$(realpath "$1")
[ "$(id -u)" -eq 0 ] || { echo "the package check installs a package: run it as root" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vantrel 2>/dev/null | grep -q 'ok installed'; then
  echo "vantrel is installed already; the check would remove it" >&2
  exit 1
fi
scratch=$(mktemp -d /tmp/vantrel-package-check.XXXXXX)
chmod 755 "$scratch"  # polkitd, as its own user, reaches the bus socket in it
pids=()
installed=false
cleanup() {
  for pid in ${pids[@]+"${pids[@]}"}; do kill "$pid" 2>/dev/null || true; done
  # A check that failed leaves the machine as it found it.
  if $installed; then apt remove vantrel >/dev/null 2>&1 || true; fi
  # A desktop service the application woke on its bus (the document portal)
  # may have mounted its file system in the runtime folder.
  findmnt -rn -o TARGET | while read -r mount; do
    case $mount in "$scratch"/*) umount -l "$mount" 2>/dev/null || true ;; esac
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }
apt() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q --no-install-recommends "$@"; }

# What the package brings that was not here before is what must go again.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' >"$scratch/contents"
while read -r path; do [ -e "$path" ] || echo "$path"; done <"$scratch/contents" >"$scratch/new"

echo "installing $deb…"
installed=true
apt install "$deb" >"$scratch/apt.log" 2>&1 || { tail -n 30 "$scratch/apt.log" >&2; fail "apt-get install failed"; }
dpkg -L vantrel | grep -v '^/\.$' >"$scratch/listed"
for path in /usr/bin/vantrel /usr/share/vantrel /usr/share/polkit-1/actions/local.vantrel.utility.scan-open-files.policy \
  /usr/share/applications/vantrel.desktop /usr/share/metainfo/local.vantrel.utility.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/vantrel.svg /usr/share/icons/hicolor/scalable/apps/vantrel-symbolic.svg \
  /usr/share/bash-completion/completions/vantrel /usr/share/man/man1/vantrel.1.gz; do
  grep -qx "$path" "$scratch/listed" || fail "$path is not in the package"
done

# The program loads ICU, with the module beside the application's, only
# when a text needs it.
module=$(grep '/vantrel/vantrel-unicode\.so$' "$scratch/listed") || fail "the package has no vantrel-unicode.so"
[ "$(dirname "$module")" = "$(dirname "$(grep '/vantrel/vantrel-app\.so$' "$scratch/listed")")" ] ||
  fail "vantrel-unicode.so is not beside vantrel-app.so"
ldd /usr/bin/vantrel >"$scratch/ldd" || fail "ldd /usr/bin/vantrel failed"
! grep -q libicu "$scratch/ldd" || fail "/usr/bin/vantrel loads ICU at each start"
lossy=$(/usr/bin/vantrel $'--bog\xffus' 2>&1) && fail "vantrel took an unknown option"
[[ $lossy == *$'--bog\xef\xbf\xbdus'* ]] || fail "vantrel showed an invalid byte as: $lossy"

version=$(/usr/bin/vantrel --version) || fail "vantrel --version failed"
[[ $version == "vantrel "* ]] || fail "vantrel --version printed: $version"
/usr/bin/vantrel --list >"$scratch/list" || fail "vantrel --list failed"
[[ $(head -c1 "$scratch/list") == "[" ]] || fail "vantrel --list printed: $(cat "$scratch/list")"

# The polkit action names the helper that is installed, exactly.
helper=$(sed -n 's|.*"org.freedesktop.policykit.exec.path">\([^<]*\)<.*|\1|p' \
  /usr/share/polkit-1/actions/local.vantrel.utility.scan-open-files.policy)
[ -n "$helper" ] && [ -x "$helper" ] && grep -qx "$helper" "$scratch/listed" ||
  fail "the polkit action's exec.path ($helper) is not the installed helper"

# Started as pkexec starts it (PKEXEC_UID), the installed helper refuses an
# environment that slips a library in, before that library runs.
refusal=$(env -i PKEXEC_UID=65534 LD_PRELOAD=libm.so.6 "$helper" / 2>&1) && status=0 || status=$?
[ "$status" -eq 77 ] && [ "$refusal" = "vantrel-open-files: refused, started for another user with LD_PRELOAD set" ] ||
  fail "the helper started for another user with LD_PRELOAD answered $status: $refusal"

# polkit loads the action: pkaction asks a polkitd started here, on a bus of its own.
# The package depends on polkit (pkexec), so both must be here.
for tool in /usr/lib/polkit-1/polkitd "$(command -v dbus-daemon)" "$(command -v pkaction)"; do
  [ -x "$tool" ] || fail "polkitd, dbus-daemon or pkaction is missing: the action cannot be checked"
done
{
  cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$scratch/bus</listen>
  <policy context="default">
    <allow user="*"/><allow own="*"/>
    <allow send_type="method_call"/><allow send_type="method_return"/><allow send_type="error"/>
    <allow send_type="signal"/><allow receive_type="method_call"/><allow receive_type="method_return"/>
    <allow receive_type="error"/><allow receive_type="signal"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$scratch/bus.conf" --nofork --nopidfile --nosyslog >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$scratch/bus" ] && break; sleep 0.1; done
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/bus
  /usr/lib/polkit-1/polkitd --no-debug >"$scratch/polkitd.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    timeout 10 pkaction --action-id local.vantrel.utility.scan-open-files --verbose >"$scratch/action" 2>&1 && break
    sleep 0.2
  done
  grep -qx 'local.vantrel.utility.scan-open-files:' "$scratch/action" &&
    grep -qx '  message:           Vantrel needs to look into every program to find what keeps the drive in use.' \
      "$scratch/action" && grep -qx "  annotation:        org.freedesktop.policykit.exec.path -> $helper" "$scratch/action" ||
    fail "pkaction does not show the action as installed: $(cat "$scratch/action")"
  sed 's/^/pkaction: /' "$scratch/action"
  unset DBUS_SYSTEM_BUS_ADDRESS
}

# The completion offers the modes.
words=$(bash -c 'source /usr/share/bash-completion/completions/vantrel; COMP_WORDS=(vantrel --d); COMP_CWORD=1
  _vantrel; echo "${COMPREPLY[*]}"')
[ "$words" = "--diagnose" ] || fail "the completion of --d offered: $words"

# man finds the page, unless this machine keeps no manual pages (path-exclude).
if [ -e /usr/share/man/man1/vantrel.1.gz ]; then
  MANWIDTH=80 man vantrel 2>/dev/null | grep -q -- '--diagnose' || fail "man vantrel shows no --diagnose"
fi

# The autostart entry the installed program writes starts the installed program.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
/usr/bin/vantrel --enable-login >"$scratch/login" || fail "vantrel --enable-login failed: $(cat "$scratch/login")"
grep -qx 'Exec="/usr/bin/vantrel"' "$XDG_CONFIG_HOME/autostart/vantrel.desktop" ||
  fail "the autostart entry does not start /usr/bin/vantrel: $(cat "$XDG_CONFIG_HOME/autostart/vantrel.desktop")"

# The application on a virtual display with a tray.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$scratch/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.2; done
[ -s "$scratch/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$scratch/display") QT_QPA_PLATFORM=xcb
trayer --edge top --align right --widthtype request --height 24 --SetDockType true --transparent false >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xwininfo -name panel >/dev/null 2>&1 && break; sleep 0.2; done
xwininfo -name panel >/dev/null 2>&1 || fail "trayer did not start"
# On a session bus of its own, which ends with it, as do the services it woke.
report=$(timeout 60 dbus-run-session -- /usr/bin/vantrel --ui-check --preview 2>"$scratch/ui.log") ||
  fail "vantrel --ui-check failed: $(cat "$scratch/ui.log")"
[[ $report == *'"statusItemPresent":true'* && $report == *'"popoverShown":true'* ]] ||
  fail "vantrel --ui-check reported: $report"

echo "removing the package…"
apt remove vantrel >"$scratch/apt.log" 2>&1 || { tail -n 30 "$scratch/apt.log" >&2; fail "apt-get remove failed"; }
installed=false
left=$(while read -r path; do [ -e "$path" ] && echo "$path"; done <"$scratch/new" || true)
[ -z "$left" ] || fail "left after removal: $left"
echo "installed, ran and removed $(basename "$deb"): $(wc -l <"$scratch/listed") paths, none left"
