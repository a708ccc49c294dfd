// What the extraction engine needs from the system, as small interfaces:
// archive bytes, the file system, code pages and the diagnostic log. The
// engine itself never includes <windows.h>; the library supplies Win32
// implementations, native builds (tests, fuzzing) POSIX or in-memory ones.
//
// Paths are the engine's own: 8-bit ANSI text with "\" between folders, as
// Windows takes them. A POSIX implementation maps "\" to "/" itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/zip/ByteSource.h"

// Random-access bytes of an archive: a file, or the caller's memory block.
class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly size bytes at offset; false when the system fails or the
    // range is not inside the source.
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) = 0;
};

// An archive source as the shared zip record reader takes it.
class ArchiveByteSource final : public ByteSource {
public:
    explicit ArchiveByteSource(ArchiveSource& source) : source_(source) {}
    std::uint64_t Size() override { return source_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override
    {
        return source_.ReadAt(offset, buffer, len) ? len : 0;
    }

private:
    ArchiveSource& source_;
};

// An archive already in memory; the block stays the caller's.
class MemorySource final : public ArchiveSource {
public:
    MemorySource(const void* data, std::uint64_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override
    {
        if (offset > size_ || size > size_ - offset)
            return false;
        if (size != 0)
            std::memcpy(buffer, data_ + offset, size);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
};

struct PathState {
    enum Kind { Missing, File, Folder };
    Kind kind = Missing;
    // The name is a link or junction (a reparse point): kind says what the
    // link itself lists as, never what it leads to. Nothing is written
    // through one.
    bool link = false;
    // Last-write time as local calendar seconds since 1 January 1980, whole
    // seconds (fractions dropped); valid for an existing file.
    std::int64_t modified = 0;
};

// Where setting a file's time failed, for the message that names the step.
enum class TimeStep { None, DosDateTime, LocalFileTime, CreateFile, SetFileTime };

struct TimeResult {
    TimeStep failed = TimeStep::None;
    std::uint32_t error = 0; // the system's error number
};

class OutputFile {
public:
    virtual ~OutputFile() = default;
    // Writes all bytes or fails.
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    // Last-write time from an MS-DOS stamp taken as local time.
    virtual TimeResult SetModifiedTime(std::uint16_t dosDate, std::uint16_t dosTime) = 0;
    // Everything written is on the disk, not only in the system's cache.
    virtual bool Flush(std::uint32_t& error) = 0;
    virtual void Close() = 0;
};

// A folder opened as itself (never what a link there leads to) and kept
// open while an entry is written into it or below it: as long as it is
// held it can be neither renamed nor removed, so no link can take its
// place (on Windows; a POSIX hold can only tell that it happened).
class HeldFolder {
public:
    virtual ~HeldFolder() = default;
    // Still the folder that was opened, and still no link: a folder can be
    // made a junction in place while it is empty.
    virtual bool StillPlain() = 0;
};

enum class HoldRefusal { None, Link, Failed };

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual PathState Query(const std::string& path) = 0;
    virtual bool CreateFolder(const std::string& path) = 0;
    // Opens an existing folder as itself and holds it; none when it is a
    // link or junction (refusal Link) or cannot be opened (Failed).
    virtual std::unique_ptr<HeldFolder> HoldFolder(const std::string& path, HoldRefusal& refusal) = 0;
    virtual std::unique_ptr<ArchiveSource> OpenArchive(const std::string& path, std::uint32_t& error) = 0;
    // Every file the engine writes is written through these three. An
    // entry is written under a temporary name until it is whole, so that a
    // failed write never costs the file it replaces. This creates a new
    // file beside target (TemporaryNameBeside, temporary_name.h), under a
    // name no file or link had, and says which.
    virtual std::unique_ptr<OutputFile> CreateTemporary(const std::string& target, std::string& temporary,
                                                        std::uint32_t& error) = 0;
    // Puts a finished, closed temporary file in target's place in one step,
    // replacing a file there (a read-only one too: the decision to replace
    // it was made before), written through to the disk. A link in target's
    // place is refused, not replaced or followed.
    virtual bool ReplaceWith(const std::string& temporary, const std::string& target, std::uint32_t& error) = 0;
    // Deletes a temporary file that is not to be used.
    virtual void RemoveTemporary(const std::string& temporary) = 0;
    // MS-DOS attribute bits (read-only 1, hidden 2, system 4, archive 0x20).
    virtual bool SetAttributes(const std::string& path, std::uint32_t attributes, std::uint32_t& error) = 0;
    // An absolute form of a path, relative ones taken from the current folder.
    virtual std::string FullPath(const std::string& path) = 0;
    // The system's text for an error number.
    virtual std::string ErrorText(std::uint32_t error) = 0;
};

// ASCII reads the same in every code page: text without a byte above 127
// needs no conversion.
inline bool HasHighBytes(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) > 127)
            return true;
    return false;
}

// Conversions between the OEM code page (of names and passwords made by
// MS-DOS programs) and the ANSI code page the component works in.
class CodePages {
public:
    virtual ~CodePages() = default;
    virtual std::string OemToAnsi(const std::string& text) = 0;
    virtual std::string AnsiToOem(const std::string& text) = 0;
    // A name stored as UTF-8 in the ANSI code page, or none when it is no
    // UTF-8 or the code page cannot hold it exactly. Without a system to
    // ask (the portable build) the bytes are taken as they are.
    virtual std::optional<std::string> Utf8ToAnsi(const std::string& text) { return text; }
};

// The optional diagnostic log: every message of a call, one line each.
class DiagnosticLog {
public:
    virtual ~DiagnosticLog() = default;
    // 1 raises the call to the verbose level, 2 and 3 to the trace level.
    virtual int Level() const = 0;
    virtual void Line(std::uint32_t code, const std::string& text) = 0;
};

// Everything a call needs from its surroundings.
class WorkerPlatform {
public:
    virtual ~WorkerPlatform() = default;
    virtual FileSystem& Files() = 0;
    virtual CodePages& Codes() = 0;
    // The log for a new call, or none when it is not configured.
    virtual std::unique_ptr<DiagnosticLog> OpenLog() = 0;
    // The library's own full path, for the version line.
    virtual std::string LibraryPath() = 0;
};
