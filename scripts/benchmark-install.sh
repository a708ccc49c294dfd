#!/bin/sh
# The install benchmark (not a test; tests/benchmark/install_benchmark.py
# says what it measures): the setup against an MSI and an NSIS installer of
# the same work, at the stand-in size and enlarged to the real size.
#
#   scripts/benchmark-install.sh [--sizes 30,150] [--rounds 5]
#
# It builds the win64 configuration, one setup per enlarged size (build
# trees under build/benchmark/, configured with ZP_PAYLOAD_SOURCES) and the
# two peers per size, then times the installs interleaved, each in a fresh
# Wine prefix. The build takes a while the first time; the runs about a
# minute per round on two cores.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
# The NSIS peer; Debian's package carries the 64-bit stubs.
if ! command -v makensis >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "benchmark: the nsis package is missing; run as root to install it." >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nsis >/dev/null
fi

work="$PWD/build/benchmark"
mkdir -p "$work"
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target Setup install_timer payload_archives

# The sizes asked for, to build a tree for each.
sizes=$(python3 - "$@" <<'EOF'
import sys
args = sys.argv[1:]
sizes = "30,150"
for i, a in enumerate(args):
    if a == "--sizes" and i + 1 < len(args):
        sizes = args[i + 1]
    elif a.startswith("--sizes="):
        sizes = a.split("=", 1)[1]
print(" ".join(s for s in sizes.split(",") if s))
EOF
)

trees=""
for size in $sizes; do
  python3 tests/benchmark/install_benchmark.py --build build/win64 --work "$work" --sizes "$size" >/dev/null
  tree="$work/setup-$size"
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-x86_64.cmake" \
    -DZP_PAYLOAD_SOURCES="$work/inputs-$size" >/dev/null
  cmake --build "$tree" --target Setup payload_archives
  trees="$trees --tree $size=$tree"
done

. scripts/xvfb.sh
trap zp_stop_xvfb EXIT INT TERM
zp_start_xvfb
# shellcheck disable=SC2086
python3 tests/benchmark/install_benchmark.py --build build/win64 --work "$work" $trees "$@"
