#!/usr/bin/env python3
"""Checks the decoder fixtures with an independent unzip program, 7z.

Our test encoders and decoders were written from the same reading of the
formats; an archive that 7z also decodes to the original bytes shows that
reading is shared by someone else. For each <name>.zip in <folder>/zip:
  with <name>.expected: `7z t` reports no error and `7z x` gives those bytes;
  with <name>.damaged:  `7z t` reports a data error.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")


def check(sevenzip, folder, name, work):
    archive = os.path.join(folder, name + ".zip")
    expected = os.path.join(folder, name + ".expected")
    tested = run([sevenzip, "t", "-bd", archive])
    if os.path.exists(os.path.join(folder, name + ".damaged")):
        # Its decoder must refuse the data itself; a CRC mismatch alone
        # would not show that it read the stream as damaged.
        if tested.returncode == 0 or "Data Error" not in tested.stdout:
            return "7z t did not report a data error:\n" + tested.stdout
        return None
    if tested.returncode != 0 or "Everything is Ok" not in tested.stdout:
        return "7z t reported:\n" + tested.stdout
    out = os.path.join(work, name)
    extracted = run([sevenzip, "x", "-bd", "-y", "-o" + out, archive])
    if extracted.returncode != 0:
        return "7z x reported:\n" + extracted.stdout
    with open(os.path.join(out, name + ".bin"), "rb") as f:
        got = f.read()
    with open(expected, "rb") as f:
        want = f.read()
    if got != want:
        return "7z x gave %d bytes that differ from the %d expected" % (len(got), len(want))
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: check_with_7z.py <fixture folder>")
        return 2
    sevenzip = shutil.which("7z")
    if not sevenzip:
        print("7z not found: install p7zip-full")
        return 1
    folder = os.path.join(sys.argv[1], "zip")
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".zip"))
    if not names:
        print("no fixtures in " + folder)
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name in names:
            problem = check(sevenzip, folder, name, work)
            print(("ok   " if problem is None else "FAIL ") + name)
            if problem is not None:
                failed += 1
                print("     " + problem.replace("\n", "\n     "))
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
