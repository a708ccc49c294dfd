"""mkpayload, the build's archive writer, on small inputs made here: every
header field an extractor relies on, encryption that an independent reader
(Python's zipfile) accepts with the archive password and only with it, the
same bytes on every run, and a clear refusal of faulty manifests.

    test_mkpayload.py --mkpayload PATH --password-header PATH [unittest args]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

import zipcheck

ARGS = None


def run_mkpayload(manifest, archive, cwd=None):
    return subprocess.run([ARGS.mkpayload, manifest, archive], cwd=cwd,
                          capture_output=True, text=True)


class Workspace:
    """A temporary folder with source files and a manifest."""

    def __init__(self):
        self._temp = tempfile.TemporaryDirectory(prefix="mkpayload-")
        self.dir = self._temp.name

    def cleanup(self):
        self._temp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def manifest(self, text, name="m.manifest"):
        return self.write(name, text.encode("ascii"))

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


# Sources: text that compresses well, bytes that do not, and nothing.
TEXT = b"Corvenna Ostrakine Accounting\r\n" * 400
NOISE = bytes((i * 2654435761 >> 13) & 0xFF for i in range(5000))

# (stored name, method, flags, date, time, source file or None for a folder)
ENTRIES = [
    ("text.txt", 8, 0x0000, (2008, 7, 16, 11, 27, 10), "text.txt"),
    ("noise.bin", 0, 0x0000, (1980, 1, 1, 0, 0, 0), "noise.bin"),
    ("dir/", 0, 0x0000, (2107, 12, 31, 23, 59, 58), None),
    ("dir/sealed.txt", 8, 0x0003, (2016, 6, 3, 14, 11, 22), "text.txt"),
    ("dir/sealed-copy.txt", 8, 0x0003, (2016, 6, 3, 14, 11, 22), "text.txt"),
    ("dir/sealed-stored.bin", 0, 0x0001, (2005, 9, 6, 21, 37, 42), "noise.bin"),
    ("dir/empty", 8, 0x0001, (2015, 11, 12, 8, 42, 46), "empty"),
    ("dir/empty-plain", 0, 0x0000, (2015, 11, 12, 8, 42, 46), "empty"),
]
SOURCES = {"text.txt": TEXT, "noise.bin": NOISE, "empty": b""}


def manifest_text(entries):
    lines = ["# written by the test", ""]
    for name, method, flags, (y, mo, d, h, mi, s), source in entries:
        lines.append(f"{name}\t{'deflate' if method == 8 else 'store'}  0x{flags:04x} "
                     f"{y:04d}-{mo:02d}-{d:02d} {h:02d}:{mi:02d}:{s:02d}   {source or '-'}")
    return "\r\n".join(lines) + "\r\n"


def raw_deflate_size(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return len(c.compress(data) + c.flush())


class WrittenArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ws = Workspace()
        for name, data in SOURCES.items():
            cls.ws.write(name, data)
        manifest = cls.ws.manifest(manifest_text(ENTRIES))
        # Relative sources start at the manifest's folder, not the caller's.
        result = run_mkpayload(manifest, cls.ws.path("out.zip"), cwd="/")
        if result.returncode != 0:
            raise AssertionError(result.stderr)
        cls.data = cls.ws.read("out.zip")
        cls.zip = zipfile.ZipFile(cls.ws.path("out.zip"))

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()
        cls.ws.cleanup()

    def test_entries_in_manifest_order_with_their_fields(self):
        infos = self.zip.infolist()
        self.assertEqual([i.filename for i in infos], [e[0] for e in ENTRIES])
        for info, (name, method, flags, date_time, source) in zip(infos, ENTRIES):
            with self.subTest(name):
                self.assertEqual(info.compress_type, method)
                self.assertEqual(info.flag_bits, flags)
                self.assertEqual(info.date_time, date_time)
                self.assertEqual(info.create_system, 0, "made on MS-DOS")
                self.assertEqual(info.create_version, 20)
                self.assertEqual(info.extract_version, 20)
                self.assertEqual(info.external_attr, 0x10 if source is None else 0x20)
                self.assertEqual(info.extra, b"")
                self.assertEqual(info.comment, b"")
                expected = SOURCES[source] if source else b""
                self.assertEqual(info.file_size, len(expected))
                self.assertEqual(info.CRC, zlib.crc32(expected))
                stored = len(expected) if method == 0 else raw_deflate_size(expected)
                header = 12 if flags & 1 else 0
                self.assertEqual(info.compress_size, stored + header)

    def test_local_headers_repeat_the_directory_and_nothing_else_is_written(self):
        self.assertEqual(self.zip.comment, b"")
        for r in zipcheck.walk(self.data):
            with self.subTest(r.name):
                self.assertTrue(zipcheck.local_matches_central(r), r)
                self.assertEqual((r.extra_length, r.comment_length, r.disk_start, r.internal_attributes),
                                 (0, 0, 0, 0))
                self.assertEqual(r.flags & 0x0008, 0, "no data descriptor")

    def test_contents_read_back_with_the_archive_password_only(self):
        password = zipcheck.archive_password(ARGS.password_header)
        for name, method, flags, _, source in ENTRIES:
            with self.subTest(name):
                expected = SOURCES[source] if source else b""
                if flags & 1:
                    with self.assertRaisesRegex(RuntimeError, "password required"):
                        self.zip.read(name)
                    # The header's check byte rejects a wrong password before
                    # any data is read (zipfile checks it as the format says).
                    with self.assertRaisesRegex(RuntimeError, "Bad password"):
                        self.zip.read(name, pwd=password[:-1] + b"?")
                    self.assertEqual(self.zip.read(name, pwd=password), expected)
                else:
                    self.assertEqual(self.zip.read(name), expected)

    def test_each_encrypted_entry_has_its_own_header(self):
        # Two entries of the same content (sealed.txt and its copy) must not
        # share a key stream: the header's random bytes tell them apart.
        headers = []
        for r in zipcheck.walk(self.data):
            if r.flags & 1:
                start = r.data_end - r.compressed_size
                headers.append(self.data[start:start + 12])
        self.assertEqual(len(headers), sum(1 for e in ENTRIES if e[2] & 1))
        self.assertEqual(len(set(headers)), len(headers))


class Determinism(unittest.TestCase):
    def test_same_inputs_give_the_same_bytes(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        for name, data in SOURCES.items():
            ws.write(name, data)
        manifest = ws.manifest(manifest_text(ENTRIES))
        outputs = []
        for n in range(2):
            out = ws.path(f"run{n}.zip")
            self.assertEqual(run_mkpayload(manifest, out).returncode, 0)
            outputs.append(ws.read(f"run{n}.zip"))
            # A later source time stamp must change nothing: no clock is read.
            for name in SOURCES:
                os.utime(ws.path(name), (1e9 + n * 1e6, 1e9 + n * 1e6))
        self.assertEqual(outputs[0], outputs[1])


# Faulty manifests: (label, manifest line, text the message must contain).
GOOD = "ok.txt deflate 0x0000 2008-07-16 11:27:10 text.txt"
BAD_MANIFESTS = [
    ("odd seconds", "a deflate 0x0000 2008-07-16 11:27:11 text.txt", "odd seconds"),
    ("no such day", "a deflate 0x0000 2015-02-29 11:27:10 text.txt", "is not a day"),
    ("before 1980", "a deflate 0x0000 1979-12-31 11:27:10 text.txt", "is not a day"),
    ("hour 24", "a deflate 0x0000 2008-07-16 24:00:00 text.txt", "not a time of day"),
    ("date format", "a deflate 0x0000 16.07.2008 11:27:10 text.txt", "YYYY-MM-DD"),
    ("unknown method", "a implode 0x0000 2008-07-16 11:27:10 text.txt", "neither"),
    ("flags not hex", "a deflate 3 2008-07-16 11:27:10 text.txt", "hex"),
    ("data descriptor flag", "a deflate 0x0008 2008-07-16 11:27:10 text.txt", "bits"),
    ("option flags on stored", "a store 0x0002 2008-07-16 11:27:10 text.txt", "deflated entries only"),
    ("folder with a source", "d/ store 0x0000 2008-07-16 11:27:10 text.txt", "\"-\""),
    ("folder deflated", "d/ deflate 0x0000 2008-07-16 11:27:10 -", "stored"),
    ("folder encrypted", "d/ store 0x0001 2008-07-16 11:27:10 -", "no data to encrypt"),
    ("file without source", "a store 0x0000 2008-07-16 11:27:10 -", "needs a source"),
    ("missing source", "a store 0x0000 2008-07-16 11:27:10 nowhere.bin", "cannot open"),
    ("too few fields", "a store 0x0000 2008-07-16", "expected"),
    ("no source field", "a store 0x0000 2008-07-16 11:27:10", "source is missing"),
    ("same name, other case", "OK.TXT store 0x0000 2008-07-16 11:27:10 text.txt", "twice"),
    ("parent folder part", "../a store 0x0000 2008-07-16 11:27:10 text.txt", "part"),
    ("empty part", "d//a store 0x0000 2008-07-16 11:27:10 text.txt", "part"),
    ("backslash", "d\\a store 0x0000 2008-07-16 11:27:10 text.txt", "printable ASCII"),
    ("leading slash", "/a store 0x0000 2008-07-16 11:27:10 text.txt", "must not start"),
]


class FaultyManifests(unittest.TestCase):
    def test_each_fault_is_named_with_its_line_and_no_archive_is_left(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        ws.write("text.txt", TEXT)
        for label, line, message in BAD_MANIFESTS:
            with self.subTest(label):
                manifest = ws.manifest(f"# comment\n{GOOD}\n{line}\n")
                out = ws.path("out.zip")
                result = run_mkpayload(manifest, out)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{manifest}:3: ", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))
                self.assertFalse(os.path.exists(out + ".part"))

    def test_an_empty_manifest_is_refused(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        manifest = ws.manifest("# nothing but comments\n\n")
        result = run_mkpayload(manifest, ws.path("out.zip"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("no entry", result.stderr)

    def test_a_failed_run_keeps_the_previous_archive(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        ws.write("text.txt", TEXT)
        out = ws.write("out.zip", b"previous archive")
        manifest = ws.manifest(f"{GOOD}\nb store 0x0000 2008-07-16 11:27:10 missing.bin\n")
        self.assertEqual(run_mkpayload(manifest, out).returncode, 1)
        self.assertEqual(ws.read("out.zip"), b"previous archive")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--mkpayload", required=True)
    parser.add_argument("--password-header", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
