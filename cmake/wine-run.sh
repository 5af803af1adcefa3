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
wine "$@" >"$out" 2>&1 </dev/null
code=$?
cat "$out"
exit $code
