#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it and runs the
# programs from the unpacked tree; the package must draw no error and no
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
  gzip -t "$root/share/man/man1/$page.1.gz" || { echo "no manual page for $page"; exit 1; }
done
gzip -t "$root/share/doc/mx-zelph/changelog.gz"
grep -q '^License: GPL-3+' "$root/share/doc/mx-zelph/copyright"

# The publisher's service unit, as systemd reads it (an instance of the
# template, the program taken from the unpacked tree).
unit="$work/root/lib/systemd/system/mx-zelph-publish@.service"
[ -f "$unit" ] || { echo "no service unit mx-zelph-publish@.service"; exit 1; }
if command -v systemd-analyze >/dev/null; then
  sed "s|/usr/bin/mx-zelph-cli|$root/bin/mx-zelph-cli|" "$unit" >"$work/mx-zelph-publish@line1.service"
  verify=$(systemd-analyze verify --man=no "$work/mx-zelph-publish@line1.service" 2>&1) || true
  if [ -n "$verify" ]; then
    echo "systemd-analyze verify: $verify"
    exit 1
  fi
fi

command -v lintian >/dev/null || { echo "lintian is missing (scripts/setup.sh installs it)"; exit 1; }
lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' | tee "$work/lintian.txt" || true
if grep -E '^[EW]: ' "$work/lintian.txt"; then
  echo "lintian reports errors or warnings"
  exit 1
fi
echo "package ok: $(basename "$deb")"
