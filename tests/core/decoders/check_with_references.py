#!/usr/bin/env python3
"""Checks the decoder fixtures with two independent unzip programs, 7z and
Info-ZIP's unzip.

Our test encoders and decoders were written from the same reading of the
formats; an archive that both references also decode to the original bytes
shows that reading is shared by others. For each <name>.zip in <folder>/zip,
each reference must:
  with <name>.expected: test the archive as sound and extract those bytes;
  with <name>.damaged:  report an error that shows it refused the data.
A stream the references read differently has <name>.disputed naming the one
that does not read it our way; that one must instead extract the bytes of
<name>.other without complaint when the file exists, or report an error
when it does not. Should a new version of it change its mind, the check
fails and the choice documented in the decoder deserves another look.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def text(result):
    return result.stdout.decode("utf-8", "replace")


class SevenZip:
    name = "7z"
    package = "p7zip-full"

    def __init__(self, program):
        self.program = program

    def test(self, archive):
        """(sound, data error reported, report)"""
        r = run([self.program, "t", "-bd", archive])
        out = text(r)
        return r.returncode == 0 and "Everything is Ok" in out, "Data Error" in out, out

    def extract(self, archive, folder):
        r = run([self.program, "x", "-bd", "-y", "-o" + folder, archive])
        return r.returncode == 0, text(r)


class InfoZip:
    name = "unzip"
    package = "unzip"

    def __init__(self, program):
        self.program = program

    def test(self, archive):
        r = run([self.program, "-t", archive])
        out = text(r)
        refused = "invalid compressed data" in out
        return r.returncode == 0 and "No errors detected" in out, refused, out

    def extract(self, archive, folder):
        os.makedirs(folder, exist_ok=True)
        r = run([self.program, "-o", "-qq", archive, "-d", folder])
        return r.returncode == 0, text(r)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def extracted_as(reference, archive, name, work, want):
    out = os.path.join(work, reference.name, name)
    ok, report = reference.extract(archive, out)
    if not ok:
        return "extraction reported:\n" + report
    got = read(os.path.join(out, name + ".bin"))
    if got != want:
        return "extracted %d bytes that differ from the %d expected" % (len(got), len(want))
    return None


def check(reference, folder, name, work):
    base = os.path.join(folder, name)
    archive = base + ".zip"
    disputed = os.path.exists(base + ".disputed") and read(base + ".disputed").decode() == reference.name
    if disputed:
        want = read(base + ".other") if os.path.exists(base + ".other") else None
    elif os.path.exists(base + ".damaged"):
        want = None
    else:
        want = read(base + ".expected")
    sound, refused, report = reference.test(archive)
    if want is None:
        # A damaged stream must be refused by the decoder itself; a CRC
        # mismatch alone would not show that it read the stream as damaged.
        # A disputed one may also decode to other bytes.
        if sound or not (refused or disputed):
            return "did not report an error in the data:\n" + report
        return None
    if not sound:
        return "test reported:\n" + report
    return extracted_as(reference, archive, name, work, want)


def main():
    if len(sys.argv) != 2:
        print("usage: check_with_references.py <fixture folder>")
        return 2
    references = []
    for kind in (SevenZip, InfoZip):
        program = shutil.which(kind.name)
        if not program:
            print("%s not found: install %s (scripts/deps.sh)" % (kind.name, kind.package))
            return 1
        references.append(kind(program))
    folder = os.path.join(sys.argv[1], "zip")
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".zip"))
    if not names:
        print("no fixtures in " + folder)
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name in names:
            problems = []
            for reference in references:
                problem = check(reference, folder, name, work)
                if problem is not None:
                    problems.append(reference.name + ": " + problem)
            print(("ok   " if not problems else "FAIL ") + name)
            for problem in problems:
                print("     " + problem.replace("\n", "\n     "))
            failed += bool(problems)
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
