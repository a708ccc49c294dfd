// The test side of a drive that fills up for real: a small tmpfs mapped as a
// drive letter of the test's Wine prefix by the CTest fixture of
// TmpfsDrive.cmake (tests/support/tmpfs-drive.sh).
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tmpfs_drive {

// Why the drive cannot be used, or empty when it can: the system refused the
// mount (the reason the fixture recorded), or the drive is not mapped at all.
// root: "T:\\".
inline std::string Unusable(const std::string& root)
{
    std::ifstream refused(root + "zp-tmpfs-refused.txt", std::ios::binary);
    if (refused)
        return std::string(std::istreambuf_iterator<char>(refused), {});
    if (GetFileAttributesA(root.c_str()) == INVALID_FILE_ATTRIBUTES)
        return "drive " + root + " is not mapped (the tmpfs drive fixture did not run)";
    return {};
}

inline std::uint64_t FreeBytes(const std::string& root)
{
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr))
        return 0;
    return available.QuadPart;
}

// Deletes everything below folder (the drive's root included), the folder
// itself unless it is a root.
inline void Empty(const std::string& folder)
{
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = d.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string child = folder + "\\" + name;
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                Empty(child);
                RemoveDirectoryA(child.c_str());
            } else {
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(h, &d));
        FindClose(h);
    }
}

// Fills the drive with a file of its own (root + "filler") until about
// leave bytes stay free (within a page). False when it could not.
inline bool FillLeaving(const std::string& root, std::uint64_t leave)
{
    const std::uint64_t available = FreeBytes(root);
    if (available < leave)
        return false;
    const std::uint64_t fill = (available - leave) / 4096 * 4096;
    HANDLE file = CreateFileA((root + "filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::vector<char> block(64 * 1024, '\xA5');
    std::uint64_t done = 0;
    bool ok = true;
    while (ok && done < fill) {
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(block.size(), fill - done));
        DWORD put = 0;
        ok = WriteFile(file, block.data(), want, &put, nullptr) && put == want;
        done += put;
    }
    CloseHandle(file);
    const std::uint64_t left = FreeBytes(root);
    return ok && left + 4096 >= leave && left <= leave + 4096;
}

} // namespace tmpfs_drive
