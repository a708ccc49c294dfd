#!/bin/sh
# Makes the Wine prefix of the removable-drive test: drive Q: maps a folder
# and the registry calls it a floppy drive. Wine reads drive types when its
# mount manager starts, so the server is left to stop before the test runs.
#   prepare-removable-prefix.sh <wine-run.sh> <prefix> <folder for Q:>
set -e
run=$1 prefix=$2 folder=$3
export ZP_WINEPREFIX="$prefix"
mkdir -p "$folder"
"$run" reg add 'HKLM\Software\Wine\Drives' /v q: /d floppy /f >/dev/null
ln -sfn "$folder" "$prefix/dosdevices/q:"
WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
