#!/bin/sh
# Makes (once) and checks (every time) the place where the shipped 32-bit
# build runs: an i386 Debian with Debian's 32-bit Wine, in a chroot outside
# the clone, every 32-bit Linux program in it run by qemu-i386 through
# binfmt_misc. These machines run no 32-bit x86 code natively, so Wine's own
# 32-bit support cannot work here; CPU emulation can.
#
#   scripts/i386-wine.sh            make or check it, print nothing more
#   scripts/i386-wine.sh --root     print the chroot's folder (after the check)
#
# ZP_I386_ROOT names the folder (default /var/cache/corvenna-i386-wine):
#   qemu-i386   the emulator, taken from the qemu-user package of
#               bookworm-backports (bookworm's 7.2 cannot start Wine's
#               32-bit kernel32) without installing that package
#   chroot/     the i386 Debian bookworm with wine and wine32
#   apt/        a private apt configuration for backports: the host's
#               sources stay as they are
#   recipe      what the chroot was made from; a chroot made from another
#               recipe, or one that fails the check, is made again
# Run as root. The host's own packages, its 64-bit Wine and its apt sources
# are left alone; the only lasting change outside the folder is the
# binfmt_misc entry "corvenna-i386", made again after a reboot.
set -eu

ROOT="${ZP_I386_ROOT:-/var/cache/corvenna-i386-wine}"
CHROOT="$ROOT/chroot"
QEMU="$ROOT/qemu-i386"
SUITE=bookworm
PACKAGES="wine,wine32"
# What the folder is made of; change it and every machine makes it again.
RECIPE="1 $SUITE i386 $PACKAGES; qemu-user from $SUITE-backports, 10 or newer"
BINFMT_NAME=corvenna-i386
BINFMT_DIR=/proc/sys/fs/binfmt_misc

say() { echo "i386-wine: $*" >&2; }
fail() {
  say "$*"
  say "(folder $ROOT; remove it to start over)"
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  fail "run as root: the environment needs a chroot, mounts and binfmt_misc"
fi

mkdir -p "$ROOT"
exec 7>"$ROOT.lock"
flock 7

# The emulator's major version, or nothing.
qemu_major() {
  "$1" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p'
}

# The mirror the host takes bookworm from: the chroot and backports come from there.
mirror() {
  m="${ZP_DEBIAN_MIRROR:-}"
  if [ -z "$m" ]; then
    m=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
      awk -v s="$SUITE" '$2 == s {print $1; exit}')
  fi
  [ -n "$m" ] || fail "no Debian mirror for $SUITE in the host's apt sources; set ZP_DEBIAN_MIRROR"
  echo "$m"
}

fetch_qemu() {
  say "fetching qemu-i386 from $SUITE-backports"
  apt_dir="$ROOT/apt"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/parts" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/deb"
  : >"$apt_dir/state/status"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(mirror) $SUITE-backports main" >"$apt_dir/sources.list"
  set -- -o Dir::Etc::SourceList="$apt_dir/sources.list" \
    -o Dir::Etc::SourceParts="$apt_dir/parts" \
    -o Dir::State="$apt_dir/state" \
    -o Dir::State::status="$apt_dir/state/status" \
    -o Dir::Cache="$apt_dir/cache" \
    -o APT::Architectures=amd64 -o APT::Architecture=amd64 \
    -o Debug::NoLocking=1
  apt-get "$@" -qq update >"$apt_dir/log" 2>&1 ||
    fail "apt-get update of $SUITE-backports failed (see $apt_dir/log)"
  (cd "$apt_dir/deb" && apt-get "$@" -qq download "qemu-user/$SUITE-backports") >>"$apt_dir/log" 2>&1 ||
    fail "downloading qemu-user from $SUITE-backports failed (see $apt_dir/log)"
  deb=$(ls "$apt_dir/deb"/qemu-user_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "no qemu-user package was downloaded (see $apt_dir/log)"
  rm -rf "$apt_dir/x"
  dpkg-deb -x "$deb" "$apt_dir/x" || fail "cannot unpack $deb"
  [ -x "$apt_dir/x/usr/bin/qemu-i386" ] || fail "$deb holds no usr/bin/qemu-i386"
  major=$(qemu_major "$apt_dir/x/usr/bin/qemu-i386")
  [ -n "$major" ] && [ "$major" -ge 10 ] ||
    fail "qemu-i386 of $deb is version '${major:-unknown}'; Wine's 32-bit kernel32 needs 10 or newer"
  cp "$apt_dir/x/usr/bin/qemu-i386" "$QEMU.new"
  mv "$QEMU.new" "$QEMU"
  rm -rf "$apt_dir/x" "$apt_dir/deb" "$apt_dir/cache"
}

# binfmt_misc hands every i386 ELF program to our emulator. The F flag
# opens the emulator now, so it runs inside the chroot too.
register_binfmt() {
  if [ ! -e "$BINFMT_DIR/register" ]; then
    mount -t binfmt_misc binfmt_misc "$BINFMT_DIR" 2>/dev/null ||
      fail "cannot mount binfmt_misc on $BINFMT_DIR"
  fi
  entry="$BINFMT_DIR/$BINFMT_NAME"
  if [ -e "$entry" ]; then
    if grep -qx "interpreter $QEMU" "$entry" && grep -qx enabled "$entry" &&
      [ "$(sed -n 's/^flags: //p' "$entry")" = F ] && [ -z "${qemu_changed:-}" ]; then
      return 0
    fi
    echo -1 >"$entry"
  fi
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf ':%s:M::%s:%s:%s:F\n' "$BINFMT_NAME" "$magic" "$mask" "$QEMU" >"$BINFMT_DIR/register" ||
    fail "cannot register $QEMU with binfmt_misc"
  # The kernel asks the entries made last first; one made after ours for
  # the same programs would take them.
  for e in "$BINFMT_DIR"/*; do
    case "${e##*/}" in "$BINFMT_NAME" | register | status) continue ;; esac
    if grep -q '^magic 7f454c460101010000000000000000000200030' "$e" 2>/dev/null &&
      grep -qx enabled "$e"; then
      say "note: binfmt_misc entry ${e##*/} also runs i386 programs ($(sed -n 's/^interpreter //p' "$e"))"
    fi
  done
}

# Removes a chroot, first unmounting whatever a killed mmdebstrap left
# mounted below it (/proc, /sys, /dev): removing must never reach through a
# mount into the machine's own files.
remove_tree() {
  [ -e "$1" ] || return 0
  findmnt -rn -o TARGET | awk -v p="$1/" 'index($0, p) == 1' | sort -r |
    while read -r m; do umount -l "$m" || fail "cannot unmount $m"; done
  rm -rf --one-file-system "$1" || fail "cannot remove $1"
}

make_chroot() {
  if ! command -v mmdebstrap >/dev/null 2>&1; then
    say "installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null ||
      fail "cannot install mmdebstrap"
  fi
  say "making the i386 chroot with $PACKAGES (a few minutes)"
  remove_tree "$CHROOT.new"
  remove_tree "$CHROOT"
  # Our binfmt_misc entry (F flag) runs the chroot's programs: mmdebstrap
  # need neither look for an emulator of its own nor copy one in.
  mmdebstrap --quiet --mode=root --arch=i386 --variant=apt --include="$PACKAGES" --skip=check/qemu \
    --aptopt='APT::Install-Recommends "false"' \
    "$SUITE" "$CHROOT.new" "$(mirror)" >"$ROOT/mmdebstrap.log" 2>&1 ||
    fail "mmdebstrap failed (see $ROOT/mmdebstrap.log)"
  mv "$CHROOT.new" "$CHROOT"
}

# The chroot's packages as dpkg installed them (checked natively, against
# the chroot's own checksums), and its Wine started once by the emulator.
check_chroot() {
  [ -x "$CHROOT/usr/lib/wine/wine" ] || return 1
  [ -x "$CHROOT/usr/lib/wine/wineserver" ] || return 1
  changed=$(dpkg --root="$CHROOT" --verify 2>/dev/null | awk '$2 != "c"') || return 1
  if [ -n "$changed" ]; then
    say "files of the chroot's packages differ from what dpkg installed:"
    echo "$changed" | head -n 20 >&2
    return 1
  fi
  # Wine finds itself through /proc: start it the way the tests do.
  if ! out=$(ZP_I386_CHROOT="$CHROOT" "$(dirname "$0")/i386-run.sh" /usr/lib/wine/wine --version 2>&1); then
    say "the chroot's Wine does not start: $out"
    return 1
  fi
}

# The emulator: fetched once, kept while it is the one fetched (its
# checksum) and new enough.
qemu_sum() { if [ -f "$QEMU" ]; then sha256sum "$QEMU" | cut -d' ' -f1; fi; }
qemu_changed=""
major=$(qemu_major "$QEMU" 2>/dev/null || true)
if [ ! -f "$QEMU.sha256" ] || [ "$(cat "$QEMU.sha256")" != "$(qemu_sum)" ] ||
  [ -z "$major" ] || [ "$major" -lt 10 ]; then
  fetch_qemu
  qemu_sum >"$QEMU.sha256"
  qemu_changed=1
fi
register_binfmt

# The chroot: made from the recipe, kept while it was made from this recipe
# and passes the check.
if [ "$(cat "$ROOT/recipe" 2>/dev/null)" != "$RECIPE" ]; then
  rm -f "$ROOT/recipe"
  make_chroot
  check_chroot || fail "the new chroot fails its check"
  echo "$RECIPE" >"$ROOT/recipe"
  say "ready in $ROOT"
elif ! check_chroot; then
  say "the chroot fails its check; making it again"
  rm -f "$ROOT/recipe"
  make_chroot
  check_chroot || fail "the new chroot fails its check"
  echo "$RECIPE" >"$ROOT/recipe"
fi

if [ "${1:-}" = --root ]; then
  echo "$CHROOT"
fi
