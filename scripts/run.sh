#!/bin/sh
# Builds everything and starts the setup (the win64 build) under Wine, in a
# Wine prefix of its own (build/run-prefix). With a display it opens there.
# Without one it runs in a virtual display, saves a screenshot of the
# setup's window under build/screenshots, prints its path and closes it.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh

JOBS="${ZP_JOBS:-$(nproc)}"
for preset in host win64 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
done

export ZP_WINEPREFIX="$PWD/build/run-prefix"
WINE_RUN="$PWD/build/win64/wine-run.sh"
SETUP="$PWD/build/win64/bin/Setup.exe"

if [ -n "${DISPLAY:-}" ]; then
  exec "$WINE_RUN" "$SETUP"
fi

. scripts/xvfb.sh
cleanup() {
  WINEPREFIX="$ZP_WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true
  zp_stop_xvfb
}
trap cleanup EXIT INT TERM
zp_start_xvfb

"$WINE_RUN" "$SETUP" &
if ! wid=$(xdotool search --sync --onlyvisible --name "Setup Corvenna Ostrakine" 2>/dev/null | head -n 1) || [ -z "$wid" ]; then
  echo "The setup's window did not appear." >&2
  exit 1
fi
sleep 2 # let it paint
mkdir -p build/screenshots
shot="$PWD/build/screenshots/setup-window.png"
import -window root -crop "$(xdotool getwindowgeometry --shell "$wid" | awk -F= '/WIDTH/{w=$2}/HEIGHT/{h=$2}/^X/{x=$2}/^Y/{y=$2}END{printf "%dx%d+%d+%d", w, h, x, y}')" +repage "$shot"
echo "Screenshot: $shot"
