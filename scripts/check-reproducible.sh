#!/bin/sh
# Checks that the shipped 32-bit setup is reproducible: clones this
# repository (its committed state, HEAD) twice, into two temporary folders
# of different names and depths, builds the win32 preset in each from
# scratch, and compares Setup.exe and ZPWork179.dll byte for byte. Neither
# may depend on where the tree lies, on the time of the build or on the
# order in which files are found.
#
# It builds twice, so it takes a while; CI does not run it. Without a
# compiler cache: a cache would hand the second build the first one's
# objects. ZP_JOBS sets the parallel jobs (default: all processors).
set -eu
cd "$(dirname "$0")/.."
repo="$PWD"
rev="$(git rev-parse HEAD)"
jobs="${ZP_JOBS:-$(nproc)}"
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
first="$work/a/setup"
second="$work/another-folder/deeper/corvenna-setup-checkout"

for dir in "$first" "$second"; do
  echo "=== building $rev in $dir"
  mkdir -p "$(dirname "$dir")"
  git clone -q --no-local "$repo" "$dir"
  git -C "$dir" checkout -q --detach "$rev"
  (cd "$dir" && cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$jobs" >/dev/null)
done

status=0
for file in bin/Setup.exe bin/ZPWork179.dll; do
  a="$first/build/win32/$file"
  b="$second/build/win32/$file"
  if cmp "$a" "$b"; then
    echo "identical: $file $(sha256sum <"$a" | cut -d' ' -f1)"
  else
    echo "DIFFERENT: $file" >&2
    status=1
  fi
done
exit $status
