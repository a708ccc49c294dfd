#!/usr/bin/env python3
"""Writes the database server archive of a later release: a copy of a zip
archive in which the entries named have bytes appended, every other entry
as it was, and the copy's CRC-32 as the build records it for the setup.

    change_server_entries.py <in.zip> <out.zip> <out.crc> <suffix> <entry>...

Appending keeps a program runnable (the system ignores what follows its
image), so a changed server program still runs as a service.
"""
import struct
import sys
import zipfile
import zlib


def main(source, target, checksum, suffix, names):
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w") as new:
        missing = set(names) - set(old.namelist())
        if missing:
            sys.exit(f"{source}: no entry {', '.join(sorted(missing))}")
        for info in old.infolist():
            data = old.read(info)
            if info.filename in names:
                data += suffix.encode()
            copy = zipfile.ZipInfo(info.filename, info.date_time)
            copy.compress_type = info.compress_type
            copy.external_attr = info.external_attr
            new.writestr(copy, data)
    crc = zlib.crc32(open(target, "rb").read())
    open(checksum, "wb").write(struct.pack("<I", crc))


if __name__ == "__main__":
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
