#!/usr/bin/env python3
"""Checks the built worker library without running it: the machine, that it
is a DLL, that it exports exactly the six entry points under their plain
names (no stdcall decoration on 32-bit), and that it imports nothing but
the system libraries Windows protects (tests/static/imports.py; zlib and
the C++ runtime are linked in)."""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "static"))
from imports import foreign_imports  # noqa: E402

EXPORTS = {"ZP_UnzExec", "ZP_ZipExec", "ZP_Abort", "ZP_Version", "ZP_PrivVersion", "ZP_Path"}
MACHINES = {"i386": 0x14C, "amd64": 0x8664}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dll")
    parser.add_argument("--machine", choices=MACHINES, required=True)
    args = parser.parse_args()
    data = open(args.dll, "rb").read()
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
    machine, nsec, _, _, _, opt_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt = pe + 24
    (magic,) = struct.unpack_from("<H", data, opt)
    dirs = opt + (96 if magic == 0x10B else 112)
    sections = []
    for i in range(nsec):
        _, vsize, va, rsize, raw = struct.unpack_from("<8sIIII", data, opt + opt_size + 40 * i)
        sections.append((va, max(vsize, rsize), raw))

    def off(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError("rva %x outside the sections" % rva)

    def text(rva):
        o = off(rva)
        return data[o:data.index(b"\0", o)].decode("ascii")

    errors = []
    if machine != MACHINES[args.machine]:
        errors.append("machine %x, expected %s" % (machine, args.machine))
    if not characteristics & 0x2000:
        errors.append("not a DLL")

    export_rva, _ = struct.unpack_from("<II", data, dirs)
    e = off(export_rva)
    name = text(struct.unpack_from("<I", data, e + 12)[0])
    count, names_rva = struct.unpack_from("<I", data, e + 24)[0], struct.unpack_from("<I", data, e + 32)[0]
    names = {text(struct.unpack_from("<I", data, off(names_rva) + 4 * i)[0]) for i in range(count)}
    if name.lower() != "zpwork179.dll":
        errors.append("export name %s" % name)
    if names != EXPORTS:
        errors.append("exports %s" % sorted(names))

    import_rva, _ = struct.unpack_from("<II", data, dirs + 8)
    i = off(import_rva)
    imported = []
    while True:
        fields = struct.unpack_from("<IIIII", data, i)
        if fields == (0, 0, 0, 0, 0):
            break
        imported.append(text(fields[3]))
        i += 20
    # No manifest binds common controls for a library.
    foreign = foreign_imports(imported, manifest_binds_common_controls=False)
    if foreign:
        errors.append("imports libraries Windows does not protect %s" % foreign)

    for err in errors:
        print("%s: %s" % (args.dll, err))
    if not errors:
        print("%s: %s DLL, exports %s, imports %s" % (args.dll, args.machine, sorted(names), imported))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
