// The toolkit's streams: a file, a growable block of memory, and a
// read-only view of a resource of the program's own module. Read and Write
// move what they can; ReadBuffer and WriteBuffer move everything or throw.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Handles.h"

enum class SeekOrigin { Begin, Current, End };

class Stream {
public:
    virtual ~Stream() = default;

    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    // Changes the size; the position is kept unless it lies beyond the end.
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }
    int64_t Size();

    // "Stream read error" / "Stream write error" unless all bytes move.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);
    // Copies count bytes from source's position (the whole source from its
    // start when count is 0); returns the number copied.
    int64_t CopyFrom(Stream& source, int64_t count);
};

enum class FileMode { Create, OpenRead, OpenReadWrite };

// A file opened with an ANSI path. Create makes a new file or empties an
// existing one ("Cannot create file %s"); the Open modes need the file
// ("Cannot open file %s").
class FileStream : public Stream {
public:
    FileStream(const std::string& path, FileMode mode);

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;

    HANDLE Handle() const { return file_.get(); }
    const std::string& FileName() const { return path_; }

private:
    std::string path_;
    UniqueFile file_;
};

class MemoryStream : public Stream {
public:
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;

    void Clear();
    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    const std::vector<uint8_t>& Bytes() const { return data_; }

    void SaveToStream(Stream& target);
    void SaveToFile(const std::string& path);
    void LoadFromStream(Stream& source);

private:
    std::vector<uint8_t> data_;
    size_t position_ = 0;
};

// A read-only stream over a resource of a module, found by name and type.
// Windows compares resource names and types without regard to letter case,
// so "zip"/"cacfile" finds the resource stored as "ZIP"/"CACFILE". A missing
// resource throws EResNotFound "Resource %s not found" with the name.
class ResourceStream : public Stream {
public:
    ResourceStream(HMODULE module, const char* name, const char* type);

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;

    const uint8_t* Memory() const { return data_; }
    size_t Length() const { return size_; }
    // Where the resource's bytes lie in the module's file, for reading them
    // from there without bringing the image's pages into memory; nothing
    // when the file does not hold them as they are.
    std::optional<uint64_t> FileOffset() const;

    void SaveToStream(Stream& target);
    // Copies the whole resource into a new file (or replaces one).
    void SaveToFile(const std::string& path);

private:
    HMODULE module_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
};
