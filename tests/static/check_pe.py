#!/usr/bin/env python3
"""Checks a built setup executable without running it.

Reads the PE headers, the import table and the resource tree, and checks
what the shipped program must be: the right machine (PE32 for i386), a GUI
program, no MinGW runtime DLL among its imports and no import of a library
Windows does not protect (imports.py), a manifest asking for administrator
rights and the common controls 6, and every resource the procedures look
up.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from imports import foreign_imports  # noqa: E402

RT = {3: "ICON", 10: "RCDATA", 14: "GROUP_ICON", 16: "VERSION", 24: "MANIFEST"}


class PE:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        (pe_off,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe_off:pe_off + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, nsec, _, _, _, opt_size, self.characteristics = struct.unpack_from("<HHIIIHH", data, pe_off + 4)
        opt = pe_off + 24
        (self.magic,) = struct.unpack_from("<H", data, opt)
        (self.subsystem,) = struct.unpack_from("<H", data, opt + 68)
        dirs = opt + (96 if self.magic == 0x10B else 112)
        self.dirs = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(16)]
        self.sections = []
        sec = opt + opt_size
        for i in range(nsec):
            name, vsize, va, rsize, raw = struct.unpack_from("<8sIIII", data, sec + 40 * i)
            self.sections.append((name.rstrip(b"\0"), va, max(vsize, rsize), raw))

    def off(self, rva):
        for _, va, size, raw in self.sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError("rva %#x outside sections" % rva)

    def cstr(self, off):
        return self.data[off:self.data.index(b"\0", off)].decode("latin-1")

    def imports(self):
        rva, size = self.dirs[1]
        out = []
        if not rva:
            return out
        p = self.off(rva)
        while True:
            desc = struct.unpack_from("<IIIII", self.data, p)
            if not any(desc):
                break
            out.append(self.cstr(self.off(desc[3])))
            p += 20
        return out

    def resources(self):
        """Yields (type, name, language, bytes); names as str or int."""
        rva, _ = self.dirs[2]
        base = self.off(rva)

        def entries(off):
            named, ids = struct.unpack_from("<HH", self.data, base + off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + off + 16 + 8 * i)
                if name & 0x80000000:
                    p = base + (name & 0x7FFFFFFF)
                    (n,) = struct.unpack_from("<H", self.data, p)
                    key = self.data[p + 2:p + 2 + 2 * n].decode("utf-16-le")
                else:
                    key = name
                yield key, target

        for typ, t1 in entries(0):
            for name, t2 in entries(t1 & 0x7FFFFFFF):
                for lang, leaf in entries(t2 & 0x7FFFFFFF):
                    data_rva, size, _, _ = struct.unpack_from("<IIII", self.data, base + leaf)
                    o = self.off(data_rva)
                    yield RT.get(typ, typ), name, lang, self.data[o:o + size]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--machine", choices=["i386", "amd64"], required=True)
    args = ap.parse_args()
    pe = PE(open(args.exe, "rb").read())
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    if args.machine == "i386":
        check(pe.machine == 0x14C and pe.magic == 0x10B, "PE32 for i386 (not PE32+)")
    else:
        check(pe.machine == 0x8664 and pe.magic == 0x20B, "PE32+ for x86-64")
    check(pe.subsystem == 2, "Windows GUI subsystem")
    imports = [i.lower() for i in pe.imports()]
    runtime = [i for i in imports if i.startswith(("libgcc", "libstdc++", "libwinpthread", "zlib"))]
    check(not runtime, "no MinGW runtime DLL imported (imports: %s)" % ", ".join(imports))
    foreign = foreign_imports(pe.imports(), manifest_binds_common_controls=True)
    check(not foreign, "only libraries Windows protects imported (others: %s)" % ", ".join(foreign))

    res = {}
    for typ, name, lang, blob in pe.resources():
        res[(typ, name)] = (lang, blob)
    manifest = res.get(("MANIFEST", 1))
    check(manifest is not None and manifest[0] == 1033, "manifest 1, language 1033")
    if manifest:
        text = manifest[1].decode("utf-8", "replace")
        check('level="requireAdministrator"' in text, "manifest asks for requireAdministrator")
        check('name="Microsoft.Windows.Common-Controls"' in text and 'version="6.0.0.0"' in text,
              "manifest asks for common controls 6.0.0.0")
    for typ, name, lang in [("ZIP", "CACFILE", 1033), ("ZIP", "FIREBIRD", 1033), ("RCDATA", "TUUPD", 0),
                            ("GROUP_ICON", "MAINICON", 1033), ("VERSION", 1, 1033)]:
        got = res.get((typ, name))
        check(got is not None and got[0] == lang and len(got[1]) > 0, "resource %s/%s language %d" % (typ, name, lang))
    icon = res.get(("GROUP_ICON", "MAINICON"))
    if icon:
        (count,) = struct.unpack_from("<H", icon[1], 4)
        check(count == 4, "icon group MAINICON holds four images")
    for typ, name, lang in [("ZIP", "CACFILE", 1033), ("ZIP", "FIREBIRD", 1033)]:
        got = res.get((typ, name))
        if got:
            check(got[1][:4] == b"PK\x03\x04", "%s starts with a local file header" % name)
    version = res.get(("VERSION", 1))
    if version:
        blob = version[1].decode("utf-16-le", "replace")
        check("Ke toan tai chinh, quan tri doanh nghiep" in blob, "version resource's file description")
        check("Corvenna" in blob, "version resource names the maker")
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
