#!/bin/sh
# Makes a delay-load import library from a MinGW import library: the same
# functions, but the DLL is loaded at the first call instead of at start.
#
#   delay-import.sh NM DLLTOOL IMPORT-LIBRARY DLL-NAME DEF-OUT LIBRARY-OUT
set -eu
nm=$1 dlltool=$2 lib=$3 dll=$4 def=$5 out=$6
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  "$nm" -g --defined-only "$lib" | sed -n 's/^[0-9a-fA-F]* I __imp_//p' | sort -u
} > "$def"
"$dlltool" --input-def "$def" --output-delaylib "$out" --dllname "$dll"
