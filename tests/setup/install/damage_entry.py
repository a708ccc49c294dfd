#!/usr/bin/env python3
"""Writes a copy of a zip archive with one entry's stored data damaged.

    damage_entry.py <in.zip> <out.zip> <entry name>

A run of bytes in the middle of the entry's data (after a 12-byte encryption
header, when there is one) is inverted; every header stays intact, so the
archive lists as before and only extracting that entry fails.
"""
import struct
import sys
import zipfile

LOCAL_HEADER = struct.Struct("<IHHHHHIIIHH")


def main(source, target, name):
    with zipfile.ZipFile(source) as archive:
        info = archive.getinfo(name)
    data = bytearray(open(source, "rb").read())
    fields = LOCAL_HEADER.unpack_from(data, info.header_offset)
    if fields[0] != 0x04034B50:
        sys.exit(f"{source}: no local header for {name}")
    start = info.header_offset + LOCAL_HEADER.size + fields[9] + fields[10]
    skip = 12 if info.flag_bits & 1 else 0
    middle = start + skip + (info.compress_size - skip) // 2
    for i in range(middle, min(middle + 16, start + info.compress_size)):
        data[i] ^= 0xFF
    open(target, "wb").write(data)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
