"""The libraries a program of ours may name in its import table.

Windows looks for an imported library in the program's folder first, so a
file placed beside the setup under the name of an import would run with
the setup's rights. Only the libraries Windows maps from its own protected
list (the KnownDLLs of Windows 7 and every later version; ntdll is mapped
into every process before anything else) are safe to import. Common
controls are the one exception, for an executable whose manifest binds
version 6 of them: the side-by-side store supplies that one. Every other
system library is bound at run time from the system folder.
"""

KNOWN = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "ws2_32.dll",
}
MANIFEST_BOUND = {"comctl32.dll"}


def foreign_imports(imports, manifest_binds_common_controls):
    """The imports outside the allowed list, as they are written."""
    allowed = KNOWN | (MANIFEST_BOUND if manifest_binds_common_controls else set())
    return [name for name in imports if name.lower() not in allowed]
