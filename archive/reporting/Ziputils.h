// Path, name and file utilities of the archive component. The name and path
// functions are portable (portable/ZipNames.h); these add the ones that
// touch the file system.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/zip/ZipNames.h"
#include "core/zipdir/ZipProbe.h"

// The folder part of a path: up to its last "\" or ":", without that "\"
// unless it follows a drive colon ("C:\x" gives "C:\").
std::string ExtractFileDir(std::string_view path);

// True when the path is an existing folder, or empty.
bool DirExists(const std::string& path);

// Creates the folder with all its missing parents; true on success.
bool ForceDirectory(const std::string& path);

// Closes the handle unless it is invalid, then makes it invalid.
void CloseFileHandle(HANDLE& handle);

// Bits describing the file's zip structure (ZipProbeBits); -7 when the
// file cannot be opened, -9 when probing it failed.
int QueryZip(const std::string& path);
