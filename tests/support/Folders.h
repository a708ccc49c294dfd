// Folder walks of the tests under Wine: removing a tree a test made, and
// listing the files below a folder to compare with what should be there.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace testfs {

// Removes folder and everything below it, read-only files and folders
// included; what cannot be removed is left.
inline void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = f.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(h, &f));
        FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
}

// The files below folder (not the folders), relative, with "\" separators,
// sorted.
inline std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> out;
    std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((folder + "\\" + relative + "*").c_str(), &f);
        if (h == INVALID_HANDLE_VALUE)
            return;
        do {
            const std::string name = f.cFileName;
            if (name == "." || name == "..")
                continue;
            if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                walk(relative + name + "\\");
            else
                out.push_back(relative + name);
        } while (FindNextFileA(h, &f));
        FindClose(h);
    };
    walk("");
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace testfs
