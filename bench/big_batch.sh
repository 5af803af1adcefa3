#!/usr/bin/env bash
# The agent's memory with one large batch: a label of N MiB (60 unless
# given) and a small one, queued at navo-hubsim before the agent starts and
# printed on navo-labelsink, all on 127.0.0.1. Reports the agent's peak and
# final resident memory once both results are in.
#   bench/big_batch.sh [MiB]     (after: cmake --preset linux && cmake --build --preset linux)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-60}
bin=build/linux/src/app/navo-print
sim=build/linux/tools/hubsim/navo-hubsim
sink=build/linux/tools/hubsim/navo-labelsink
[ -x "$bin" ] && [ -x "$sim" ] && [ -x "$sink" ] || { echo "build the linux preset first" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill $agent $hub $printer 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(( 20000 + RANDOM % 20000 ))
{ printf '^XA^FO0,0^GFA,1,1,1,'; head -c $(( mib * 1048576 )) /dev/zero | tr '\0' 'F'; printf '^FS^XZ'; } >"$work/big.zpl"
printf '^XA^FDsmall^FS^XZ' >"$work/small.zpl"
"$sink" $(( port + 2 )) >/dev/null 2>&1 &
printer=$!
"$sim" --port "$port" --token batch-bench --printer-host 127.0.0.1 --printer-port $(( port + 2 )) \
  --queue-label "$work/big.zpl" --queue-label "$work/small.zpl" </dev/null >"$work/hub.log" 2>&1 &
hub=$!
until grep -q "Navo Hub simulator at" "$work/hub.log" 2>/dev/null; do sleep 0.1; done
printf '{\n  "base_url": "http://127.0.0.1:%d",\n  "token": "batch-bench"\n}' "$port" >"$work/config.json"
start=$(date +%s.%N)
"$bin" -config "$work/config.json" -background -port $(( port + 1 )) &
agent=$!
deadline=$(( $(date +%s) + 120 ))
until [ "$(grep -c ' printed' "$work/hub.log" || true)" -ge 2 ]; do
  [ "$(date +%s)" -lt "$deadline" ] || { echo "the batch did not finish; hub log:" >&2; tail "$work/hub.log" >&2; exit 1; }
  sleep 0.1
done
end=$(date +%s.%N)
rss_kib=$(awk '/^VmRSS/ {print $2}' "/proc/$agent/status")
hwm_kib=$(awk '/^VmHWM/ {print $2}' "/proc/$agent/status")
printf '%d MiB label + a small one: both printed in %.2f s; agent peak %d KiB (%.1f MiB), resident after %d KiB\n' \
  "$mib" "$(echo "$end - $start" | bc)" "$hwm_kib" "$(echo "$hwm_kib / 1024" | bc -l)" "$rss_kib"
