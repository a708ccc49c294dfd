#!/bin/sh
# Builds everything and starts the setup under Wine, in a Wine prefix of its
# own. With a display it opens there. Without one it runs in a virtual
# display and carries out a whole install the way a user would: it clicks
# the execute button and confirms the completion box, saving a screenshot of
# each step under build/screenshots (the window, the install in progress,
# the completion box, the installed application started), and prints their
# paths.
#
#   scripts/run.sh          the 64-bit build, prefix build/run-prefix
#   scripts/run.sh --win32  the shipped 32-bit Setup.exe, prefix
#                           build/run-prefix-win32, under the 32-bit Wine of
#                           the emulated i386 chroot (scripts/i386-wine.sh
#                           makes it first; every program starts slowly)
set -eu
cd "$(dirname "$0")/.."
preset=win64
case "${1:-}" in
  "") ;;
  --win32) preset=win32 ;;
  *)
    echo "usage: $0 [--win32]" >&2
    exit 2 ;;
esac
scripts/deps.sh

JOBS="${ZP_JOBS:-$(nproc)}"
for p in host win64 win32; do
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$JOBS"
done

WINE_RUN="$PWD/build/$preset/wine-run.sh"
SETUP="$PWD/build/$preset/bin/Setup.exe"
if [ "$preset" = win32 ]; then
  scripts/i386-wine.sh
  export ZP_WINEPREFIX="$PWD/build/run-prefix-win32"
  # Under emulation a fresh prefix and the first start take minutes.
  wait_seconds=600
else
  export ZP_WINEPREFIX="$PWD/build/run-prefix"
  wait_seconds=120
fi

# wine_x11 VALUE: whether Wine draws and places its windows itself (N) or
# leaves that to the desktop's window manager (Y). The prefix remembers it.
wine_x11() {
  for v in Managed Decorated; do
    "$WINE_RUN" reg add 'HKCU\Software\Wine\X11 Driver' /v "$v" /d "$1" /f >/dev/null 2>&1 || true
  done
}

if [ -n "${DISPLAY:-}" ]; then
  wine_x11 Y
  exec "$WINE_RUN" "$SETUP"
fi

. scripts/xvfb.sh
setup_pid=""
cleanup() {
  # A setup paused for a picture must not stay paused.
  if [ -n "$setup_pid" ]; then kill -CONT "$setup_pid" 2>/dev/null || true; fi
  "$WINE_RUN" --wineserver -k 2>/dev/null || true
  zp_stop_xvfb
}
trap cleanup EXIT INT TERM
zp_start_xvfb
# No window manager in the virtual display.
wine_x11 N

shots="$PWD/build/screenshots"
mkdir -p "$shots"
fail() {
  echo "$1" >&2
  exit 1
}
# The window's rectangle on the screen, as WIDTHxHEIGHT+X+Y.
geometry() {
  xdotool getwindowgeometry --shell "$1" |
    awk -F= '/WIDTH/{w=$2}/HEIGHT/{h=$2}/^X/{x=$2}/^Y/{y=$2}END{printf "%dx%d+%d+%d", w, h, x, y}'
}
# grab WINDOW FILE: that part of the screen, whatever lies on top of it.
grab() {
  import -window root -crop "$(geometry "$1")" +repage "$2"
}
shot() {
  grab "$1" "$shots/$2"
  echo "Screenshot: $shots/$2"
}
visible_window() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1
}
# wait_window NAME: the window's id once it shows, in time.
wait_window() {
  timeout "$wait_seconds" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1 | grep .
}

"$WINE_RUN" "$SETUP" &
setup_pid=$!
if ! wid=$(wait_window "Setup Corvenna Ostrakine"); then
  fail "The setup's window did not appear."
fi
sleep 2 # let it paint
shot "$wid" setup-1-window.png

# The window's client area (467 x 316 at 96 DPI) sits at the bottom of the
# frame Wine draws, with equal borders left, right and below.
eval "$(xdotool getwindowgeometry --shell "$wid")"
border=$(((WIDTH - 467) / 2))
client_x=$((X + border))
client_y=$((Y + HEIGHT - 316 - border))

# The user clicks "Thực hiện" (the execute button at 256,271, 89 x 25) with
# the first choice, install, checked.
xdotool mousemove "$((client_x + 300))" "$((client_y + 283))" click 1

# The progress bar (30,200, 411 x 15) shows on plain background until then.
# With the stand-in payload the install takes about a second: the setup is
# paused while each picture is taken, so it cannot finish between two looks.
band="411x15+$((border + 30))+$((HEIGHT - 316 - border + 200))"
progress="$shots/setup-2-progress.png"
look="$shots/.look.png"
rm -f "$progress"
i=0
while [ $i -lt 600 ] && [ -z "$(visible_window '^Corvenna$')" ]; do
  kill -STOP "$setup_pid"
  grab "$wid" "$look"
  kill -CONT "$setup_pid"
  if [ "$(convert "$look" -crop "$band" +repage -format %k info:)" -gt 1 ]; then
    mv "$look" "$progress"
    echo "Screenshot: $progress"
    break
  fi
  sleep 0.02
  i=$((i + 1))
done
rm -f "$look"
[ -f "$progress" ] || echo "The progress bar was not caught on screen." >&2

if ! box=$(wait_window '^Corvenna$'); then
  fail "The setup showed no box at the end of the install."
fi
sleep 1
shot "$wid" setup-3-complete.png
# The box has the focus: Enter presses its OK button.
xdotool key Return

# After the completion box the setup starts the installed application and
# closes; after an error box it would stay open.
if ! app=$(wait_window "Corvenna Ostrakine Accounting"); then
  fail "The installed application did not start: see $shots/setup-3-complete.png"
fi
wait "$setup_pid" || fail "The setup did not end cleanly."
setup_pid=""
sleep 1
shot "$app" setup-4-application.png
echo "Installed into C:\\Corvenna of $ZP_WINEPREFIX"

# The user closes the application; the database server's script and its
# runtime package, started by the setup, are left to finish.
xdotool key alt+F4
timeout "$wait_seconds" "$WINE_RUN" --wineserver -w || true
