#!/usr/bin/env bash
# Renders the panel against the simulator on the offscreen platform: one PNG per
# page of the tab controls, the measurement view with each graph (at 780x548 and
# larger) and the help panel, into docs/screenshots/ (or the directory given).
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir=${1:-docs/screenshots}
BUILD=${BUILD:-build/run}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"${JOBS:-2}" --target mx-zelph mx-sensor-sim >/dev/null

out=$(mktemp)
"$BUILD"/sim/mx-sensor-sim --tcp 127.0.0.1:0 --max-runtime 120 >"$out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 100); do grep -q '^READY' "$out" && break; sleep 0.05; done
addr=$(sed -n 's/^TCP //p' "$out")
[ -n "$addr" ] || { echo "the simulator did not start" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$BUILD"/src/mx-zelph --tcp "$addr" --screenshot "$out_dir"
