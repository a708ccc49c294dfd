#!/bin/sh
# Builds all three configurations and runs every test:
#   host   native tools and fast tests of the portable core
#   win64  the setup and its tests, run under Wine
#   win32  the shipped 32-bit setup, checked statically, and the worker
#          library, the loader's guard and Setup.exe itself run under the
#          32-bit Wine of an emulated i386 chroot (scripts/i386-wine.sh
#          makes it outside the clone the first time, checks it after)
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/i386-wine.sh

# The builds, the Wine prefixes and the i386 chroot take a few GB; say what
# the disk had, since running out shows only as odd failures later.
free_disk() { df -Pk . | awk 'NR == 2 { printf "%.1f GB free", $4 / 1048576 }'; }
echo "=== disk: $(free_disk)"

JOBS="${ZP_JOBS:-$(nproc)}"
for preset in host win64 win32; do
  echo "=== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
done

. scripts/xvfb.sh
cleanup() {
  for p in build/win64/wineprefix; do
    [ -d "$p" ] && WINEPREFIX="$PWD/$p" /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
  [ -d build/win32/wineprefix ] && build/win32/wine-run.sh --wineserver -k 2>/dev/null || true
  zp_stop_xvfb
}
trap cleanup EXIT INT TERM
zp_start_xvfb

status=0
summary=""
for preset in host win64 win32; do
  echo "=== test $preset"
  if ctest --preset "$preset" --no-tests=error; then
    summary="$summary
  $preset: passed"
  else
    status=1
    summary="$summary
  $preset: FAILED"
  fi
done
echo "=== summary$summary
  disk: $(free_disk) at the end"
exit $status
