"""The two archives the setup carries, as the build made them, read with
Python's zipfile (independent of our writer and of the setup's reader):

- CACFILE: the four entries, their order, sizes, times and header fields,
  listed without a password; every entry opens with the archive password
  only, and its CRC holds.
- FIREBIRD: 44 plain entries under Firebird-2.1.1.1/, extracted with folder
  names; the install script and the runtime package are where the setup
  starts them, and the script calls the server's tools as the setup expects;
  the server, its guardian and the two tools are the built stand-ins.
- Both: mkpayload gives the same bytes again from the same manifests.

    test_payload_archives.py --cacfile ZIP --firebird ZIP --cacfile-manifest M
        --firebird-manifest M --standin-dir DIR --mkpayload PATH
        --password-header PATH [--msiinfo PATH] [unittest args]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

import zipcheck

ARGS = None

TOP = "Firebird-2.1.1.1/"

# (name, modification time) in stored order.
CACFILE_ENTRIES = [
    ("velkor.exe", (2016, 6, 3, 14, 11, 22)),
    ("plovres.exe", (2005, 9, 6, 21, 37, 42)),
    ("plovrec.exe", (2005, 9, 6, 21, 37, 42)),
    ("fb_gds32.dll", (2015, 11, 12, 8, 42, 46)),
]

FIREBIRD_FOLDERS = [TOP + f for f in ("bin/", "intl/", "system32/", "udf/")]
# Files the description of the tree names; the rest of bin/ is ours to pick.
FIREBIRD_NAMED_FILES = [TOP + f for f in (
    "aliases.conf", "firebird.conf", "firebird.msg", "security2.fdb",
    "bin/fbserver.exe", "bin/fbguard.exe", "bin/fb_inet_server.exe", "bin/fbclient.dll",
    "bin/gbak.exe", "bin/gfix.exe", "bin/gsec.exe", "bin/isql.exe",
    "bin/msvcr80.dll", "bin/msvcp80.dll", "bin/Microsoft.VC80.CRT.manifest",
    "bin/instsvc.exe", "bin/instreg.exe", "bin/instclient.exe",
    "bin/install_super.bat", "bin/install_classic.bat", "bin/install_client.bat", "bin/uninstall.bat",
    "intl/fbintl.dll", "intl/fbintl.conf", "udf/fbudf.dll", "udf/ib_udf.dll",
    "system32/Firebird2Control.cpl", "system32/vccrt8_Win32.msi")]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ApplicationArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = read(ARGS.cacfile)
        cls.zip = zipfile.ZipFile(ARGS.cacfile)
        cls.password = zipcheck.archive_password(ARGS.password_header)

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()

    def test_lists_the_four_entries_without_a_password(self):
        infos = self.zip.infolist()
        self.assertEqual([(i.filename, i.date_time) for i in infos], CACFILE_ENTRIES)
        self.assertEqual(self.zip.comment, b"")
        for info in infos:
            with self.subTest(info.filename):
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                self.assertEqual(info.flag_bits, 0x0003)
                self.assertEqual((info.create_system, info.create_version, info.extract_version), (0, 20, 20))
                self.assertEqual(info.external_attr, 0x20)
                self.assertEqual((info.extra, info.comment), (b"", b""))
                self.assertEqual(info.file_size, os.path.getsize(os.path.join(ARGS.standin_dir, info.filename)))

    def test_raw_records_have_no_extras_descriptors_or_folders(self):
        for r in zipcheck.walk(self.data):
            with self.subTest(r.name):
                self.assertTrue(zipcheck.local_matches_central(r), r)
                self.assertEqual((r.version_made_by, r.version_needed), (0x0014, 0x0014))
                self.assertEqual((r.extra_length, r.comment_length), (0, 0))
                self.assertFalse(r.name.endswith(b"/"))

    def test_every_entry_needs_the_password_and_holds_its_stand_in(self):
        for name, _ in CACFILE_ENTRIES:
            with self.subTest(name):
                with self.assertRaisesRegex(RuntimeError, "password required"):
                    self.zip.read(name)
                # zipfile checks the header's check byte and then the CRC.
                content = self.zip.read(name, pwd=self.password)
                self.assertEqual(content, read(os.path.join(ARGS.standin_dir, name)))
                self.assertTrue(content.startswith(b"MZ"), "a Windows program or library")

    def test_the_two_companions_are_the_same_program(self):
        plovres = self.zip.getinfo("plovres.exe")
        plovrec = self.zip.getinfo("plovrec.exe")
        self.assertEqual((plovres.CRC, plovres.file_size, plovres.compress_size),
                         (plovrec.CRC, plovrec.file_size, plovrec.compress_size))


class DatabaseServerArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = read(ARGS.firebird)
        cls.zip = zipfile.ZipFile(ARGS.firebird)
        cls.temp = tempfile.TemporaryDirectory(prefix="firebird-")
        cls.zip.extractall(cls.temp.name)
        cls.root = os.path.join(cls.temp.name, "Firebird-2.1.1.1")

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()
        cls.temp.cleanup()

    def test_layout_of_the_44_entries(self):
        infos = self.zip.infolist()
        names = [i.filename for i in infos]
        self.assertEqual(len(infos), 44)
        self.assertEqual(sorted(n for n in names if n.endswith("/")), FIREBIRD_FOLDERS)
        self.assertEqual(sum(1 for n in names if not n.endswith("/")), 40)
        self.assertLessEqual(set(FIREBIRD_NAMED_FILES), set(names))
        self.assertEqual(len({n.lower() for n in names}), 44, "names differ beyond letter case")
        for n in names:
            self.assertTrue(n.startswith(TOP) and "\\" not in n, n)
            self.assertTrue(n == TOP or n.count("/") <= 2, n)
        stored_files = [i.filename for i in infos if i.compress_type == 0 and not i.filename.endswith("/")]
        self.assertEqual(len(stored_files), 1, stored_files)
        for info in infos:
            with self.subTest(info.filename):
                self.assertEqual(info.flag_bits, 0)
                folder = info.filename.endswith("/")
                if folder:
                    self.assertEqual((info.compress_type, info.file_size), (0, 0))
                elif info.filename not in stored_files:
                    self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)

    def test_raw_records_are_plain(self):
        for r in zipcheck.walk(self.data):
            with self.subTest(r.name):
                self.assertTrue(zipcheck.local_matches_central(r), r)
                self.assertEqual((r.flags, r.extra_length, r.comment_length), (0, 0, 0))

    def test_extracts_with_folder_names_to_what_the_setup_starts(self):
        self.assertIsNone(self.zip.testzip())
        for folder in FIREBIRD_FOLDERS:
            self.assertTrue(os.path.isdir(os.path.join(self.temp.name, folder)), folder)
        files = [os.path.join(d, f) for d, _, fs in os.walk(self.temp.name) for f in fs]
        self.assertEqual(len(files), 40)
        self.assertTrue(os.path.isfile(os.path.join(self.root, "bin", "install_super.bat")))
        self.assertTrue(os.path.isfile(os.path.join(self.root, "system32", "vccrt8_Win32.msi")))

    def test_install_script_calls_the_tools_of_its_own_folder(self):
        script = read(os.path.join(self.root, "bin", "install_super.bat"))
        self.assertNotIn(b"\n", script.replace(b"\r\n", b""), "CRLF line ends only")
        commands = [line.strip() for line in script.decode("ascii").split("\r\n")]
        calls = [c for c in commands if re.match(r"(?i)inst(reg|svc)\b", c)]
        # Without a path, so that cmd finds them in the current (bin) folder.
        self.assertEqual(calls, ["instreg install -z",
                                 "instsvc install -auto -superserver -guardian -z",
                                 "instsvc start"])
        for tool in ("instreg.exe", "instsvc.exe"):
            self.assertTrue(read(os.path.join(self.root, "bin", tool)).startswith(b"MZ"), tool)

    def test_the_server_and_its_guardian_are_the_stand_ins_that_run_as_services(self):
        for program in ("fbserver.exe", "fbguard.exe", "instsvc.exe", "instreg.exe"):
            with self.subTest(program):
                content = read(os.path.join(self.root, "bin", program))
                self.assertTrue(content.startswith(b"MZ"), "a Windows program")
                self.assertEqual(content, read(os.path.join(ARGS.standin_dir, program)))

    def test_runtime_package_is_an_installer_database(self):
        msi = os.path.join(self.root, "system32", "vccrt8_Win32.msi")
        self.assertEqual(read(msi)[:8], bytes.fromhex("d0cf11e0a1b11ae1"), "compound file signature")
        if not ARGS.msiinfo:
            self.skipTest("msiinfo not found")
        summary = subprocess.run([ARGS.msiinfo, "suminfo", msi], capture_output=True, text=True, check=True).stdout
        self.assertIn("Template: Intel;1033", summary)
        registry = subprocess.run([ARGS.msiinfo, "export", msi, "Registry"],
                                  capture_output=True, text=True, check=True).stdout
        self.assertRegex(registry, r"Software\\Corvenna Test\\vccrt8\tInstalled\t8\.0\.50727\.42")


class Reproducible(unittest.TestCase):
    def test_mkpayload_gives_the_built_bytes_again(self):
        with tempfile.TemporaryDirectory(prefix="payload-again-") as temp:
            for manifest, built in ((ARGS.cacfile_manifest, ARGS.cacfile),
                                    (ARGS.firebird_manifest, ARGS.firebird)):
                with self.subTest(os.path.basename(built)):
                    runs = []
                    for n in range(2):
                        out = os.path.join(temp, f"{n}-{os.path.basename(built)}")
                        subprocess.run([ARGS.mkpayload, manifest, out], check=True)
                        runs.append(read(out))
                    self.assertEqual(runs[0], runs[1])
                    self.assertEqual(runs[0], read(built))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--cacfile", "--firebird", "--cacfile-manifest", "--firebird-manifest",
                   "--standin-dir", "--mkpayload", "--password-header"):
        parser.add_argument(option, required=True)
    parser.add_argument("--msiinfo")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
