"""Helpers shared by the payload tests: the archive password as the build
keeps it, and a raw walk over a zip archive's records.

Python's zipfile is the independent reader the archives are checked with; the
raw walk adds what zipfile does not look at (the local headers' own fields,
the end record's counts)."""

import re
import struct
from dataclasses import dataclass


def archive_password(header_path):
    """The password as the setup forms it: the constant of ArchivePassword.h
    read backwards."""
    with open(header_path, encoding="ascii") as f:
        text = f.read()
    match = re.search(r'kArchivePasswordReversed\[\]\s*=\s*"([^"\\]*)"', text)
    if not match:
        raise ValueError(f"{header_path}: no kArchivePasswordReversed constant")
    return match.group(1)[::-1].encode("ascii")


@dataclass
class Record:
    """One entry, as its central directory header and its local header say."""
    name: bytes
    version_made_by: int
    version_needed: int
    flags: int
    method: int
    dos_time: int
    dos_date: int
    crc: int
    compressed_size: int
    size: int
    extra_length: int
    comment_length: int
    disk_start: int
    internal_attributes: int
    external_attributes: int
    local_offset: int
    local: tuple  # (version needed, flags, method, time, date, crc, csize, size, name, extra length)
    data_end: int  # offset just past the entry's data


def walk(data):
    """Decodes the end record, every central header and every local header.
    Raises AssertionError on a layout the payload must not have."""
    end = data[-22:]
    sig, disk, cd_disk, count_here, count, cd_size, cd_offset, comment_len = struct.unpack("<IHHHHIIH", end)
    assert sig == 0x06054B50, "the archive must end with an end record and no archive comment"
    assert (disk, cd_disk, comment_len) == (0, 0, 0)
    assert count_here == count
    assert cd_offset + cd_size == len(data) - 22, "the directory must run up to the end record"

    records = []
    pos = cd_offset
    for _ in range(count):
        fields = struct.unpack("<IHHHHHHIIIHHHHHII", data[pos:pos + 46])
        assert fields[0] == 0x02014B50, f"central header signature at {pos}"
        name_len, extra_len, comment_len = fields[10], fields[11], fields[12]
        name = data[pos + 46:pos + 46 + name_len]
        local_offset = fields[16]
        lf = struct.unpack("<IHHHHHIIIHH", data[local_offset:local_offset + 30])
        assert lf[0] == 0x04034B50, f"local header signature for {name!r}"
        local_name = data[local_offset + 30:local_offset + 30 + lf[9]]
        data_start = local_offset + 30 + lf[9] + lf[10]
        records.append(Record(
            name=name, version_made_by=fields[1], version_needed=fields[2], flags=fields[3],
            method=fields[4], dos_time=fields[5], dos_date=fields[6], crc=fields[7],
            compressed_size=fields[8], size=fields[9], extra_length=extra_len,
            comment_length=comment_len, disk_start=fields[13], internal_attributes=fields[14],
            external_attributes=fields[15], local_offset=local_offset,
            local=(lf[1], lf[2], lf[3], lf[4], lf[5], lf[6], lf[7], lf[8], local_name, lf[10]),
            data_end=data_start + fields[8]))
        pos += 46 + name_len + extra_len + comment_len
    assert pos == cd_offset + cd_size, "directory size must match its headers"
    # Entries follow each other with nothing between them (no data
    # descriptors, no gaps), the first at offset 0.
    expected = 0
    for r in records:
        assert r.local_offset == expected, f"{r.name!r} starts at {r.local_offset}, expected {expected}"
        expected = r.data_end
    assert expected == cd_offset, "the directory must follow the last entry's data"
    return records


def local_matches_central(r):
    return r.local == (r.version_needed, r.flags, r.method, r.dos_time, r.dos_date, r.crc,
                       r.compressed_size, r.size, r.name, r.extra_length)
