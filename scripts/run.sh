#!/usr/bin/env bash
# Builds MX-Zelph and opens the panel. Without a link option it starts the
# built-in sensor simulator on a free loopback port and connects to that.
#
#   scripts/run.sh                                  # the panel on the simulator
#   scripts/run.sh --tcp 192.168.0.10               # the panel on a real sensor over TCP/IP
#   scripts/run.sh --serial /dev/ttyUSB0 --baud 38400
#   scripts/run.sh info                             # a command of mx-zelph-cli instead of the panel
#
# Without a display ($DISPLAY and $WAYLAND_DISPLAY unset) it says so and shows
# the sensor's identification as mx-zelph-cli reads it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

BUILD=build/run
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"${JOBS:-2}" --target mx-zelph mx-zelph-cli mx-sensor-sim >/dev/null

link=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tcp|--serial|--baud) link+=("$1" "$2"); shift 2 ;;
    --yes) link+=("$1"); shift ;;
    *) break ;;
  esac
done

display=""
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] || display=yes
if [ $# -eq 0 ] && [ -z "$display" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): showing the sensor's identification instead of the panel." >&2
  set -- info
fi

sim_pid=""
cleanup() { [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ ${#link[@]} -eq 0 ] || ! printf '%s\n' "${link[@]}" | grep -qE '^--(tcp|serial)$'; then
  out=$(mktemp)
  "$BUILD"/sim/mx-sensor-sim --tcp 127.0.0.1:0 --max-runtime 86400 >"$out" &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^READY' "$out" && break; sleep 0.05; done
  addr=$(sed -n 's/^TCP //p' "$out")
  rm -f "$out"
  [ -n "$addr" ] || { echo "the simulator did not start" >&2; exit 1; }
  echo "simulated sensor on $addr" >&2
  link=(--tcp "$addr" "${link[@]}")
fi

if [ $# -gt 0 ]; then
  "$BUILD"/src/mx-zelph-cli "${link[@]}" "$@"
else
  # The panel takes the link options; --yes belongs to the command line tool only.
  panel=()
  for a in "${link[@]}"; do [ "$a" = "--yes" ] || panel+=("$a"); done
  "$BUILD"/src/mx-zelph "${panel[@]}"
fi
