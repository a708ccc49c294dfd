// An open archive file as the portable parsers read it.
#pragma once

#include <windows.h>

#include "core/zip/ByteSource.h"

class FileByteSource : public ByteSource {
public:
    // Reads through the handle; does not own it.
    explicit FileByteSource(HANDLE file) : file_(file) {}

    uint64_t Size() override
    {
        LARGE_INTEGER size{};
        return GetFileSizeEx(file_, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    }

    size_t ReadAt(uint64_t offset, void* buffer, size_t len) override
    {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        if (len > MAXDWORD || !SetFilePointerEx(file_, to, nullptr, FILE_BEGIN))
            return 0;
        DWORD got = 0;
        if (!ReadFile(file_, buffer, static_cast<DWORD>(len), &got, nullptr))
            return 0;
        return got;
    }

private:
    HANDLE file_;
};
