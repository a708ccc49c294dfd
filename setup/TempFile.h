// Temporary files of the setup, deleted when their owner ends, whichever
// way the procedure that made them ends.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include <zlib.h>

#include "archive/ZipPilot.h"
#include "base/PrivateFolder.h"
#include "base/Streams.h"
#include "core/base/Exception.h"
#include "core/base/Format.h"
#include "setup/Deployment.h"

// A copy of one of the program's archive resources (type "zip") in the
// component's private folder: created new, held for reading only while the
// component and the worker read it, so that nobody can change it between
// its writing and the extraction, and deleted when the owner ends.
class TArchiveCopy {
public:
    // A folder or file that cannot be made raises an Exception that names
    // it and gives the system's reason; a missing resource raises the
    // stream's error.
    TArchiveCopy(TCustomZipPilot& zip, const char* resource) : recorded_(RecordedChecksum(resource))
    {
        ResourceStream bytes(GetModuleHandleW(nullptr), resource, "zip");
        FolderProblem problem;
        DWORD error = 0;
        // From the program's own file where it is proven the image that
        // runs: the same bytes, without bringing the archive's tens of MB
        // of the image into memory.
        const std::optional<std::uint64_t> at = OwnImageIsMapped() ? bytes.FileOffset() : std::nullopt;
        if (at) {
            error = zip.SaveTempCopy(copy_, "zip", "zip", bytes.Length(),
                                     [this, start = *at](std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
                                         const DWORD failed = ReadOwnImage(start + offset, buffer, count);
                                         if (failed == 0)
                                             Sum(offset, buffer, count);
                                         return failed;
                                     },
                                     problem);
        } else {
            Sum(0, bytes.Memory(), bytes.Length());
            error = zip.SaveTempCopy(copy_, "zip", "zip", bytes.Memory(), bytes.Length(), problem);
        }
        if (error != 0)
            throw Exception(Format("Cannot use the temporary folder %s", problem.Text().c_str()));
    }
    TArchiveCopy(const TArchiveCopy&) = delete;
    TArchiveCopy& operator=(const TArchiveCopy&) = delete;

    const std::string& Path() const noexcept { return copy_.Path(); }
    // Whether the copy holds the very bytes the build made: the build
    // recorded their CRC-32 beside the archive (a resource of type
    // "ZIPCRC"), and the copy's matches it. An archive as built decodes
    // whole, so this proves a download undamaged without decoding it.
    bool AsBuilt() const noexcept { return recorded_ && summed_ == copy_.Size() && crc_ == *recorded_; }
    // Deletes the copy now (the component must be done with it).
    void Remove() noexcept { copy_.Remove(); }

private:
    // The CRC-32 the build recorded for an archive resource, four bytes
    // little-endian, or nothing.
    static std::optional<std::uint32_t> RecordedChecksum(const char* resource) noexcept
    {
        HRSRC found = FindResourceA(nullptr, resource, "ZIPCRC");
        HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
        const auto* bytes = loaded ? static_cast<const std::uint8_t*>(LockResource(loaded)) : nullptr;
        if (!bytes || SizeofResource(nullptr, found) != 4)
            return std::nullopt;
        return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                          static_cast<std::uint32_t>(bytes[3]) << 24);
    }
    // Summed as the copy is written: the source is asked again, from the
    // start, when the copy is read back and compared with it, and those
    // bytes are not summed twice.
    void Sum(std::uint64_t offset, const std::uint8_t* buffer, std::size_t count) noexcept
    {
        if (!recorded_ || offset != summed_)
            return;
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, buffer, count));
        summed_ += count;
    }

    const std::optional<std::uint32_t> recorded_;
    std::uint32_t crc_ = 0;
    std::uint64_t summed_ = 0;
    // Last: it goes first, with the source that refers to the sum.
    TPrivateFile copy_;
};
