#!/usr/bin/env bash
# One extension-host session under Wine, as nativehost_roundtrip measures it
# on Linux: start navo-print.exe with the extension's origin, one status
# request, its reply, end of input, exit; against a trivial Windows program
# that echoes one frame. Runs alternate, N each (40 unless given), in a Wine
# prefix of the bench's own with a persistent wineserver; prints the median
# of each and their ratio.
#   bench/nativehost_wine.sh [N]     (after: cmake --preset windows && cmake --build --preset windows)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-40}
exe=build/windows/src/app/navo-print.exe
[ -f "$exe" ] || { echo "build the windows preset first" >&2; exit 2; }
ids=$(grep -o 'NAVO_EXTENSION_IDS "[^"]*"' src/nativehost/CMakeLists.txt | cut -d'"' -f2 | cut -d, -f1)

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/echo.exe" bench/frame_echo_windows.cpp
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot -i >/dev/null 2>&1
printf '{}' >"$work/config.json"
config=$(winepath -w "$work/config.json" 2>/dev/null)

request() { printf '\x18\x00\x00\x00{"type":"status","id":1}'; }
now() { date +%s%N; }
# Runs the program once with the request; prints its time in microseconds.
once() {
  local t0 out
  t0=$(now)
  out=$(request | wine "$@" | tail -c +5)
  echo $(( ($(now) - t0) / 1000 ))
  case "$out" in *'"id":1'*) ;; *) echo "unexpected reply from $1: $out" >&2; exit 1 ;; esac
}
# A warm-up run of each: the prefix's first start of a program is slower.
once "$work/echo.exe" >/dev/null
once "$exe" "chrome-extension://$ids/" --config "$config" >/dev/null
: >"$work/echo.t"
: >"$work/host.t"
for _ in $(seq "$n"); do
  once "$work/echo.exe" >>"$work/echo.t"
  once "$exe" "chrome-extension://$ids/" --config "$config" >>"$work/host.t"
done
median() { sort -n "$1" | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
e=$(median "$work/echo.t")
h=$(median "$work/host.t")
awk -v e="$e" -v h="$h" -v n="$n" 'BEGIN {
  printf "under Wine, median of %d: navo-print.exe host %.2f ms, echo exe %.2f ms, ratio %.2f\n", n, h / 1000, e / 1000, h / e
}'
