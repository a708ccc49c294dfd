/*
 * Sends the install's file operations through one replaceable object: by default each virtual
 * method calls its Windows function directly, and the others reach whichever object is current.
 */
#include "setup/FileOperations.h"

namespace {

TFileOperations g_system;
// Starts at the system's operations and is never left null, so InstallFileOperations can
// dereference it without a check.
TFileOperations* g_current = &g_system;

} // namespace

HANDLE TFileOperations::Create(const std::string& path, DWORD access, DWORD share, DWORD disposition)
{
    // The file is made with default security and normal attributes, and no template file.
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool TFileOperations::Write(HANDLE file, const void* bytes, DWORD size, DWORD* written)
{
    return WriteFile(file, bytes, size, written, nullptr) != FALSE;
}

bool TFileOperations::Flush(HANDLE file) { return FlushFileBuffers(file) != FALSE; }

bool TFileOperations::Move(const std::string& from, const std::string& to, DWORD flags)
{
    return MoveFileExA(from.c_str(), to.c_str(), flags) != FALSE;
}

bool TFileOperations::Delete(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

bool TFileOperations::SetAttributes(const std::string& path, DWORD attributes)
{
    return SetFileAttributesA(path.c_str(), attributes) != FALSE;
}

TFileOperations& InstallFileOperations() noexcept { return *g_current; }

// A null argument falls back to g_system rather than being stored, which keeps g_current valid.
void SetInstallFileOperations(TFileOperations* operations) noexcept { g_current = operations ? operations : &g_system; }
