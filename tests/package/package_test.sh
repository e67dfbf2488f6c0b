#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it and runs the
# programs from the unpacked tree; checks the publisher's unit and user from the
# package and from cmake --install; the package must draw no error and no
# warning from lintian (installed by the set-up).
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
dpkg-deb -x "$deb" "$work/root"

root=$work/root/usr
version=$("$root/bin/mx-zelph-cli" --version)
echo "$version"
case $version in "mx-zelph-cli V"*) ;; *) echo "unexpected --version: $version"; exit 1 ;; esac
"$root/bin/mx-sensor-sim" --help | grep -q -- '--tcp HOST:PORT' || { echo "mx-sensor-sim --help lacks its options"; exit 1; }
for page in mx-zelph mx-zelph-cli mx-sensor-sim; do
  # A build without the panel (MXZ_BUILD_GUI=OFF) packages no mx-zelph.
  [ "$page" != mx-zelph ] || [ -e "$root/bin/mx-zelph" ] || continue
  gzip -t "$root/share/man/man1/$page.1.gz" || { echo "no manual page for $page"; exit 1; }
done
gzip -t "$root/share/doc/mx-zelph/changelog.gz"
grep -q '^License: GPL-3+' "$root/share/doc/mx-zelph/copyright"

# The publisher's service unit and its user, as the package installs them: the
# unit starts /usr/bin/mx-zelph-cli, and the postinst makes the user from
# /usr/lib/sysusers.d (run here into the unpacked tree, a root of its own).
start='publish --id %i $MXZ_PUBLISH'
unit="$work/root/lib/systemd/system/mx-zelph-publish@.service"
[ -f "$unit" ] || { echo "no service unit mx-zelph-publish@.service"; exit 1; }
grep -qxF "ExecStart=/usr/bin/mx-zelph-cli \$MXZ_LINK $start" "$unit" ||
  { echo "the package's unit does not start /usr/bin/mx-zelph-cli:"; grep '^ExecStart=' "$unit"; exit 1; }
[ -f "$work/root/usr/lib/sysusers.d/mx-zelph.conf" ] || { echo "no /usr/lib/sysusers.d/mx-zelph.conf in the package"; exit 1; }

# The pause after a refused login: the unit's two commands as systemd runs them
# (its $$ is the shell's $), with a sleep that only notes how long it was asked for.
unit_shell() { sed -n "s|^$1=-/bin/sh -c '\\(.*\\)'\$|\\1|p" "$unit" | sed 's/\$\$/$/g'; }
stop_post=$(unit_shell ExecStopPost)
start_pre=$(unit_shell ExecStartPre)
[ -n "$stop_post" ] && [ -n "$start_pre" ] || { echo "the unit has no ExecStopPost/ExecStartPre shell command"; exit 1; }
mkdir "$work/run" "$work/shim"
printf '#!/bin/sh\necho "$1" >"%s/slept"\n' "$work" >"$work/shim/sleep"
chmod +x "$work/shim/sleep"
ended() { RUNTIME_DIRECTORY="$work/run" SERVICE_RESULT=$1 EXIT_STATUS=$2 sh -c "$stop_post"; }
starts() { rm -f "$work/slept"; PATH="$work/shim:$PATH" RUNTIME_DIRECTORY="$work/run" sh -c "$start_pre" >/dev/null; }
for ending in "success 0" "exit-code 2" "watchdog ABRT" "core-dump SEGV"; do
  ended $ending
  starts
  [ ! -e "$work/slept" ] || { echo "a pause before the start after: $ending"; exit 1; }
done
ended exit-code 1
starts
[ "$(cat "$work/slept" 2>/dev/null)" = 300 ] || { echo "no pause of 300 s after a refused login (exit status 1)"; exit 1; }
starts
[ ! -e "$work/slept" ] || { echo "the pause after a refused login came twice"; exit 1; }

# The user: made by systemd-sysusers into a root that has only root and the
# serial ports' group, with no login, no home, in dialout.
seed_users() {
  mkdir -p "$1/etc"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$1/etc/passwd"
  printf 'root:x:0:\ndialout:x:20:\n' >"$1/etc/group"
}
check_user() {
  grep -qE '^mx-zelph:x:[0-9]+:[0-9]+:[^:]*:/nonexistent:/usr/sbin/nologin$' "$1/etc/passwd" &&
    grep -qE '^dialout:x:20:(.*,)?mx-zelph(,.*)?$' "$1/etc/group" ||
    { echo "$2 made no user mx-zelph in dialout:"; cat "$1/etc/passwd" "$1/etc/group"; exit 1; }
}
dpkg-deb -e "$deb" "$work/control"
seed_users "$work/root"
DPKG_ROOT="$work/root" sh "$work/control/postinst" configure >"$work/postinst.log" 2>&1 ||
  { echo "the postinst failed:"; cat "$work/postinst.log"; exit 1; }
check_user "$work/root" "the package's postinst"

# cmake --install --prefix DIR: the unit names DIR/bin/mx-zelph-cli, next to
# the user's file in DIR/lib/sysusers.d.
cmake --install "$build" --prefix "$work/x" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
xunit="$work/x/lib/systemd/system/mx-zelph-publish@.service"
grep -qxF "ExecStart=$work/x/bin/mx-zelph-cli \$MXZ_LINK $start" "$xunit" ||
  { echo "cmake --install --prefix: the unit does not start $work/x/bin/mx-zelph-cli"; exit 1; }
seed_users "$work/sysroot"
systemd-sysusers --root="$work/sysroot" "$work/x/lib/sysusers.d/mx-zelph.conf"
check_user "$work/sysroot" "systemd-sysusers FILE"
# With /usr/local, systemd finds both files where they go (the user's file by
# its name, as the postinst names it).
DESTDIR="$work/local" cmake --install "$build" --prefix /usr/local >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
grep -qxF "ExecStart=/usr/local/bin/mx-zelph-cli \$MXZ_LINK $start" \
  "$work/local/usr/local/lib/systemd/system/mx-zelph-publish@.service" ||
  { echo "the /usr/local unit does not start /usr/local/bin/mx-zelph-cli"; exit 1; }
seed_users "$work/local"
systemd-sysusers --root="$work/local" mx-zelph.conf
check_user "$work/local" "systemd-sysusers with /usr/local/lib/sysusers.d"

# An instance of each unit as systemd reads it: no complaint, and hardened (an
# exposure of 2.0 at most). The package's unit starts the unpacked program.
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing"; exit 1; }
mkdir "$work/units"
sed "s|/usr/bin/mx-zelph-cli|$root/bin/mx-zelph-cli|" "$unit" >"$work/units/mx-zelph-publish@line1.service"
cp "$xunit" "$work/units/mx-zelph-publish@line2.service"
for instance in "$work"/units/*.service; do
  verify=$(systemd-analyze verify --man=no "$instance" 2>&1) || true
  if [ -n "$verify" ]; then
    echo "systemd-analyze verify: $verify"
    exit 1
  fi
  if ! security=$(systemd-analyze security --offline=true --threshold=20 "$instance" 2>&1); then
    echo "$security"
    echo "the unit is less hardened than it was (exposure above 2.0)"
    exit 1
  fi
  echo "$security" | tail -n 1
done

command -v lintian >/dev/null || { echo "lintian is missing (scripts/setup.sh installs it)"; exit 1; }
lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' | tee "$work/lintian.txt" || true
if grep -E '^[EW]: ' "$work/lintian.txt"; then
  echo "lintian reports errors or warnings"
  exit 1
fi
echo "package ok: $(basename "$deb")"
