/*
 * File-system helpers: folder parts of paths that may hold multibyte characters, folder checks and
 * recursive creation, handle closing, and a zip probe that reads the file through a
 * FileByteSource.
 */
#include "archive/reporting/Ziputils.h"

#include <exception>

#include "archive/reporting/FileByteSource.h"
#include "base/Handles.h"
#include "core/text/MultiByte.h"

std::string ExtractFileDir(std::string_view path)
{
    size_t last = std::string_view::npos;
    // Steps one whole character at a time, so a trail byte equal to '\' inside a double-byte
    // character is never taken for a separator.
    for (size_t i = 0; i < path.size(); i += CharLength(path, i))
        if (CharLength(path, i) == 1 && (path[i] == '\\' || path[i] == ':'))
            last = i;
    if (last == std::string_view::npos)
        return {};
    // "C:\x": last=2 follows ':', so keep=3 gives "C:\"; "C:\a\b": last=4 follows 'a', so keep=4
    // gives "C:\a".
    size_t keep = last + 1;
    // Drop the separator itself unless it is the root of a drive.
    if (last > 0 && path[last] == '\\' && path[last - 1] != '\\' && path[last - 1] != ':')
        keep = last;
    return std::string(path.substr(0, keep));
}

bool DirExists(const std::string& path)
{
    // An empty path stands for no folder at all and counts as existing.
    if (path.empty())
        return true;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectory(const std::string& path)
{
    if (path.empty())
        return true;
    const std::string p = DelimitPath(path, false);
    const std::string parent = ExtractFileDir(p);
    // ExtractFileDir("C:") returns "C:" itself (last=1, keep=2), so recursion ends at a drive.
    if (DirExists(p) || parent == p)
        return true;
    // Parents are made first; a failure at any level stops before deeper folders are created.
    return ForceDirectory(parent) && CreateDirectoryA(p.c_str(), nullptr) != FALSE;
}

void CloseFileHandle(HANDLE& handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

int QueryZip(const std::string& path)
{
    // Others may read the file meanwhile, but not change it under us.
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return -7;
    try {
        FileByteSource source(file.get());
        return ProbeZip(source);
    } catch (const std::exception&) {
        // A parser exception becomes -9 rather than leaving this function.
        return -9;
    }
}
