#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on a fresh Debian machine,
# and builds the German UTF-8 locale that the tests run under once more.
# Safe to run again: it only calls apt-get when a package is missing and localedef when
# the locale is missing. apt's own output goes to a log file; on failure the end of that
# log is shown.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  qt6-qpa-plugins fonts-dejavu-core
  libgtest-dev libgmock-dev googletest
  clang libclang-rt-dev
  xvfb xauth
  help2man lintian
  locales
  libmosquitto-dev mosquitto mosquitto-clients openssl libssl-dev
  libsystemd-dev systemd
  python3
)
GERMAN_LOCALE=de_DE.UTF-8
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -ne 0 ]; then
  ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  LOG="${MXZ_SETUP_LOG:-$ROOT/build/setup-apt.log}"
  mkdir -p "$(dirname "$LOG")"
  echo "setup: installing ${missing[*]} (apt output in $LOG)"
  if ! { $SUDO apt-get update -q && $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$LOG" 2>&1; then
    echo "setup: apt-get failed; the end of $LOG:" >&2
    tail -n 25 "$LOG" >&2
    exit 1
  fi
fi

# locale -a spells it de_DE.utf8.
if ! locale -a 2>/dev/null | grep -qixE 'de_DE\.utf-?8'; then
  echo "setup: building the locale $GERMAN_LOCALE"
  $SUDO localedef -i de_DE -f UTF-8 "$GERMAN_LOCALE"
fi
