#!/usr/bin/env bash
# Resident memory and CPU time of a paired agent over a stretch of idle long
# polls (60 seconds unless given), against navo-hubsim on 127.0.0.1. The
# agent runs with a home folder of its own (its watch folder is made there),
# and its CPU time is the scheduler's count in nanoseconds, summed over its
# threads (clock ticks are too coarse for a few milliseconds).
#   bench/idle_agent.sh [seconds]     (after: cmake --preset linux && cmake --build --preset linux)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
bin=build/linux/src/app/navo-print
sim=build/linux/tools/hubsim/navo-hubsim
[ -x "$bin" ] && [ -x "$sim" ] || { echo "build the linux preset first" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill $agent $hub 2>/dev/null || true; rm -rf "$work"' EXIT
agent=
# The simulator takes a free port of its own and names it.
"$sim" --port 0 --token idle-bench </dev/null >"$work/hub.log" 2>&1 &
hub=$!
until grep -q "Navo Hub simulator at" "$work/hub.log" 2>/dev/null; do
  kill -0 "$hub" 2>/dev/null || { cat "$work/hub.log" >&2; exit 1; }
  sleep 0.1
done
base=$(grep -o 'Navo Hub simulator at http://[0-9.:]*' "$work/hub.log" | head -1 | sed 's/.* at //')
printf '{\n  "base_url": "%s",\n  "token": "idle-bench"\n}' "$base" >"$work/config.json"
mkdir -p "$work/home"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME="$work/home" \
  "$bin" -config "$work/config.json" -background -port $(( 20000 + RANDOM % 20000 )) &
agent=$!
# The first field of each thread's schedstat: its time on a CPU, in ns.
cpu_ns() { cat /proc/"$agent"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
# The idle stretch starts a second after the first hello was answered (the
# first long poll is then held).
until grep -q 'print-agent/hello' "$work/hub.log" 2>/dev/null; do kill -0 "$agent"; sleep 0.1; done
sleep 1
start_ns=$(cpu_ns)
sleep "$secs"
end_ns=$(cpu_ns)
cpu_ms=$(awk -v n="$end_ns" 'BEGIN {printf "%.2f", n / 1e6}')
idle_ms=$(awk -v a="$start_ns" -v b="$end_ns" 'BEGIN {printf "%.2f", (b - a) / 1e6}')
rss_kib=$(awk '/^VmRSS/ {print $2}' "/proc/$agent/status")
hwm_kib=$(awk '/^VmHWM/ {print $2}' "/proc/$agent/status")
pss_kib=$(awk '/^Pss:/ {print $2}' "/proc/$agent/smaps_rollup" 2>/dev/null || echo "?")
priv_kib=$(awk '/^Private_(Clean|Dirty):/ {s+=$2} END {print s}' "/proc/$agent/smaps_rollup" 2>/dev/null || echo "?")
polls=$(grep -c 'jobs?wait=25' "$work/hub.log" || true)
echo "idle ${secs}s: resident ${rss_kib} KiB (peak ${hwm_kib} KiB, private ${priv_kib} KiB, proportional ${pss_kib} KiB), CPU ${idle_ms} ms idle (${cpu_ms} ms since start), ${polls} long polls answered"
