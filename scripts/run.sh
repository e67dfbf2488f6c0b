#!/usr/bin/env bash
# Builds MX-Zelph and runs it. Without a link option it starts the built-in
# sensor simulator on a free loopback port and talks to that.
#
#   scripts/run.sh                                  # simulator, then "info"
#   scripts/run.sh --tcp 192.168.0.10 info          # a real sensor over TCP/IP
#   scripts/run.sh --serial /dev/ttyUSB0 --baud 38400 info
#
# Everything after the link options is passed to mx-zelph-cli (default: info).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

BUILD=build/run
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"${JOBS:-2}" --target mx-zelph-cli mx-sensor-sim >/dev/null

link=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tcp|--serial|--baud) link+=("$1" "$2"); shift 2 ;;
    --yes) link+=("$1"); shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- info

sim_pid=""
cleanup() { [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ ${#link[@]} -eq 0 ] || ! printf '%s\n' "${link[@]}" | grep -qE '^--(tcp|serial)$'; then
  out=$(mktemp)
  "$BUILD"/sim/mx-sensor-sim --tcp 127.0.0.1:0 --max-runtime 3600 >"$out" &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^READY' "$out" && break; sleep 0.05; done
  addr=$(sed -n 's/^TCP //p' "$out")
  rm -f "$out"
  [ -n "$addr" ] || { echo "the simulator did not start" >&2; exit 1; }
  echo "simulated sensor on $addr" >&2
  link=(--tcp "$addr" "${link[@]}")
fi

"$BUILD"/src/mx-zelph-cli "${link[@]}" "$@"
