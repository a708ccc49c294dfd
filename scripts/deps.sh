#!/bin/sh
# Installs what the build and the tests need, on Debian, as root. Quick and
# silent when everything is already there.
set -eu

PACKAGES="
  cmake ninja-build g++ python3
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  libz-mingw-w64-dev zlib1g-dev googletest
  wine64 xvfb xauth xdotool imagemagick
  msitools wixl faketime p7zip-full unzip util-linux
  locales
  osslsigncode openssl
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing; run as root to install them." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
