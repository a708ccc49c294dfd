// The file operations the install makes on installed files and beside
// them: making, writing and flushing a new file, moving and deleting files,
// setting attributes. They all go through one object so that a test can
// fail any one of them, or end the program there, and see that no such
// point leaves a mix of two versions or a file behind.
//
// Each returns what the Windows function it stands for returns and leaves
// the reason in the thread's last error.
#pragma once

#include <windows.h>

#include <string>

class TFileOperations {
public:
    virtual ~TFileOperations() = default;

    virtual HANDLE Create(const std::string& path, DWORD access, DWORD share, DWORD disposition);
    virtual bool Write(HANDLE file, const void* bytes, DWORD size, DWORD* written);
    virtual bool Flush(HANDLE file);
    virtual bool Move(const std::string& from, const std::string& to, DWORD flags);
    virtual bool Delete(const std::string& path);
    virtual bool SetAttributes(const std::string& path, DWORD attributes);
};

// The operations the install uses: the system's, unless a test has put
// others in place (nullptr puts the system's back).
TFileOperations& InstallFileOperations() noexcept;
void SetInstallFileOperations(TFileOperations* operations) noexcept;
