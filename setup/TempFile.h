// Temporary files of the setup, deleted when their owner ends, whichever
// way the procedure that made them ends.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "archive/ZipPilot.h"
#include "archive/reporting/ZipTempFolder.h"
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
    TArchiveCopy(TCustomZipPilot& zip, const char* resource)
    {
        ResourceStream bytes(GetModuleHandleW(nullptr), resource, "zip");
        FolderProblem problem;
        DWORD error = 0;
        // From the program's own file where it is proven the image that
        // runs: the same bytes, without bringing the archive's tens of MB
        // of the image into memory.
        const std::optional<std::uint64_t> at = OwnImageIsMapped() ? bytes.FileOffset() : std::nullopt;
        if (at) {
            std::uint64_t offset = *at;
            error = zip.SaveTempCopy(copy_, "zip", "zip", bytes.Length(),
                                     [&offset](std::uint8_t* buffer, std::size_t count) {
                                         const DWORD failed = ReadOwnImage(offset, buffer, count);
                                         offset += count;
                                         return failed;
                                     },
                                     problem);
        } else {
            error = zip.SaveTempCopy(copy_, "zip", "zip", bytes.Memory(), bytes.Length(), problem);
        }
        if (error != 0)
            throw Exception(Format("Cannot use the temporary folder %s", problem.Text().c_str()));
    }
    TArchiveCopy(const TArchiveCopy&) = delete;
    TArchiveCopy& operator=(const TArchiveCopy&) = delete;

    const std::string& Path() const noexcept { return copy_.Path(); }
    // Deletes the copy now (the component must be done with it).
    void Remove() noexcept { copy_.Remove(); }

private:
    TPrivateFile copy_;
};
