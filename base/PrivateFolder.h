// A private folder: where the setup and the archive component put the files
// they write and later trust (the copies of the archives they open, the
// carried worker library, the setup's copy that removes the installation).
//
// The setup runs as administrator, started by a standard user whose other
// programs (and, on a shared PC, other users) can write the temporary
// folders. Nothing it trusts is therefore made in such a folder directly:
//
// - Every owner makes one private folder for its files, of a fresh name
//   nobody can guess ("ZPWork-" and 32 random hexadecimal digits), created
//   with its access list in the same call and refused when the name exists
//   already. It is held open from then on, so it cannot be renamed or
//   removed under its files, nor taken for an abandoned one.
// - Elevated, that folder goes below a folder of the setup's own in the
//   Windows folder, where no standard user can create anything; that
//   folder is made with an access list of Administrators and SYSTEM, and
//   when it exists already it is checked (not a link, its owner, its list)
//   and put right before use. Not elevated, it goes below the user's own
//   temporary folder as ever, in a form the ANSI code page spells
//   (base/TempFolder.h).
// - Files in it are created new, never opened over an existing one, and
//   held without write or delete sharing from their writing until their
//   last reader is done; what is read back is checked against what was
//   written (the same file, size and SHA-256).
// - Clean-up never follows a link: a link is removed as a link or left,
//   never listed through; a file or folder is deleted through a handle to
//   itself, and only when it is the one that was found.
//
// Failures are given back as the system's error (and the folder it
// concerns), never thrown: each caller words them for its own user.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/Handles.h"

// The folder an elevated process makes its private folders below: the
// setup's own in the Windows folder (no trailing backslash).
std::string ElevatedParentFolder();

// What went wrong with a folder: its name and the system's reason.
struct FolderProblem {
    std::string folder;
    DWORD error = 0;
    explicit operator bool() const noexcept { return error != 0; }
    // "<folder>: <the system's words>"
    std::string Text() const;
};

// A folder kept to administrators: made with security (in the system's
// descriptor language), or the one found under its name opened as itself,
// refused when it is a link (never followed), and given that security
// again unless it already keeps the folder to administrators. Held
// (others may read and write in it, never delete or rename it); its handle,
// or a problem.
UniqueFile OpenAdministratorsFolder(const std::wstring& path, const std::wstring& security, FolderProblem& problem);

// A volume and a file on it: the same file, whatever path led to it.
struct FileIdentity {
    DWORD volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity& o) const noexcept { return volume == o.volume && index == o.index; }
    bool operator!=(const FileIdentity& o) const noexcept { return !(*this == o); }
};
// The file a handle is open on; false when the system cannot say.
bool IdentityOf(HANDLE file, FileIdentity& identity) noexcept;

// One private folder, of one owner (a component, or the setup for the
// copy of itself that runs the uninstall).
class TPrivateFolder {
public:
    // The name of a private folder: this, then 32 hexadecimal digits.
    static constexpr const char* kPrefix = "ZPWork-";

    TPrivateFolder() = default;
    ~TPrivateFolder() { Remove(); }
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    // Makes the folder below parent (ANSI, with or without a trailing
    // backslash), or below the process's own place when parent is empty
    // (ElevatedParentFolder when elevated, else AnsiTempFolder); folders that
    // earlier runs left there go first. An empty problem on success.
    FolderProblem Make(const std::string& parent);
    bool Made() const noexcept { return folder_.valid(); }
    // The folder's ANSI path, no trailing backslash; empty until made.
    const std::string& Path() const noexcept { return path_; }
    // The parent it was made below, as asked for (empty for the process's own).
    const std::string& Parent() const noexcept { return parent_; }
    // A name in the folder that nothing has: prefix, 16 random hexadecimal
    // digits, extension as given.
    std::string FreshName(const std::string& prefix, const std::string& extension) const;
    // The attributes files in it are created with.
    SECURITY_ATTRIBUTES* Attributes() noexcept;
    // Removes the folder and the plain files still in it; a link in it is
    // removed as a link or left.
    void Remove() noexcept;
    // Lets go of the folder and forgets it: it stays on disk for a program
    // started from it, which removes it itself (or a later run, once
    // nothing holds it, as an abandoned one).
    void Keep() noexcept;

private:
    std::string parent_;
    std::string path_;
    UniqueFile folder_;
    // The elevated parent, held so that it stays where it was checked.
    UniqueFile parentHandle_;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Removes the private folders below parent that no run holds any more;
// links named like one are removed as links or left, never followed.
void RemoveAbandonedFolders(const std::string& parent) noexcept;

// A file in a private folder: created new, written whole, then held for
// reading only (others may read, nobody may write, rename or delete it)
// and checked to hold exactly what was written, until released or removed.
class TPrivateFile {
public:
    TPrivateFile() = default;
    ~TPrivateFile() { Remove(); }
    TPrivateFile(const TPrivateFile&) = delete;
    TPrivateFile& operator=(const TPrivateFile&) = delete;

    // Writes a new file of that name in the folder and holds it. A name
    // that exists already is refused (ERROR_FILE_EXISTS). 0 or the system's
    // error; on failure nothing of it is left. The file is checked against
    // the SHA-256 of the bytes, taken as they are written, so that it can
    // be checked again after data is gone.
    DWORD Write(TPrivateFolder& folder, const std::string& name, const void* data, std::size_t size);
    // Puts count bytes of what the file is to hold, from offset on, into
    // buffer: 0, or the system's error. Asked again, it gives the same
    // bytes: the file is compared with them.
    using Source = std::function<DWORD(std::uint64_t offset, std::uint8_t* buffer, std::size_t count)>;
    // The same with size bytes taken from source piece by piece, so that a
    // copy of tens of MB is never held in memory. What is read back is
    // compared with the source read again rather than digested twice: as
    // exact, and a fraction of the work for the archives of tens of MB.
    // The source is kept for later checks: it must outlive the file.
    DWORD Write(TPrivateFolder& folder, const std::string& name, std::uint64_t size, Source source);
    // True when the file is still the one written and holds exactly the
    // bytes written; it is then held until Release.
    bool Hold();
    void Release() noexcept { held_.reset(); }
    bool Held() const noexcept { return held_.valid(); }
    HANDLE Handle() const noexcept { return held_.get(); }
    // Deletes the file through a handle to itself, when it is the one
    // written.
    void Remove() noexcept;
    // Lets go of the file and forgets it: it stays on disk for a program
    // started from it.
    void Keep() noexcept;

    bool Empty() const noexcept { return path_.empty(); }
    const std::string& Path() const noexcept { return path_; }
    std::uint64_t Size() const noexcept { return size_; }
    const FileIdentity& Identity() const noexcept { return identity_; }

private:
    DWORD Create(TPrivateFolder& folder, const std::string& name, std::uint64_t size, const Source& source);
    DWORD HoldWritten();

    std::string path_;
    UniqueFile held_;
    FileIdentity identity_;
    std::uint64_t size_ = 0;
    // What the bytes read back are checked against: the source, or the
    // digest of what was written from memory.
    Source source_;
    std::array<std::uint8_t, 32> digest_{};
};

// count bytes of the system's random generator as lower-case hexadecimal
// digits: names nobody can guess or take first. Empty when the generator
// cannot be had.
std::string RandomHex(std::size_t count);
