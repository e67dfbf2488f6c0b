#!/usr/bin/env bash
# A line of sensors on one machine: COUNT simulated sensors answering like real
# ones (a reading every 2 ms, each with its own serial number), one publisher
# each, one broker, all on loopback; a subscriber takes everything for SECONDS.
# The sensors are one simulator process (mx-sensor-sim --line COUNT), so that
# what they cost, which a real plant does not pay, stays small and is shown
# apart. Prints per sensor the readings taken against those received (missing
# and doubled counted by seq), the publishers' processor time and memory (and
# the largest), the broker's, the simulator's, and the delay from a reading's
# time stamp to its arrival (median, 99th percentile).
#
#   scripts/line.sh [--count N] [--seconds S] [--qos 0|1] [--restart-broker]
#                   [--bridge] [--find-max]
#
# --restart-broker stops the broker the publishers talk to half-way and starts
# it again 3 s later (the subscriber keeps a persistent session): what was
# lost shows per sensor.
# --bridge puts a second broker between: the publishers talk to a local one,
# bridged at QoS 1 to the central one the subscriber listens on; the delay is
# then the one through the bridge.
# --find-max runs the line at growing counts (20, 30, 40, 60, 80, ...; then
# halves the gap between the last count that passed and the first that
# failed), SECONDS each (default 20 here), and reports the largest count that
# meets every limit: no reading missing, 99th percentile delay at most 50 ms,
# each publisher at most 0.03 processor seconds a second, each broker at most
# 0.1. One line per step names the figures and the limits that failed.
# Needs a build in build/run (scripts/run.sh makes it; BUILD=DIR for another),
# mosquitto, mosquitto_sub and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/line.sh [--count N] [--seconds S] [--qos 0|1] [--restart-broker] [--bridge] [--find-max]" >&2
  exit 2
}
COUNT=20 SECONDS_TO_RUN="" QOS=1 RESTART=0 BRIDGE=0 FIND_MAX=0
while [ $# -gt 0 ]; do
  case $1 in
    --count) [ $# -ge 2 ] || usage; COUNT=$2; shift 2 ;;
    --seconds) [ $# -ge 2 ] || usage; SECONDS_TO_RUN=$2; shift 2 ;;
    --qos) [ $# -ge 2 ] || usage; QOS=$2; shift 2 ;;
    --restart-broker) RESTART=1; shift ;;
    --bridge) BRIDGE=1; shift ;;
    --find-max) FIND_MAX=1; shift ;;
    *) usage ;;
  esac
done
if [ -z "$SECONDS_TO_RUN" ]; then
  if [ "$FIND_MAX" = 1 ]; then SECONDS_TO_RUN=20; else SECONDS_TO_RUN=60; fi
fi
[[ $COUNT =~ ^[1-9][0-9]*$ ]] && [ "$COUNT" -le 1000 ] || { echo "line.sh: --count takes 1 to 1000 sensors, not '$COUNT'" >&2; exit 2; }
[[ $SECONDS_TO_RUN =~ ^[1-9][0-9]*$ ]] || { echo "line.sh: --seconds takes whole seconds, not '$SECONDS_TO_RUN'" >&2; exit 2; }
[[ $QOS =~ ^[01]$ ]] || { echo "line.sh: --qos takes 0 or 1, not '$QOS'" >&2; exit 2; }
if [ "$RESTART" = 1 ] && [ "$SECONDS_TO_RUN" -lt 8 ]; then
  echo "line.sh: --restart-broker needs --seconds 8 or more (the broker is away 3 s half-way)" >&2; exit 2
fi
if [ "$RESTART" = 1 ] && [ "$FIND_MAX" = 1 ]; then
  echo "line.sh: --find-max looks for what the line bears without a restart; leave out --restart-broker" >&2; exit 2
fi
# The limits --find-max holds every step to.
LIMIT_P99_MS=50 LIMIT_PUBLISHER=0.03 LIMIT_BROKER=0.1
BUILD=${BUILD:-build/run}
SIM=$BUILD/sim/mx-sensor-sim CLI=$BUILD/src/mx-zelph-cli
[ -x "$SIM" ] && [ -x "$CLI" ] || { echo "line.sh: build first (scripts/run.sh builds $BUILD)" >&2; exit 1; }
for tool in mosquitto mosquitto_sub python3; do
  command -v "$tool" >/dev/null || { echo "line.sh: $tool is needed and not installed" >&2; exit 1; }
done
WORK=$(mktemp -d)
PIDS=()
stop_all() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  PIDS=()
}
cleanup() { stop_all; rm -rf "$WORK"; }
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# Processor ticks and the wall-clock time now, for a process's share over a span.
mark() { echo "$(awk '{print $14 + $15}' "/proc/$2/stat") $(date +%s.%N)" >"$RUN/$1.from"; }
measure() {
  echo "$(awk '{print $14 + $15}' "/proc/$2/stat") $(date +%s.%N) $(awk '/VmRSS/ {print $2}' "/proc/$2/status")" >"$RUN/$1.to"
}
wait_port() {  # PORT NAME PID: the port answers, or the process has ended
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || break
    sleep 0.1
  done
  echo "line.sh: $2 does not listen on port $1 (log: $(tail -n 3 "$RUN/$2.log" 2>/dev/null | tr '\n' ' '))" >&2
  exit 1
}
broker_conf() {  # NAME PORT [CENTRAL_PORT]: a broker, bridged to the central one when given
  mkdir -p "$RUN/$1.db"
  {
    echo "listener $2 127.0.0.1"; echo "allow_anonymous true"; echo "persistence true"
    echo "persistence_location $RUN/$1.db/"; echo "max_queued_messages 0"; echo "max_inflight_messages 1000"
    [ "$(id -u)" -eq 0 ] && echo "user root"
    if [ $# -ge 3 ]; then
      # Everything under mx-zelph/ goes out at QoS 1 in a session the
      # central broker keeps (cleansession false), so that nothing is lost
      # while the bridge reconnects; no notification topics.
      echo "connection line-bridge"; echo "address 127.0.0.1:$3"; echo "topic mx-zelph/# out 1"
      echo "cleansession false"; echo "remote_clientid line-bridge"; echo "local_clientid line-bridge-local"
      echo "notifications false"; echo "restart_timeout 1"; echo "keepalive_interval 10"
    fi
  } >"$RUN/$1.conf"
}
start_broker() {  # NAME PORT: runs it, sets BROKER_PID
  mosquitto -c "$RUN/$1.conf" >>"$RUN/$1.log" 2>&1 &
  BROKER_PID=$!
  PIDS+=("$BROKER_PID")
  wait_port "$2" "$1" "$BROKER_PID"
}

# One run of the line with N sensors for S seconds; the figures go to
# $RUN/summary, the report to standard output unless QUIET=1.
run_line() {
  local n=$1 secs=$2 i
  RUN=$WORK/run$n-$RANDOM
  mkdir -p "$RUN"
  local central_port local_port pub_port central_pid local_pid=""
  central_port=$(free_port)
  broker_conf central "$central_port"
  start_broker central "$central_port"
  central_pid=$BROKER_PID
  pub_port=$central_port
  if [ "$BRIDGE" = 1 ]; then
    local_port=$(free_port)
    broker_conf local "$local_port" "$central_port"
    start_broker local "$local_port"
    local_pid=$BROKER_PID
    pub_port=$local_port
  fi

  # All sensors in one simulator process, on consecutive ports.
  "$SIM" --line "$n" --tcp 127.0.0.1:0 --reply-delay 2 --serial-no 1001 --max-runtime $((secs + 600)) \
    --die-with-parent >"$RUN/sim.out" 2>"$RUN/sim.log" &
  local sim_pid=$!
  PIDS+=("$sim_pid")
  for _ in $(seq 100); do
    grep -q '^READY$' "$RUN/sim.out" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^READY$' "$RUN/sim.out" ||
    { echo "line.sh: the simulator did not start: $(tr '\n' ' ' <"$RUN/sim.log")" >&2; exit 1; }
  local ports
  mapfile -t ports < <(sed -n 's/^TCP 127.0.0.1://p' "$RUN/sim.out")
  [ "${#ports[@]}" -eq "$n" ] || { echo "line.sh: the simulator gave ${#ports[@]} ports for $n sensors" >&2; exit 1; }

  # The subscriber: every measurement with its arrival time (a persistent session at QoS 1).
  mosquitto_sub -h 127.0.0.1 -p "$central_port" -i line-historian -c -q 1 -t 'mx-zelph/+/measurement' \
    -t 'mx-zelph/+/health' -F '%U %t %p' >"$RUN/received" 2>"$RUN/sub.log" &
  local sub_pid=$!
  PIDS+=("$sub_pid")
  sleep 0.5
  for i in $(seq 1 "$n"); do
    "$CLI" --tcp "127.0.0.1:${ports[$((i - 1))]}" publish --broker "mqtt://127.0.0.1:$pub_port" \
      --id "$(printf 'sensor-%02d' "$i")" --qos "$QOS" 2>"$RUN/pub$i.err" &
    PIDS+=($!)
    echo $! >"$RUN/pub$i.pid"
  done
  # Processor time counts from one second after the start, when every
  # publisher has connected, to the end of the span.
  sleep 1
  for i in $(seq 1 "$n"); do mark "pub$i" "$(cat "$RUN/pub$i.pid")"; done
  mark central "$central_pid"
  [ -n "$local_pid" ] && mark local "$local_pid"
  mark sim "$sim_pid"
  local restarted=central
  [ "$BRIDGE" = 1 ] && restarted=local
  if [ "$RESTART" = 1 ]; then
    sleep $((secs / 2))
    kill "$BROKER_PID"; wait "$BROKER_PID" 2>/dev/null || true
    sleep 3
    start_broker "$restarted" "$pub_port"
    mark "$restarted" "$BROKER_PID"  # its share since the restart
    [ "$restarted" = central ] && central_pid=$BROKER_PID || local_pid=$BROKER_PID
    sleep $((secs - secs / 2 - 3))
  else
    sleep "$secs"
  fi
  for i in $(seq 1 "$n"); do measure "pub$i" "$(cat "$RUN/pub$i.pid")"; done
  measure central "$central_pid"
  [ -n "$local_pid" ] && measure local "$local_pid"
  measure sim "$sim_pid"
  for i in $(seq 1 "$n"); do kill -TERM "$(cat "$RUN/pub$i.pid")"; done
  for i in $(seq 1 "$n"); do wait "$(cat "$RUN/pub$i.pid")" 2>/dev/null || true; done
  # What the brokers still hold for the subscriber arrives before they are stopped.
  local size=-1 now
  for _ in $(seq 1 120); do
    now=$(stat -c %s "$RUN/received")
    [ "$now" = "$size" ] && break
    size=$now
    sleep 1
  done
  stop_all
  python3 -c "$ANALYSE" "$RUN" "$n" "$secs" "$QOS" "$RESTART" "$BRIDGE" "$(getconf CLK_TCK)" \
    "$LIMIT_P99_MS" "$LIMIT_PUBLISHER" "$LIMIT_BROKER" "${QUIET:-0}"
}

ANALYSE=$(cat <<'PY'
import json, re, sys, datetime, statistics, os
work, count, seconds, qos, restart, bridge, tck = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5] == "1", sys.argv[6] == "1", int(sys.argv[7])
limit_p99, limit_pub, limit_broker, quiet = float(sys.argv[8]), float(sys.argv[9]), float(sys.argv[10]), sys.argv[11] == "1"

def use(name):
    """Processor seconds a second over the span measured, and RSS in MB."""
    c0, w0 = open(os.path.join(work, name + ".from")).read().split()
    c1, w1, rss = open(os.path.join(work, name + ".to")).read().split()
    return (int(c1) - int(c0)) / tck / max(float(w1) - float(w0), 1e-9), int(rss) / 1024

received, delays, seqs, doubled, dropped = {}, [], {}, {}, {}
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
        seen = seqs.setdefault(name, set())
        if reading["seq"] in seen: doubled[name] = doubled.get(name, 0) + 1
        seen.add(reading["seq"])
        t = datetime.datetime.fromisoformat(reading["time"]).timestamp()
        delays.append(arrived - t)

def say(s):
    if not quiet: print(s)
say(f"{count} sensors (2 ms), {seconds:.0f} s, QoS {qos}{', through a bridge' if bridge else ''}"
    f"{', broker restarted half-way' if restart else ''}")
say(f"{'sensor':10} {'readings':>9} {'received':>9} {'missing':>8} {'doubled':>8} {'dropped':>8} {'cpu s/s':>8} {'RSS MB':>7}")
tot_r = tot_rx = tot_m = tot_d = 0
pubs = []
for i in range(1, count + 1):
    name = f"sensor-{i:02d}"
    err = open(os.path.join(work, f"pub{i}.err")).read()
    m = re.findall(r"cycles=(\d+)", err)
    readings = int(m[-1]) if m else 0
    cpu, rss = use(f"pub{i}")
    pubs.append((cpu, rss, name))
    missing = max(readings - len(seqs.get(name, ())), 0)
    tot_r += readings; tot_rx += received.get(name, 0); tot_m += missing; tot_d += doubled.get(name, 0)
    say(f"{name:10} {readings:9d} {received.get(name, 0):9d} {missing:8d} {doubled.get(name, 0):8d} "
        f"{dropped.get(name, 0):8d} {cpu:8.4f} {rss:7.1f}")
worst = max(pubs)
say(f"publishers: max {worst[0]:.4f} cpu s/s ({worst[2]}), mean {statistics.mean(p[0] for p in pubs):.4f}, "
    f"RSS max {max(p[1] for p in pubs):.1f} MB")
brokers = [("central", "broker")] if not bridge else [("local", "local broker (the publishers')"), ("central", "central broker (bridged)")]
broker_cpu = {}
for key, label in brokers:
    cpu, rss = use(key)
    broker_cpu[key] = cpu
    since = " since its restart" if restart and key == ("local" if bridge else "central") else ""
    say(f"{label}: {cpu:.4f} cpu s/s{since}, {rss:.1f} MB RSS")
sim_cpu, sim_rss = use("sim")
say(f"simulator (one process, {count} sensors): {sim_cpu:.4f} cpu s/s, {sim_rss:.1f} MB RSS -- not part of a real plant's bill")
say(f"all: {tot_r} readings taken, {tot_rx} received, {tot_m} missing, {tot_d} doubled (a seq received twice), "
    f"{sum(dropped.values())} dropped by the publishers (their queue's bound, counted on health)")
median = p99 = float("nan")
if delays:
    d = sorted(delays)
    median, p99 = statistics.median(d) * 1000, d[min(int(len(d) * 0.99), len(d) - 1)] * 1000
    say(f"delay reading -> arrival{' through the bridge' if bridge else ''}: median {median:.1f} ms, 99th percentile {p99:.1f} ms")
else:
    say("delay reading -> arrival: nothing arrived")

failed = []
if tot_m > 0 or tot_r == 0: failed.append(f"{tot_m} missing" if tot_r else "no readings")
if not p99 <= limit_p99: failed.append(f"delay p99 {p99:.1f} > {limit_p99:g} ms")
if worst[0] > limit_pub: failed.append(f"publisher {worst[0]:.4f} > {limit_pub:g}")
for key, cpu in broker_cpu.items():
    if cpu > limit_broker: failed.append(f"{key + ' ' if bridge else ''}broker {cpu:.4f} > {limit_broker:g}")
step = (f"count {count:4d}: missing {tot_m}, doubled {tot_d}, delay median {median:.1f} ms p99 {p99:.1f} ms, "
        f"publisher max {worst[0]:.4f}, broker {max(broker_cpu.values()):.4f}, simulator {sim_cpu:.3f} cpu s/s: "
        + ("fails: " + "; ".join(failed) if failed else "meets the limits"))
with open(os.path.join(work, "summary"), "w") as f:
    f.write(("fail" if failed else "pass") + "\n" + step + "\n")
PY
)

if [ "$FIND_MAX" = 0 ]; then
  run_line "$COUNT" "$SECONDS_TO_RUN"
  exit 0
fi

through=""
[ "$BRIDGE" = 1 ] && through=", through a bridge"
echo "find-max: ${SECONDS_TO_RUN} s a step${through}; limits: no reading missing, delay p99 <= ${LIMIT_P99_MS} ms," \
  "each publisher <= ${LIMIT_PUBLISHER} and each broker <= ${LIMIT_BROKER} cpu s/s"
step() {  # N: one run, its line printed; true when it met every limit
  QUIET=1 run_line "$1" "$SECONDS_TO_RUN"
  local verdict
  verdict=$(head -n 1 "$RUN/summary")
  sed -n 2p "$RUN/summary"
  rm -rf "$RUN"  # a step's readings take room; only its line is kept
  [ "$verdict" = pass ]
}
best=0 worst=""
for n in 20 30 40 60 80 100 140 200 280 400 560 800 1000; do
  if step "$n"; then best=$n; else worst=$n; break; fi
done
if [ -n "$worst" ]; then
  # halve the gap between the last count that passed and the first that failed
  while [ $((worst - best)) -gt $(( (worst / 10) > 2 ? worst / 10 : 2 )) ]; do
    n=$(( (best + worst) / 2 ))
    if step "$n"; then best=$n; else worst=$n; fi
  done
fi
if [ "$best" = 0 ]; then
  echo "find-max: no count met the limits (the smallest that failed: $worst)"
  exit 1
fi
echo "find-max: the largest count that met every limit: $best${worst:+ (the smallest that failed: $worst)}"
