#!/usr/bin/env python3
"""Reads every include line of the tree and fails on a dependency the
layering forbids.

Each folder may include only from the folders listed for it below; every
quoted include names its file from the root of the tree. The portable core
(and the worker's engine, which builds natively too) includes no Windows
header at all.

    check_layering.py <source-root>      check the tree
"""
import os
import re
import sys

# Who may include whom. The first matching prefix of a file's path decides;
# a prefix names a folder, or the files whose names begin with it.
ALLOWED = [
    # What the component and the worker share never leans on the
    # component's own reading of an archive (core/zipdir/).
    ("core/zip/", ["core/base/", "core/text/", "core/zip/"]),
    ("core/", ["core/"]),
    ("base/", ["core/", "base/"]),
    ("worker/engine/", ["core/base/", "core/crypto/", "core/decoders/", "core/text/", "core/zip/",
                        "worker/engine/", "worker/protocol/"]),
    ("worker/protocol/", ["worker/protocol/"]),
    ("worker/library/", ["core/base/", "core/crypto/", "core/decoders/", "core/text/", "core/zip/", "base/",
                         "worker/"]),
    # The component talks to the worker through the protocol records only,
    # and its floors run one way: messages, the reporting base, the loader,
    # the worker binding, and the operations on top (archive/ itself).
    ("archive/messages/", ["core/", "base/", "worker/protocol/", "archive/messages/"]),
    ("archive/reporting/", ["core/", "base/", "worker/protocol/", "archive/messages/", "archive/reporting/"]),
    ("archive/loader/", ["core/", "base/", "worker/protocol/", "archive/messages/", "archive/reporting/",
                         "archive/loader/"]),
    ("archive/binding/", ["core/", "base/", "worker/protocol/", "archive/messages/", "archive/reporting/",
                          "archive/loader/", "archive/binding/"]),
    ("archive/", ["core/", "base/", "archive/", "worker/protocol/"]),
    ("sysint/", ["core/", "base/", "sysint/"]),
    ("ui/", ["core/", "base/", "ui/"]),
    # The setup's procedures know nothing of a window: whichever face runs
    # them (the window, or the silent run) reports through their interface.
    ("setup/procedures/", ["core/", "base/", "archive/", "sysint/", "payload/", "worker/protocol/",
                           "setup/procedures/", "setup/Deployment.h", "setup/FileOperations.h",
                           "setup/FileTransaction.h", "setup/Log.h", "setup/TempFile.h", "setup/Texts.h"]),
    # The transaction that replaces files together serves any product: it
    # knows neither this one's files nor its texts.
    ("setup/FileTransaction.", ["core/", "base/", "archive/reporting/", "setup/FileTransaction.h",
                                "setup/FileOperations.h", "setup/Log.h"]),
    ("setup/FileOperations.", ["core/", "base/", "setup/FileOperations.h"]),
    # The faces (the window, the program with its silent run) and what
    # deployment relies on.
    ("setup/", ["core/", "base/", "archive/", "sysint/", "ui/", "setup/", "payload/", "worker/protocol/"]),
    ("payload/", ["core/", "base/", "payload/"]),
    ("tools/", ["core/", "tools/", "payload/"]),
    ("tests/", None),  # tests may use anything
]

# Folders that must build without Windows.
PORTABLE = ("core/", "worker/engine/", "worker/protocol/")

# Headers of the Windows SDK (a portable file includes none of them).
WINDOWS_HEADER = re.compile(
    r"^(windows|win[a-z0-9]*|ole[a-z0-9]*|obj[a-z]*|shl[a-z]*|shell[a-z]*|commctrl|commdlg|"
    r"tlhelp32|psapi|bcrypt|ncrypt|netfw|aclapi|accctrl|sddl|lm[a-z]*|mpr|excpt|ntstatus|"
    r"propidl|propvarutil|unknwn|guiddef|rpc[a-z]*|wtypes|dbghelp|imagehlp|process|io|direct)\.h$",
    re.IGNORECASE)

# Headers the build writes into its generated/ folder, named from the root
# like the sources (the layering rules apply to them by their folder), with
# the source each is made from.
GENERATED = {
    "archive/messages/MessageIds.h": "archive/messages/builtin_messages.rc",
}

# The worker's run hands each entry through stages that stand alone: a
# stage includes neither the run that owns it nor another stage, so that
# none reaches into another's state (each is handed what it uses).
RUN = "worker/engine/extraction"
STAGES = ("worker/engine/selection", "worker/engine/placement", "worker/engine/entry_data",
          "worker/engine/final_report")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = (".h", ".hpp", ".cpp", ".c", ".rc", ".in")


def rules_for(path):
    for prefix, allowed in ALLOWED:
        if path.startswith(prefix):
            return prefix, allowed
    return None, None


def reaches_across_stages(path, target):
    own, other = os.path.splitext(path)[0], os.path.splitext(target)[0]
    return own in STAGES and other != own and (other in STAGES or other == RUN)


def check(root):
    problems = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        dirs[:] = [d for d in dirs if not (rel_folder == "." and d in ("build", ".git"))]
        for name in files:
            if not name.endswith(SOURCES):
                continue
            path = (name if rel_folder == "." else rel_folder + "/" + name)
            prefix, allowed = rules_for(path)
            if prefix is None:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, target = m.groups()
                    where = f"{path}:{number}: "
                    if kind == "<":
                        if path.startswith(PORTABLE) and WINDOWS_HEADER.match(os.path.basename(target)):
                            problems.append(where + f"portable code includes the Windows header <{target}>")
                        continue
                    if "@" in target:
                        continue  # a file the build writes
                    made_from = GENERATED.get(target)
                    if made_from is not None and not os.path.isfile(os.path.join(root, made_from)):
                        problems.append(where + f'"{target}" is made from "{made_from}", which is missing')
                        continue
                    if made_from is None and not os.path.isfile(os.path.join(root, target)):
                        problems.append(where + f'"{target}" is not named from the root of the tree')
                        continue
                    if target.startswith("tests/") and not path.startswith("tests/"):
                        problems.append(where + f'includes the test file "{target}"')
                    elif allowed is not None and not target.startswith(tuple(allowed)):
                        problems.append(where + f'{prefix.rstrip("/.")} may not include "{target}"')
                    elif reaches_across_stages(path, target):
                        problems.append(where + f'a stage of the run may not include "{target}"')
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    problems = check(sys.argv[1])
    for p in problems:
        print(p)
    if problems:
        sys.exit(f"{len(problems)} include(s) break the layering")
    print("layering: every include is allowed")


if __name__ == "__main__":
    main()
