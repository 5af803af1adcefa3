#!/usr/bin/env bash
# The hand-over between two copies: while the installed copy serves the local
# page, a copy of another build started from elsewhere asks it to quit, puts
# itself in its place and starts the new installed copy. Measures, per run, the time from
# starting the new copy to the new installed copy serving the page, and how
# much of it went into the fixed 250 ms pauses (between the port checks and
# between the copy attempts): counted with strace on Linux; under Wine (whose
# child processes strace cannot leave behind) estimated as the starting
# copy's time beyond that of an install with no copy running, which makes no
# pause.
#
#   bench/handover.sh [runs]            the Linux build (cmake --preset linux)
#   bench/handover.sh [runs] windows    the Windows build under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
target=${2:-linux}

work=$(mktemp -d)
port=$(( 20000 + RANDOM % 20000 ))
url="http://127.0.0.1:$port/"
case "$target" in
  linux)
    bin=build/linux/src/app/navo-print
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
    unset LOCALAPPDATA
    copy="$work/Downloads/navo-print"
    run() { "$@"; }
    # The starting copy's own sleeps; its HTTP and port checks wait in poll.
    trace() { strace -qq -e trace=clock_nanosleep,nanosleep -o "$1" "${@:2}"; }
    ;;
  windows)
    bin=build/windows/src/app/navo-print.exe
    export WINEPREFIX="$PWD/build/windows/wineprefix-bench" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1 || true
    wineserver -p 2>/dev/null || true  # already serving this prefix is fine
    copy="$work/Downloads/navo-print.exe"
    run() { wine "$@"; }
    ;;
  *) echo "usage: $0 [runs] [linux|windows]" >&2; exit 2 ;;
esac
[ -f "$bin" ] || { echo "build the $target preset first" >&2; exit 2; }
mkdir -p "$(dirname "$copy")" "$work/Other"
cp "$bin" "$copy"
# A start whose file is already installed and serving only opens the page:
# each round starts the other of two builds that differ (bytes appended, as
# a new release differs), so that every round hands over.
other="$work/Other/$(basename "$copy")"
{ cat "$bin"; printf 'another build'; } > "$other"
chmod +x "$other"
builds=("$copy" "$other")
n=0  # the one installed last
flip() { n=$(( 1 - n )); }

quit_installed() {
  curl -s -o /dev/null -d '' -H "X-NavoPrint: 1" "${url}quit" || true
  for _ in $(seq 1 100); do curl -s -o /dev/null "$url" || return 0; sleep 0.05; done
}
cleanup() {
  quit_installed
  if [ "$target" = windows ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
wait_serving() {
  for _ in $(seq 1 2000); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "$url" || true)" = 200 ] && return 0
    sleep 0.005
  done
  echo "the installed copy never served $url" >&2
  exit 1
}

# The first start installs; every later one hands over.
run "$copy" -background -port "$port"
wait_serving
# The installed copies' log: each hand-over writes one "installed" line.
case "$target" in
  linux) log=$(find "$work" -name navo-print.log | head -n 1) ;;
  windows) log=$(find "$WINEPREFIX/drive_c/users" -path '*/NavoPrint/navo-print.log' | head -n 1) ;;
esac
installs() { grep -c ' installed ' "$log" || true; }
before=$(installs)

totals=()
starters=()
for i in $(seq 1 "$runs"); do
  t0=$(now_ms)
  flip
  run "${builds[$n]}" -background -port "$port"
  t1=$(now_ms)
  wait_serving
  t2=$(now_ms)
  starters+=($(( t1 - t0 )))
  totals+=($(( t2 - t0 )))
done

handed=$(( $(installs) - before ))

# Installs with no copy running: no quit wait, the copy works at once.
fresh=()
for i in $(seq 1 "$runs"); do
  quit_installed
  t0=$(now_ms)
  flip
  run "${builds[$n]}" -background -port "$port"
  fresh+=($(( $(now_ms) - t0 )))
  wait_serving
done

# The hand-over under strace, for the pauses it makes (Linux).
pauses=()
if [ "$target" = linux ]; then
  for i in $(seq 1 "$runs"); do
    flip
    trace "$work/trace" "${builds[$n]}" -background -port "$port"
    wait_serving
    pauses+=($(( $(grep -c 'tv_nsec=250000000' "$work/trace" || true) * 250 )))
  done
fi

stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1; s+=$1} END {printf "median %d ms, mean %d ms, min %d ms, max %d ms", a[int((NR+1)/2)], s/NR, a[1], a[NR]}'; }
echo "hand-over on $target, $runs runs"
echo "  rounds that installed the other build: $handed of $runs"
echo "  start of the new copy -> the new installed copy serves: $(stats "${totals[@]}")"
echo "  the starting copy alone (quit request, port wait, copy, start): $(stats "${starters[@]}")"
echo "  an install with no copy running (no pause): $(stats "${fresh[@]}")"
if [ ${#pauses[@]} -gt 0 ]; then
  echo "  fixed 250 ms pauses in a hand-over (strace): $(stats "${pauses[@]}")"
fi
