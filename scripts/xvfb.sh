# Sourced by the scripts: starts a private virtual X server when there is no
# display, exports DISPLAY, and stops it when the calling script exits.
zp_start_xvfb() {
  if [ -n "${DISPLAY:-}" ]; then
    return 0
  fi
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  ZP_XVFB_PID=$!
  export DISPLAY=":$n"
  i=0
  while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
}

zp_stop_xvfb() {
  if [ -n "${ZP_XVFB_PID:-}" ]; then
    kill "$ZP_XVFB_PID" 2>/dev/null || true
    wait "$ZP_XVFB_PID" 2>/dev/null || true
    ZP_XVFB_PID=""
  fi
}
