#!/usr/bin/env python3
"""The layering check flags what it must, on a small tree made here."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layering import check  # noqa: E402

TREE = {
    "core/zip/a.h": '#include <windows.h>\n#include "archive/Zpcore.h"\n#include "core/zip/b.h"\n',
    "core/zip/b.h": '#include <string>\n#include "archive/messages/MessageIds.h"\n'  # a header the build writes
                    '#include "core/zipdir/d.h"\n',
    # The component's own reading may lean on the shared half, not the other way.
    "core/zipdir/d.h": '#include "core/zip/b.h"\n#include "archive/Zpcore.h"\n',
    "worker/engine/e.cpp": '#include "base/Handles.h"\n#include <winbase.h>\n#include "core/zipdir/d.h"\n',
    # The run's stages are handed what they use: each includes its own
    # header and what lies below the stages, never the run or another stage.
    "worker/engine/placement.cpp": '#include "worker/engine/placement.h"\n#include "worker/engine/extraction.h"\n'
                                   '#include "worker/engine/selection.h"\n#include "worker/engine/stage_types.h"\n',
    "worker/engine/extraction.cpp": '#include "worker/engine/extraction.h"\n#include "worker/engine/placement.h"\n',
    "worker/engine/placement.h": "", "worker/engine/extraction.h": "", "worker/engine/selection.h": "",
    "worker/engine/stage_types.h": "",
    "worker/library/l.cpp": '#include "archive/Zpcore.h"\n#include "base/Handles.h"\n#include <windows.h>\n',
    "archive/Zpcore.h": '#include "setup/uUpd.h"\n#include "worker/engine/e.h"\n#include "worker/protocol/ZpRecords.h"\n'
                        '#include "archive/messages/MessageIds.h"\n',
    "sysint/s.cpp": '#include "archive/Zpcore.h"\n',
    # The component's floors: each may include those below it, never one above.
    "archive/messages/m.cpp": '#include "archive/messages/m.h"\n#include "archive/reporting/r.h"\n',
    "archive/reporting/r.h": '#include "archive/messages/m.h"\n#include "archive/loader/l.h"\n',
    "archive/loader/l.h": '#include "archive/reporting/r.h"\n#include "archive/binding/b.h"\n',
    "archive/binding/b.h": '#include "archive/loader/l.h"\n#include "archive/Zpcore.h"\n',
    "archive/messages/m.h": "",
    "ui/u.cpp": '#include "setup/uUpd.h"\n#include "Local.h"\n',
    "setup/uUpd.h": '#include "tests/support/x.h"\n#include "archive/Zpcore.h"\n',
    # A procedure may not lean on the window, nor on ui/; a face may use
    # both; the transaction names no product.
    "setup/procedures/p.cpp": '#include "setup/uUpd.h"\n#include "ui/Local.h"\n#include "setup/Log.h"\n'
                              '#include "setup/procedures/p.h"\n',
    "setup/procedures/p.h": "",
    "setup/Main.cpp": '#include "setup/procedures/p.h"\n#include "setup/uUpd.h"\n#include "ui/Local.h"\n',
    "setup/FileTransaction.cpp": '#include "setup/FileTransaction.h"\n#include "setup/procedures/p.h"\n'
                                 '#include "setup/Texts.h"\n',
    "setup/FileTransaction.h": "", "setup/Texts.h": "", "setup/Log.h": "",
    "base/Handles.h": "", "worker/engine/e.h": "", "worker/protocol/ZpRecords.h": "",
    "archive/messages/builtin_messages.rc": "",
    "ui/Local.h": "", "tests/support/x.h": '#include "setup/uUpd.h"\n',
}

EXPECTED = {
    "core/zip/a.h:1": "Windows header",
    "core/zip/a.h:2": "core/zip may not include",
    "core/zip/b.h:2": "core/zip may not include",
    "core/zip/b.h:3": "core/zip may not include",
    "core/zipdir/d.h:2": "core may not include",
    "worker/engine/e.cpp:1": "worker/engine may not include",
    "worker/engine/e.cpp:2": "Windows header",
    "worker/engine/e.cpp:3": "worker/engine may not include",
    "worker/engine/placement.cpp:2": "stage of the run may not include",
    "worker/engine/placement.cpp:3": "stage of the run may not include",
    "worker/library/l.cpp:1": "worker/library may not include",
    "archive/Zpcore.h:1": "archive may not include",
    "archive/Zpcore.h:2": "archive may not include",
    "sysint/s.cpp:1": "sysint may not include",
    "archive/messages/m.cpp:2": "archive/messages may not include",
    "archive/reporting/r.h:2": "archive/reporting may not include",
    "archive/loader/l.h:2": "archive/loader may not include",
    "archive/binding/b.h:2": "archive/binding may not include",
    "ui/u.cpp:1": "ui may not include",
    "ui/u.cpp:2": "not named from the root",
    "setup/uUpd.h:1": "test file",
    "setup/procedures/p.cpp:1": "setup/procedures may not include",
    "setup/procedures/p.cpp:2": "setup/procedures may not include",
    "setup/FileTransaction.cpp:2": "setup/FileTransaction may not include",
    "setup/FileTransaction.cpp:3": "setup/FileTransaction may not include",
}


class LayeringCheck(unittest.TestCase):
    def test_flags_exactly_the_forbidden_includes(self):
        with tempfile.TemporaryDirectory() as root:
            for path, text in TREE.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            found = {}
            for p in check(root):
                where, _, message = p.partition(": ")
                found[where] = message
            self.assertEqual(sorted(found), sorted(EXPECTED))
            for where, words in EXPECTED.items():
                self.assertIn(words, found[where], where)


if __name__ == "__main__":
    unittest.main()
