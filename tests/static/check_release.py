#!/usr/bin/env python3
"""Checks a shipped Windows file (the setup, or the worker library it
carries) for its release form, without running it.

- Its headers name the oldest Windows it runs on: operating-system and
  subsystem versions alike, not older than Windows 7 (6.1), not older
  than any function it imports needs, and for the setup the oldest
  Windows its manifest lists as supported.
- No link time stamp.
- Stripped: no symbol table, no debug sections; a debug link names the
  .debug file beside it and carries that file's checksum, and that file
  holds the debug information.
- 32-bit: nothing keeps the structured exception handlers of the worker's
  guard from running (the image does not forbid handlers, and holds no
  table of allowed handlers that would leave the guard's out).

Usage: check_release.py FILE --machine i386|amd64 --debug FILE.debug [--manifest]
"""
import argparse
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_pe import PE  # noqa: E402

OLDEST = (6, 1)  # Windows 7

# Functions that older Windows lack, with the version that brought them
# (a function not named here is taken to exist on every Windows that the
# programs could ever run on). DLL names in lower case.
NEWER_FUNCTIONS = {
    ("advapi32.dll", "RegDeleteTreeA"): (6, 0),
    ("advapi32.dll", "RegDeleteTreeW"): (6, 0),
    ("advapi32.dll", "RegGetValueA"): (6, 0),
    ("advapi32.dll", "RegGetValueW"): (6, 0),
    ("advapi32.dll", "RegDeleteKeyExA"): (6, 0),
    ("advapi32.dll", "RegDeleteKeyExW"): (6, 0),
    ("kernel32.dll", "GetTickCount64"): (6, 0),
    ("kernel32.dll", "InitializeSRWLock"): (6, 0),
    ("kernel32.dll", "AcquireSRWLockExclusive"): (6, 0),
    ("kernel32.dll", "InitializeConditionVariable"): (6, 0),
    ("kernel32.dll", "SleepConditionVariableCS"): (6, 0),
    ("kernel32.dll", "InitOnceExecuteOnce"): (6, 0),
    ("kernel32.dll", "InitializeCriticalSectionEx"): (6, 0),
    ("kernel32.dll", "CreateEventExW"): (6, 0),
    ("kernel32.dll", "CancelIoEx"): (6, 0),
    ("kernel32.dll", "GetFileInformationByHandleEx"): (6, 0),
    ("kernel32.dll", "SetFileInformationByHandle"): (6, 0),
    ("kernel32.dll", "GetFinalPathNameByHandleA"): (6, 0),
    ("kernel32.dll", "GetFinalPathNameByHandleW"): (6, 0),
    ("kernel32.dll", "QueryFullProcessImageNameA"): (6, 0),
    ("kernel32.dll", "QueryFullProcessImageNameW"): (6, 0),
    ("kernel32.dll", "CreateSymbolicLinkA"): (6, 0),
    ("kernel32.dll", "CreateSymbolicLinkW"): (6, 0),
    ("kernel32.dll", "GetErrorMode"): (6, 0),
    ("kernel32.dll", "LocaleNameToLCID"): (6, 0),
    ("kernel32.dll", "GetUserDefaultLocaleName"): (6, 0),
    ("kernel32.dll", "K32EnumProcesses"): (6, 1),
    ("kernel32.dll", "K32GetModuleBaseNameA"): (6, 1),
    ("kernel32.dll", "K32GetModuleFileNameExA"): (6, 1),
    ("kernel32.dll", "GetCurrentProcessorNumberEx"): (6, 1),
    ("kernel32.dll", "GetSystemTimePreciseAsFileTime"): (6, 2),
    ("kernel32.dll", "CreateFile2"): (6, 2),
    ("kernel32.dll", "SetDefaultDllDirectories"): (6, 2),
    ("kernel32.dll", "AddDllDirectory"): (6, 2),
    ("kernel32.dll", "SetThreadDescription"): (10, 0),
    ("user32.dll", "SetProcessDPIAware"): (6, 0),
    ("user32.dll", "ChangeWindowMessageFilter"): (6, 0),
    ("user32.dll", "ChangeWindowMessageFilterEx"): (6, 1),
    ("user32.dll", "SetProcessDpiAwarenessContext"): (10, 0),
    ("user32.dll", "GetDpiForWindow"): (10, 0),
    ("user32.dll", "GetDpiForSystem"): (10, 0),
    ("user32.dll", "SystemParametersInfoForDpi"): (10, 0),
    ("shell32.dll", "SHGetKnownFolderPath"): (6, 0),
    ("shell32.dll", "SHCreateItemFromParsingName"): (6, 0),
    ("comctl32.dll", "TaskDialog"): (6, 0),
    ("comctl32.dll", "TaskDialogIndirect"): (6, 0),
    ("shcore.dll", "SetProcessDpiAwareness"): (6, 3),
    ("shcore.dll", "GetDpiForMonitor"): (6, 3),
}
# The GUIDs of the manifest's supportedOS elements.
SUPPORTED_OS = {
    "e2011457-1546-43c5-a5fe-008deee3d3f0": (6, 0),
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a": (6, 1),
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38": (6, 2),
    "1f676c76-80e1-4239-95bb-83d0f6d0da78": (6, 3),
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a": (10, 0),
}
IMAGE_DLLCHARACTERISTICS_NO_SEH = 0x400


def header(pe):
    opt = struct.unpack_from("<I", pe.data, 0x3C)[0] + 24
    fields = struct.unpack_from("<HHHHHH", pe.data, opt + 40)
    (dll_characteristics,) = struct.unpack_from("<H", pe.data, opt + 70)
    (timestamp,) = struct.unpack_from("<I", pe.data, opt - 16)
    symbols = struct.unpack_from("<II", pe.data, opt - 12)
    return {"os": fields[0:2], "subsystem": fields[4:6], "dll_characteristics": dll_characteristics,
            "timestamp": timestamp, "symbols": symbols}


def imported_functions(pe):
    """[(dll in lower case, function name)]; ordinals are left out."""
    rva, _ = pe.dirs[1]
    wide = pe.magic == 0x20B
    out = []
    p = pe.off(rva)
    while True:
        desc = struct.unpack_from("<IIIII", pe.data, p)
        if not any(desc):
            return out
        dll = pe.cstr(pe.off(desc[3])).lower()
        t = pe.off(desc[0] or desc[4])
        while True:
            (entry,) = struct.unpack_from("<Q" if wide else "<I", pe.data, t)
            if not entry:
                break
            if not entry & (1 << (63 if wide else 31)):
                out.append((dll, pe.cstr(pe.off(entry & 0x7FFFFFFF) + 2)))
            t += 8 if wide else 4
        p += 20


def safe_seh_handlers(pe):
    """Number of handlers in the load configuration's table, 0 without one."""
    rva, size = pe.dirs[10]
    if not rva or not size:
        return 0
    o = pe.off(rva)
    (length,) = struct.unpack_from("<I", pe.data, o)
    if length < 72:
        return 0
    table, count = struct.unpack_from("<II", pe.data, o + 64)
    return count if table else 0


def sections(data):
    """{name: bytes} of a PE file's sections; long names (".gnu_debuglink")
    are read from the string table after the symbols."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    _, count, _, symbols, nsymbols, opt_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    strings = symbols + 18 * nsymbols
    out = {}
    for i in range(count):
        raw_name, _, _, size, raw = struct.unpack_from("<8sIIII", data, pe + 24 + opt_size + 40 * i)
        name = raw_name.rstrip(b"\0").decode("latin-1")
        if name.startswith("/") and symbols:
            at = strings + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode("latin-1")
        out[name] = data[raw:raw + size] if raw else b""
    return out


def version(v):
    return "%d.%d" % tuple(v)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--machine", choices=["i386", "amd64"], required=True)
    ap.add_argument("--debug", required=True)
    ap.add_argument("--manifest", action="store_true", help="the file carries the manifest (the setup)")
    args = ap.parse_args()
    pe = PE(open(args.file, "rb").read())
    h = header(pe)
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    # The oldest Windows: the headers, the imports and the manifest agree.
    os_version, subsystem = tuple(h["os"]), tuple(h["subsystem"])
    check(os_version == subsystem, "OS version %s and subsystem version %s agree" % (version(os_version),
                                                                                  version(subsystem)))
    check(os_version >= OLDEST, "headers name Windows %s, not older than %s" % (version(os_version),
                                                                               version(OLDEST)))
    newer = sorted((need, "%s!%s" % f) for f, need in
                   ((f, NEWER_FUNCTIONS.get(f)) for f in imported_functions(pe)) if need)
    needs = max([OLDEST] + [n for n, _ in newer])
    beyond = [name + " (" + version(n) + ")" for n, name in newer if n > os_version]
    check(not beyond, "every import exists on Windows %s%s" % (version(os_version),
                                                               ": not " + ", ".join(beyond) if beyond else ""))
    check(os_version == needs, "headers name the oldest Windows the imports allow (%s)" % version(needs))
    if args.manifest:
        text = "".join(blob.decode("utf-8", "replace") for typ, name, _, blob in pe.resources()
                       if (typ, name) == ("MANIFEST", 1))
        listed = [SUPPORTED_OS.get(g.lower()) for g in re.findall(r'supportedOS\s+Id="\{([^}]*)\}"', text)]
        check(listed and None not in listed and min(listed) == os_version,
              "the manifest's oldest supported Windows is the headers' (%s)"
              % ", ".join(version(v) if v else "unknown" for v in listed))

    check(h["timestamp"] == 0, "no link time stamp")

    # Stripped, with its debug information beside it.
    names = sections(pe.data)
    check(h["symbols"][1] == 0, "no symbols")
    debug_sections = sorted(n for n in names if n.startswith((".debug", ".zdebug", ".stab")))
    check(not debug_sections, "no debug sections%s" % (": " + ", ".join(debug_sections) if debug_sections else ""))
    link = names.get(".gnu_debuglink")
    if link:
        end = link.index(b"\0")
        link = (link[:end].decode("latin-1"), struct.unpack_from("<I", link, (end + 4) & ~3)[0])
    expected_name = os.path.basename(args.debug)
    check(link is not None and link[0] == expected_name,
          "debug link names %s (%s)" % (expected_name, link[0] if link else "no link"))
    debug = open(args.debug, "rb").read() if os.path.exists(args.debug) else b""
    if link:
        check(link[1] == zlib.crc32(debug) & 0xFFFFFFFF, "debug link's checksum is that of %s" % args.debug)
    check(debug[:2] == b"MZ" and ".debug_info" in sections(debug), "%s holds the debug information" % args.debug)

    if args.machine == "i386":
        check(not h["dll_characteristics"] & IMAGE_DLLCHARACTERISTICS_NO_SEH,
              "structured exception handlers allowed (no NO_SEH flag)")
        check(safe_seh_handlers(pe) == 0, "no table of allowed exception handlers that leaves the guard's out")

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
