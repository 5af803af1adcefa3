#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest.
#
# Wine's helper processes (services.exe, winedevice.exe, explorer.exe, ...)
# that a program happens to start keep the standard error they were started
# with for as long as the Wine server lives. Were that ctest's pipe, ctest
# would wait for it to close and report a program that had long ended as
# hung. So the program writes into a file, passed on once it has ended.
set -u
out=$(mktemp "${TMPDIR:-/tmp}/navo-wine.XXXXXX") || exit 125
trap 'rm -f "$out"' EXIT
started=$(date +%s%N)
wine "$@" >"$out" 2>&1 </dev/null
code=$?
cat "$out"
# A program that fails before it writes anything leaves only this to go on.
if [ $code != 0 ]; then
  echo "wine-run.sh: exit code $code after $(( ($(date +%s%N) - started) / 1000000 )) ms," \
    "$(wc -c <"$out") bytes of output" >&2
fi
exit $code
