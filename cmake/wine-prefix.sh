#!/bin/sh
# Runs a Windows test program under Wine in a prefix of its own, for tests
# that change per-user state (registry, %LOCALAPPDATA%) or need a desktop:
#
#   wine-prefix.sh [--display] [--dpi N] <prefix folder> <program> [args...]
#
# --display gives it a virtual X display (xvfb-run), on which Wine's
# explorer draws the notification area. --dpi sets the display's scale
# (96 is 100 %, 144 is 150 %): the user's LogPixels value, which Wine's
# processes read when they start. The prefix is made on first use; its
# wineserver is ended before (it may serve an old display) and after.
set -u
display=0
scale=''
if [ "${1:-}" = --display ]; then display=1; shift; fi
if [ "${1:-}" = --dpi ]; then
  # Set, then every process of the prefix ended, so that all start anew with it.
  scale="wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d $2 /f >/dev/null 2>&1; wineserver -k 2>/dev/null;"
  shift 2
fi
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
# A prefix whose making was cut short (a full disk, a killed run) has no
# kernel32 and starts nothing; wineboot doesn't mend it, so it is made anew.
run='wineserver -k 2>/dev/null; [ -e "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] || { rm -rf "$WINEPREFIX"; mkdir -p "$WINEPREFIX"; }; wine wineboot -i >/dev/null 2>&1; '"$scale"' "$0" "$@"; code=$?; wineserver -k 2>/dev/null; exit $code'
here=$(dirname "$0")
if [ $display = 1 ]; then
  exec xvfb-run -a -s "-screen 0 800x600x24" sh -c "$run" "$here/wine-run.sh" "$@"
fi
exec sh -c "$run" "$here/wine-run.sh" "$@"
