#!/bin/sh
# Runs a Windows test program under Wine in a prefix of its own, for tests
# that change per-user state (registry, %LOCALAPPDATA%) or need a desktop:
#
#   wine-prefix.sh [--display] <prefix folder> <program> [args...]
#
# --display gives it a virtual X display (xvfb-run), on which Wine's
# explorer draws the notification area. The prefix is made on first use; its
# wineserver is ended before (it may serve an old display) and after.
set -u
display=0
if [ "${1:-}" = --display ]; then display=1; shift; fi
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
run='wineserver -k 2>/dev/null; wine wineboot -i >/dev/null 2>&1; "$0" "$@"; code=$?; wineserver -k 2>/dev/null; exit $code'
here=$(dirname "$0")
if [ $display = 1 ]; then
  exec xvfb-run -a -s "-screen 0 800x600x24" sh -c "$run" "$here/wine-run.sh" "$@"
fi
exec sh -c "$run" "$here/wine-run.sh" "$@"
