// A temporary file (a copy of an archive, a new file not yet in place),
// deleted when its owner ends, whichever way the procedure that made it ends.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

class TTempFile {
public:
    // path: a name for a file that does not exist yet; the caller writes it.
    explicit TTempFile(std::string path) : path_(std::move(path)) {}
    ~TTempFile() { Delete(); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    TTempFile(TTempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TTempFile& operator=(TTempFile&&) = delete;

    const std::string& Path() const noexcept { return path_; }

    // Deletes the file now; its result is not looked at: a copy that was
    // never written, or is gone already, leaves nothing to do.
    void Delete() noexcept
    {
        if (!path_.empty())
            DeleteFileA(path_.c_str());
        path_.clear();
    }

    // The file is no longer this owner's to delete (it has been moved to
    // where it belongs).
    void Release() noexcept { path_.clear(); }

private:
    std::string path_;
};
