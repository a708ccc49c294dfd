#!/bin/sh
# Runs a command inside the i386 chroot that scripts/i386-wine.sh makes,
# with the caller's environment and current folder:
#
#   scripts/i386-run.sh /usr/lib/wine/wine program.exe args...
#
# The chroot sees the machine's /proc, /sys, /dev (with /dev/pts and
# /dev/shm), the X servers' socket folder, and the clone (so the build
# tree, its Wine prefixes and files named by full path) at the same paths.
# The mounts are made in a mount namespace of the command's own, so they go
# when its last process (a lingering wineserver too) ends, and several
# commands may run at once. The chroot's folder comes from ZP_I386_CHROOT,
# or from scripts/i386-wine.sh, which checks it first.
set -eu

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

clone=$(cd "$(dirname "$0")/.." && pwd)
root="${ZP_I386_CHROOT:-}"
if [ -z "$root" ]; then
  root=$("$clone/scripts/i386-wine.sh" --root)
fi
if [ ! -x "$root/usr/lib/wine/wine" ]; then
  echo "i386-run: no i386 Wine in $root; run scripts/i386-wine.sh" >&2
  exit 1
fi
if [ ! -e /proc/sys/fs/binfmt_misc/corvenna-i386 ]; then
  echo "i386-run: i386 programs have no emulator registered (after a reboot?); run scripts/i386-wine.sh" >&2
  exit 1
fi

exec unshare --mount --propagation private -- sh -eu -c '
root=$1 clone=$2 cwd=$3
shift 3
for d in /proc /sys /dev; do
  mount --rbind "$d" "$root$d"
done
mkdir -p /tmp/.X11-unix "$root/tmp/.X11-unix" "$root$clone"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mount --rbind "$clone" "$root$clone"
# chroot starts in /; go back to the caller'"'"'s folder where it is visible.
exec chroot "$root" /bin/sh -c '"'"'cd "$1" 2>/dev/null || cd /; shift; exec "$@"'"'"' sh "$cwd" "$@"
' sh "$root" "$clone" "$PWD" "$@"
