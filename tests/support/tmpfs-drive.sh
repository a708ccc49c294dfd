#!/bin/sh
# A Wine drive backed by a small tmpfs, for tests of a disk that fills up for
# real. The tests run as root and mount it themselves:
#   tmpfs-drive.sh mount <wine-run.sh> <prefix> <letter> <folder> <size>
#   tmpfs-drive.sh unmount <prefix> <letter> <folder>
# mount makes the prefix when it has none, mounts a fresh tmpfs of <size>
# (as mount's size= option takes it) at <folder> and maps it as <letter>: in
# the prefix. When the system refuses the mount, <folder> stays a plain
# folder holding zp-tmpfs-refused.txt with the reason, and the drive maps it
# all the same: the tests read that file and skip with the reason, rather
# than fill the build machine's own disk.
set -e
refused=zp-tmpfs-refused.txt

case "$1" in
mount)
  run=$2 prefix=$3 letter=$4 folder=$5 size=$6
  export ZP_WINEPREFIX="$prefix"
  # A run that ended early may have left its drive mounted.
  if mountpoint -q "$folder" 2>/dev/null; then umount "$folder"; fi
  mkdir -p "$folder"
  rm -f "$folder/$refused"
  if ! why=$(mount -t tmpfs -o "size=$size,mode=0755" zp-tmpfs-drive "$folder" 2>&1); then
    printf 'cannot mount a tmpfs at %s: %s\n' "$folder" "${why:-mount failed}" >"$folder/$refused"
  fi
  # The prefix must exist before a drive is linked into it (making it
  # starts from an empty folder).
  "$run" cmd /c exit 0 >/dev/null 2>&1
  ln -sfn "$folder" "$prefix/dosdevices/$letter:"
  ;;
unmount)
  prefix=$2 letter=$3 folder=$4
  rm -f "$prefix/dosdevices/$letter:"
  # A Wine server that has not ended yet may still hold the drive: it goes
  # when it lets go.
  if mountpoint -q "$folder" 2>/dev/null; then umount "$folder" 2>/dev/null || umount -l "$folder"; fi
  rm -rf "$folder"
  ;;
*)
  echo "usage: $0 mount <wine-run.sh> <prefix> <letter> <folder> <size> | unmount <prefix> <letter> <folder>" >&2
  exit 2
  ;;
esac
