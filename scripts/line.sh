#!/usr/bin/env bash
# A line of sensors on one machine: COUNT simulated sensors answering like real
# ones (a reading every 2 ms, each with its own serial number), one publisher
# each, one broker, all on loopback; a subscriber takes everything for SECONDS.
# Prints per sensor the readings taken against the messages received, the
# publishers' processor time and memory, the broker's, and the delay from a
# reading's time stamp to its arrival (median, 99th percentile).
#
#   scripts/line.sh [--count N] [--seconds S] [--qos 0|1] [--restart-broker]
#
# --restart-broker stops the broker half-way and starts it again 3 s later
# (the subscriber keeps a persistent session): what was lost shows per sensor.
# Needs a build in build/run (scripts/run.sh makes it), mosquitto and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
COUNT=20 SECONDS_TO_RUN=60 QOS=1 RESTART=0
while [ $# -gt 0 ]; do
  case $1 in
    --count) COUNT=$2; shift 2 ;;
    --seconds) SECONDS_TO_RUN=$2; shift 2 ;;
    --qos) QOS=$2; shift 2 ;;
    --restart-broker) RESTART=1; shift ;;
    *) echo "usage: scripts/line.sh [--count N] [--seconds S] [--qos 0|1] [--restart-broker]" >&2; exit 2 ;;
  esac
done
BUILD=${BUILD:-build/run}
SIM=$BUILD/sim/mx-sensor-sim CLI=$BUILD/src/mx-zelph-cli
[ -x "$SIM" ] && [ -x "$CLI" ] || { echo "line.sh: build first (scripts/run.sh builds $BUILD)" >&2; exit 1; }
WORK=$(mktemp -d)
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
BPORT=$(free_port)
{
  echo "listener $BPORT 127.0.0.1"; echo "allow_anonymous true"; echo "persistence true"
  echo "persistence_location $WORK/"; echo "max_queued_messages 0"; echo "max_inflight_messages 1000"
  [ "$(id -u)" -eq 0 ] && echo "user root"
} >"$WORK/broker.conf"
start_broker() { mosquitto -c "$WORK/broker.conf" >"$WORK/broker.log" 2>&1 & BROKER=$!; sleep 0.5; }
start_broker

for i in $(seq 1 "$COUNT"); do
  "$SIM" --tcp 127.0.0.1:0 --reply-delay 2 --serial-no $((1000 + i)) --max-runtime $((SECONDS_TO_RUN + 60)) \
    >"$WORK/sim$i.out" 2>&1 &
  PIDS+=($!)
done
sleep 1
# The subscriber: every measurement with its arrival time (a persistent session at QoS 1).
mosquitto_sub -h 127.0.0.1 -p "$BPORT" -i line-historian -c -q 1 -t 'mx-zelph/+/measurement' -t 'mx-zelph/+/health' -F '%U %t %p' \
  >"$WORK/received" 2>/dev/null &
SUB=$!
sleep 0.5
for i in $(seq 1 "$COUNT"); do
  port=$(sed -n 's/^TCP 127.0.0.1://p' "$WORK/sim$i.out")
  "$CLI" --tcp "127.0.0.1:$port" publish --broker "mqtt://127.0.0.1:$BPORT" --id "$(printf 'sensor-%02d' "$i")" \
    --qos "$QOS" 2>"$WORK/pub$i.err" &
  PIDS+=($!)
  echo $! >"$WORK/pub$i.pid"
done
if [ "$RESTART" = 1 ]; then
  sleep $((SECONDS_TO_RUN / 2))
  kill "$BROKER"; wait "$BROKER" 2>/dev/null || true
  sleep 3
  start_broker
  sleep $((SECONDS_TO_RUN - SECONDS_TO_RUN / 2 - 3))
else
  sleep "$SECONDS_TO_RUN"
fi
# Processor time and memory before the end.
for i in $(seq 1 "$COUNT"); do
  pid=$(cat "$WORK/pub$i.pid")
  echo "$(awk '{print $14 + $15}' /proc/"$pid"/stat) $(awk '/VmRSS/ {print $2}' /proc/"$pid"/status)" >"$WORK/pub$i.use"
done
echo "$(awk '{print $14 + $15}' /proc/"$BROKER"/stat) $(awk '/VmRSS/ {print $2}' /proc/"$BROKER"/status)" >"$WORK/broker.use"
for i in $(seq 1 "$COUNT"); do kill -TERM "$(cat "$WORK/pub$i.pid")"; done
for i in $(seq 1 "$COUNT"); do wait "$(cat "$WORK/pub$i.pid")" 2>/dev/null || true; done
# What the broker still holds for the subscriber arrives before it is stopped.
size=-1
for _ in $(seq 1 120); do
  now=$(stat -c %s "$WORK/received")
  [ "$now" = "$size" ] && break
  size=$now
  sleep 1
done
kill "$SUB" 2>/dev/null || true
kill "$BROKER" 2>/dev/null || true

python3 - "$WORK" "$COUNT" "$SECONDS_TO_RUN" "$QOS" "$RESTART" "$(getconf CLK_TCK)" <<'PY'
import json, re, sys, datetime, statistics, os
work, count, seconds, qos, restart, tck = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5], int(sys.argv[6])
received, delays, seqs, dropped = {}, [], {}, {}
for line in open(os.path.join(work, "received"), errors="replace"):
    parts = line.rstrip("\n").split(" ", 2)
    if len(parts) < 3: continue
    try: arrived, topic, payload = float(parts[0]), parts[1], json.loads(parts[2])
    except ValueError: continue
    name = topic.split("/")[1]
    if topic.endswith("/health"):
        dropped[name] = payload.get("dropped", 0)
        continue
    if not topic.endswith("/measurement"): continue
    # A message is a batch: {"session":…,"readings":[{"seq":…,"time":…,…},…]}.
    for reading in payload.get("readings", []):
        received[name] = received.get(name, 0) + 1
        seqs.setdefault(name, set()).add(reading["seq"])
        t = datetime.datetime.fromisoformat(reading["time"]).timestamp()
        delays.append(arrived - t)
print(f"{count} sensors (2 ms), {seconds:.0f} s, QoS {qos}{', broker restarted half-way' if restart == '1' else ''}")
print(f"{'sensor':10} {'readings':>9} {'received':>9} {'missing':>8} {'dropped':>8} {'cpu s/s':>8} {'RSS MB':>7}")
tot_r = tot_m = 0
for i in range(1, count + 1):
    name = f"sensor-{i:02d}"
    err = open(os.path.join(work, f"pub{i}.err")).read()
    m = re.findall(r"cycles=(\d+)", err)
    readings = int(m[-1]) if m else 0
    cpu, rss = open(os.path.join(work, f"pub{i}.use")).read().split()
    missing = readings - len(seqs.get(name, ()))
    tot_r += readings; tot_m += max(missing, 0)
    print(f"{name:10} {readings:9d} {received.get(name, 0):9d} {missing:8d} {dropped.get(name, 0):8d} {int(cpu) / tck / seconds:8.4f} {int(rss) / 1024:7.1f}")
bcpu, brss = open(os.path.join(work, "broker.use")).read().split()
print(f"broker: {int(bcpu) / tck / seconds:.4f} cpu s/s, {int(brss) / 1024:.1f} MB RSS")
print(f"all: {tot_r} readings, {tot_m} missing, {sum(dropped.values())} dropped by the publishers (their queue's bound, counted on health)")
if delays:
    d = sorted(delays)
    print(f"delay reading -> arrival: median {statistics.median(d) * 1000:.1f} ms, 99th percentile {d[int(len(d) * 0.99)] * 1000:.1f} ms")
PY
