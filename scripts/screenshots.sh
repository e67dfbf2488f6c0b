#!/usr/bin/env bash
# Renders the panel against the simulator on the offscreen platform: one PNG per
# page of the tab controls, the measurement view with each graph (at 780x548 and
# larger) and the help panel, into docs/screenshots/ (or the directory given).
# The simulator starts from a fixed seed on the sensor's usual port 5000 when it
# is free, and the window draws a fixed number of cycles, so the same window
# gives the same files: a change in the window shows up as a change in them.
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir=${1:-docs/screenshots}
BUILD=${BUILD:-build/run}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"${JOBS:-2}" --target mx-zelph mx-sensor-sim >/dev/null

out=$(mktemp)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -f "$out"' EXIT
start_sim() {
  "$BUILD"/sim/mx-sensor-sim --tcp "127.0.0.1:$1" --seed 1 --max-runtime 120 >"$out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q '^READY' "$out" && return 0
    kill -0 "$sim_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
if ! start_sim 5000; then
  echo "port 5000 is taken: the connection page shows another port" >&2
  start_sim 0 || { echo "the simulator did not start" >&2; exit 1; }
fi
addr=$(sed -n 's/^TCP //p' "$out")
# A fresh settings directory under a fixed name: the recorder page shows the
# record file beside it.
settings=${TMPDIR:-/tmp}/mx-zelph-screenshots
rm -rf "$settings"
mkdir -p "$settings"
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$out" "$settings"' EXIT
QT_QPA_PLATFORM=offscreen QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-/usr/share/fonts/truetype/dejavu} \
  "$BUILD"/src/mx-zelph --tcp "$addr" --settings-dir "$settings" --screenshot "$out_dir" >/dev/null
if command -v optipng >/dev/null; then
  optipng -quiet -o2 -strip all "$out_dir"/*.png
else
  echo "optipng not installed: the PNG files are not optimised" >&2
fi
du -ch "$out_dir"/*.png | tail -1
