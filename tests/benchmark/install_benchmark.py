#!/usr/bin/env python3
"""The install benchmark (not a test): the setup against two peer installers
doing the same work, at the stand-in size and at the application's real size.

For each size the setup is built around stand-ins enlarged with real PE
bytes (Wine's own Windows libraries, which compress to about 30 percent,
like the application's executables), and the same files are packed as an
MSI (wixl, installed with "msiexec /qn") and as a 64-bit NSIS installer
(Debian's nsis, run with /S): the application's executables into the
application folder, the client library as gds32.dll into the system folder,
the database server's tree, the "AppPath" value and the two shortcuts. The
setup's firewall step and the server's script and package it starts are
its own work and stay in; the peers leave them out, since Wine keeps no
firewall and the setup does not wait for the server's step.

Every install runs in a fresh copy of one Wine prefix, the installers and
sizes interleaved in a shuffled order each round, so that a busy machine
slows them alike. The setup is timed from the press of its execute button
to its completion box, the peers from their start to their end
(install_timer.exe). Printed: the median times, the ratio of the setup's
to the faster peer's, the cost per extra MiB against the stand-in size,
and the peak memory (working set) of each.

Run through scripts/benchmark-install.sh, which builds what it needs.
"""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MIB = 1024 * 1024
WINESERVER = "/usr/lib/wine/wineserver"
APP_FOLDER = r"C:\Corvenna"
INSTALLERS = ("setup", "msi", "nsis")

# Where the installed application's bytes go at the real size: the main
# executable two thirds, as the real one is the bulk; the companions and the
# client library a few MiB; the rest spread over the server's programs and
# libraries.
SHARES = {"velkor.exe": 0.66, "plovres.exe": 0.02, "plovrec.exe": 0.02, "fb_gds32.dll": 0.015}
SERVER_SHARE = 1.0 - sum(SHARES.values())
PE_SUFFIXES = (".exe", ".dll", ".cpl")


# ---------------------------------------------------------------- manifests

class Entry:
    def __init__(self, name, source):
        self.name = name      # stored name, "/" between folders
        self.source = source  # file of the build, None for a folder

    @property
    def folder(self):
        return self.name.endswith("/")


def read_manifest(path):
    """The entries of a payload manifest (tools/mkpayload/Manifest.h)."""
    entries = []
    for line in Path(path).read_text().splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = line.split(None, 5)
        source = fields[5].strip()
        entries.append(Entry(fields[0], None if source == "-" else Path(source)))
    return entries


def installed_files(tree):
    """(path below C:\\, source) of every file the install leaves, as the
    setup places them: executables and server tree in the application
    folder, the client library as gds32.dll in the system folder."""
    archives = Path(tree) / "payload" / "archives"
    files = []
    for e in read_manifest(archives / "cacfile.manifest"):
        target = r"windows\system32\gds32.dll" if e.name == "fb_gds32.dll" else "Corvenna\\" + e.name
        files.append((target, e.source))
    for e in read_manifest(archives / "firebird.manifest"):
        if not e.folder:
            files.append(("Corvenna\\" + e.name.replace("/", "\\"), e.source))
    return files


def server_folders(tree):
    archives = Path(tree) / "payload" / "archives"
    return [e.name.rstrip("/") for e in read_manifest(archives / "firebird.manifest") if e.folder]


def installed_mib(tree):
    return sum(src.stat().st_size for _, src in installed_files(tree)) / MIB


# ---------------------------------------------------------------- enlarging

def pe_stream(folder):
    """Real PE bytes, file after file, in a fixed order."""
    for path in sorted(Path(folder).iterdir()):
        if path.suffix.lower() in (".dll", ".exe") and path.is_file():
            yield path.read_bytes()


class PeBytes:
    def __init__(self, folder):
        self._files = pe_stream(folder)
        self._pending = b""

    def take(self, n):
        parts = []
        while n > 0:
            if not self._pending:
                try:
                    self._pending = next(self._files)
                except StopIteration:
                    raise SystemExit("benchmark: not enough PE bytes for the enlarged payload")
            part, self._pending = self._pending[:n], self._pending[n:]
            parts.append(part)
            n -= len(part)
        return b"".join(parts)


def enlarge(standin_tree, size_mib, out, pe_folder):
    """Writes into out enlarged copies of the payload's programs and
    libraries (the original image, then PE bytes as an overlay the loader
    ignores, so they still run), sized so that the install leaves size_mib
    MiB. The build takes them through ZP_PAYLOAD_SOURCES."""
    files = installed_files(standin_tree)
    base = sum(src.stat().st_size for _, src in files)
    total = int(size_mib * MIB)
    if total <= base:
        raise SystemExit(f"benchmark: {size_mib} MiB is not above the stand-in size")
    server = [src for target, src in files
              if target.startswith("Corvenna\\Firebird") and src.suffix.lower() in PE_SUFFIXES]
    wanted = {}
    for target, src in files:
        name = src.name
        if name in SHARES:
            wanted[name] = (src, int(total * SHARES[name]))
    for src in server:
        wanted[src.name] = (src, int(total * SERVER_SHARE / len(server)))
    # What is left over or missing goes to the main executable.
    planned = sum(max(size, src.stat().st_size) for src, size in wanted.values())
    planned += sum(src.stat().st_size for _, src in files if src.name not in wanted)
    planned -= wanted["plovrec.exe"][1]  # written once, installed twice
    planned += wanted["plovres.exe"][1]
    src, size = wanted["velkor.exe"]
    wanted["velkor.exe"] = (src, size + total - planned)

    out = Path(out)
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    pe = PeBytes(pe_folder)
    for name, (src, size) in sorted(wanted.items()):
        if name == "plovrec.exe":
            continue  # the same bytes as plovres.exe, as in the real archive
        data = src.read_bytes()
        data += pe.take(max(0, size - len(data)))
        (out / name).write_bytes(data)
    shutil.copyfile(out / "plovres.exe", out / "plovrec.exe")


# ---------------------------------------------------------------- peers

def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def xml(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;"))


def write_msi_source(tree, path):
    """The WiX source of the MSI peer: one component per file, the shortcuts
    and the "AppPath" value with the main executable's."""
    files = installed_files(tree)
    numbers = iter(range(1, 100000))
    refs = []

    def component(body):
        n = next(numbers)
        refs.append(f"c{n}")
        return f'<Component Id="c{n}" Guid="{{6C1D{n:04X}-2B7A-4E31-9F0D-5A8E3C2B{n:04X}}}" Win64="yes">{body}</Component>'

    # wixl takes sources only relative to the folder it runs in: each one
    # through a link there.
    links = Path(path).parent / "sources"
    if links.exists():
        shutil.rmtree(links)
    links.mkdir()

    def file(name, source, extra=""):
        n = next(numbers)
        (links / str(n)).symlink_to(Path(source).resolve())
        return component(f'<File Id="f{n}" Name="{xml(name)}" Source="sources/{n}" KeyPath="yes"/>{extra}')

    registration = ('<Shortcut Id="desktop" Directory="DesktopFolder" Name="Corvenna Ostrakine" '
                    'Target="[INSTALLDIR]velkor.exe" WorkingDirectory="INSTALLDIR"/>'
                    '<Shortcut Id="programs" Directory="ProgramMenuCorvenna" Name="Corvenna Ostrakine" '
                    'Target="[INSTALLDIR]velkor.exe" WorkingDirectory="INSTALLDIR"/>'
                    '<RegistryValue Root="HKLM" Key="SoftWare\\Corvenna Corp\\ERP\\Ostrakine" Name="AppPath" '
                    'Type="string" Value="[INSTALLDIR]"/>')

    # The application folder's tree: folders as nested dictionaries.
    root = {}
    for folder in server_folders(tree):
        node = root
        for part in folder.split("/"):
            node = node.setdefault(part + "/", {})
    for target, source in files:
        parts = target.split("\\")
        if parts[0] != "Corvenna":
            continue
        node = root
        for folder in parts[1:-1]:
            node = node.setdefault(folder + "/", {})
        node[parts[-1]] = source

    def emit(node):
        out = ""
        for key, value in node.items():
            if key.endswith("/"):
                inner = emit(value) if value else component("<CreateFolder/>")
                out += f'<Directory Id="d{next(numbers)}" Name="{xml(key[:-1])}">{inner}</Directory>'
            else:
                out += file(key, value, registration if key == "velkor.exe" else "")
        return out

    app = emit(root)
    system = "".join(file(t.split("\\")[-1], s) for t, s in files if not t.startswith("Corvenna\\"))
    menu = component('<RemoveFolder Id="menu" On="uninstall"/><RegistryValue Root="HKCU" Key="Software\\Corvenna" '
                     'Name="menu" Type="integer" Value="1" KeyPath="yes"/>')
    Path(path).write_text(
        '<?xml version="1.0" encoding="utf-8"?>\n'
        '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">'
        '<Product Id="*" Name="Corvenna Ostrakine" Language="1033" Version="1.0.0.0" Manufacturer="Corvenna" '
        'UpgradeCode="5D2E7B10-1C3A-4F5B-8E9D-0A1B2C3D4E5F">'
        '<Package InstallerVersion="200" Compressed="yes"/>'
        '<Media Id="1" Cabinet="app.cab" EmbedCab="yes"/>'
        '<Directory Id="TARGETDIR" Name="SourceDir">'
        f'<Directory Id="INSTALLDIR" Name="Corvenna">{app}</Directory>'
        f'<Directory Id="System64Folder">{system}</Directory>'
        '<Directory Id="DesktopFolder"/>'
        f'<Directory Id="ProgramMenuFolder"><Directory Id="ProgramMenuCorvenna" Name="Corvenna">{menu}'
        '</Directory></Directory>'
        '</Directory>'
        '<Feature Id="all" Level="1">' + "".join(f'<ComponentRef Id="{r}"/>' for r in refs) + '</Feature>'
        '</Product></Wix>\n')


def write_nsis_source(tree, path, output):
    """The NSIS peer: 64-bit, Deflate (zlib) as the setup's archives."""
    lines = [
        "Unicode true",
        "Target amd64-unicode",
        "SetCompressor zlib",
        "RequestExecutionLevel admin",
        f'OutFile "{output}"',
        f'InstallDir "{APP_FOLDER}"',
        "SilentInstall silent",
        'Section "Install"',
    ]
    current = None
    for target, source in installed_files(tree):
        if target.startswith("Corvenna\\"):
            folder = "$INSTDIR\\" + "\\".join(target.split("\\")[1:-1])
            folder = folder.rstrip("\\")
        else:
            folder = "$SYSDIR"
        if folder != current:
            lines.append(f'  SetOutPath "{folder}"')
            current = folder
        lines.append(f'  File "/oname={target.split(chr(92))[-1]}" "{source}"')
    for folder in server_folders(tree):
        lines.append(f'  CreateDirectory "$INSTDIR\\{folder.replace("/", chr(92))}"')
    lines += [
        '  SetOutPath "$INSTDIR"',
        '  WriteRegStr HKLM "SoftWare\\Corvenna Corp\\ERP\\Ostrakine" "AppPath" "$INSTDIR"',
        '  CreateShortCut "$DESKTOP\\Corvenna Ostrakine.lnk" "$INSTDIR\\velkor.exe"',
        '  CreateDirectory "$SMPROGRAMS\\Corvenna"',
        '  CreateShortCut "$SMPROGRAMS\\Corvenna\\Corvenna Ostrakine.lnk" "$INSTDIR\\velkor.exe"',
        "SectionEnd",
    ]
    Path(path).write_text("\n".join(lines) + "\n")


def build_peers(tree, folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    msi, nsis = folder / "Ostrakine.msi", folder / "OstrakineSetup.exe"
    write_msi_source(tree, folder / "Ostrakine.wxs")
    subprocess.run(["wixl", "-a", "x64", "-o", msi.name, "Ostrakine.wxs"], check=True, cwd=folder,
                   stderr=subprocess.DEVNULL)
    write_nsis_source(tree, folder / "Ostrakine.nsi", nsis)
    subprocess.run(["makensis", "-V1", str(folder / "Ostrakine.nsi")], check=True)
    return msi, nsis


# ---------------------------------------------------------------- runs

class Prefixes:
    """Fresh Wine prefixes: one made once, copied for every install."""

    def __init__(self, wine_run, folder):
        self.wine_run = wine_run
        self.template = Path(folder) / "prefix-template"
        self.folder = Path(folder)
        if not (self.template / ".zp-ready").exists():
            self.run(self.template, ["cmd.exe", "/c", "exit"])
            self.end(self.template)

    def env(self, prefix):
        env = dict(os.environ)
        env["ZP_WINEPREFIX"] = str(prefix)
        return env

    def run(self, prefix, args):
        """Standard output and error of the program: through files, since
        what it leaves running in the prefix (the installed application,
        Wine's services) keeps a pipe open until the prefix ends."""
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            subprocess.run([self.wine_run] + args, env=self.env(prefix), stdout=out, stderr=err,
                           stdin=subprocess.DEVNULL)
            out.seek(0)
            err.seek(0)
            return out.read(), err.read()

    def end(self, prefix):
        subprocess.run([WINESERVER, "-k"], env={**os.environ, "WINEPREFIX": str(prefix)},
                       stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env={**os.environ, "WINEPREFIX": str(prefix)},
                       stderr=subprocess.DEVNULL)

    def fresh(self, name):
        prefix = self.folder / name
        if prefix.exists():
            shutil.rmtree(prefix)
        subprocess.run(["cp", "-a", "--reflink=auto", str(self.template), str(prefix)], check=True)
        return prefix


def check_installed(prefix, tree):
    """Every file in place with its size: a run that did less is no run."""
    drive = Path(prefix) / "drive_c"
    for target, source in installed_files(tree):
        path = drive / target.replace("\\", "/")
        if not path.is_file():
            # Wine's file names compare without regard to letter case.
            matches = [p for p in path.parent.glob("*") if p.name.lower() == path.name.lower()] \
                if path.parent.is_dir() else []
            if not matches:
                return f"missing {target}"
            path = matches[0]
        if path.stat().st_size != source.stat().st_size:
            return f"{target}: {path.stat().st_size} bytes, not {source.stat().st_size}"
    return None


def run_one(prefixes, timer, kind, size, tree, peers):
    prefix = prefixes.fresh(f"run-{kind}-{size}")
    try:
        if kind == "setup":
            args = [timer, "setup", windows_path(Path(tree) / "bin" / "Setup.exe")]
        elif kind == "msi":
            args = [timer, "run", "msiexec", "/i", windows_path(peers[0]), "/qn"]
        else:
            args = [timer, "run", windows_path(peers[1]), "/S"]
        out, err = prefixes.run(prefix, args)
        found = re.search(r"seconds=([\d.]+) peak=(\d+) exit=(\d+)", out)
        if not found:
            raise SystemExit(f"benchmark: {kind} at {size}: {out.strip()} {err.strip()[-400:]}")
        prefixes.end(prefix)
        problem = check_installed(prefix, tree)
        if problem:
            raise SystemExit(f"benchmark: {kind} at {size} did not install everything: {problem}")
        return float(found.group(1)), int(found.group(2))
    finally:
        prefixes.end(prefix)
        shutil.rmtree(prefix, ignore_errors=True)


def load():
    return Path("/proc/loadavg").read_text().split()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the win64 build tree (stand-in size, timer)")
    parser.add_argument("--work", required=True, help="folder for the enlarged builds, peers and prefixes")
    parser.add_argument("--sizes", default="30,150", help="enlarged sizes in MiB, comma-separated")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--pe-folder", default="/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                        help="where the real PE bytes come from")
    parser.add_argument("--prepare-only", action="store_true", help="make the payloads and installers, run nothing")
    parser.add_argument("--tree", action="append", default=[],
                        help="SIZE=FOLDER: a build tree already made for that size (internal)")
    args = parser.parse_args()

    build = Path(args.build).resolve()
    work = Path(args.work).resolve()
    sizes = [int(s) for s in args.sizes.split(",") if s]
    trees = {0: build}
    for item in args.tree:
        size, folder = item.split("=", 1)
        trees[int(size)] = Path(folder).resolve()
    missing = [s for s in sizes if s not in trees]
    if missing:
        # Asked by the shell script: make the inputs, it builds the trees.
        for size in missing:
            enlarge(build, size, work / f"inputs-{size}", args.pe_folder)
            print(f"inputs-{size}")
        return 0

    print("Preparing the peers...", flush=True)
    peers = {size: build_peers(trees[size], work / f"peers-{size}") for size in trees}
    mib = {size: installed_mib(trees[size]) for size in trees}
    if args.prepare_only:
        return 0

    prefixes = Prefixes(str(build / "wine-run.sh"), work)
    timer = windows_path(build / "tests" / "benchmark" / "install_timer.exe")
    order = [(size, kind) for size in sorted(trees) for kind in INSTALLERS]
    times = {key: [] for key in order}
    peaks = {key: [] for key in order}
    loads = [load()]
    rng = random.Random(27)
    started = time.time()
    for r in range(args.rounds):
        rng.shuffle(order)
        for size, kind in order:
            seconds, peak = run_one(prefixes, timer, kind, size, trees[size], peers[size])
            times[(size, kind)].append(seconds)
            peaks[(size, kind)].append(peak)
            print(f"  round {r + 1}: {kind:5} {mib[size]:6.1f} MiB  {seconds:6.2f} s  {peak / MIB:6.1f} MiB peak",
                  flush=True)
        loads.append(load())

    med = {key: statistics.median(v) for key, v in times.items()}
    print()
    print(f"Installs interleaved, {args.rounds} rounds, {time.time() - started:.0f} s; "
          f"load average (1 min) {' '.join(loads)} on {os.cpu_count()} CPUs")
    print()
    print("| installed | setup | MSI | NSIS | setup / faster peer | peak memory setup / msiexec / NSIS |")
    print("|---|---|---|---|---|---|")
    for size in sorted(trees):
        s, m, n = (med[(size, k)] for k in INSTALLERS)
        peak = " / ".join(f"{max(peaks[(size, k)]) / MIB:.0f}" for k in INSTALLERS)
        print(f"| {mib[size]:.1f} MiB | {s:.2f} s | {m:.2f} s | {n:.2f} s | {s / min(m, n):.2f} | {peak} MiB |")
    print()
    print("Cost per extra MiB, against the stand-in size:")
    print()
    print("| installed | setup | MSI | NSIS | setup / cheaper peer |")
    print("|---|---|---|---|---|")
    for size in sorted(trees):
        if size == 0:
            continue
        cost = {k: (med[(size, k)] - med[(0, k)]) / (mib[size] - mib[0]) * 1000 for k in INSTALLERS}
        cheaper = min(cost["msi"], cost["nsis"])
        ratio = f"{cost['setup'] / cheaper:.2f}" if cheaper > 0 else "-"
        print(f"| {mib[size]:.1f} MiB | {cost['setup']:.1f} ms | {cost['msi']:.1f} ms | {cost['nsis']:.1f} ms "
              f"| {ratio} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
