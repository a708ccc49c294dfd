/*
 * Implements the stream classes: the base class builds Size, ReadBuffer, WriteBuffer and CopyFrom
 * only on the four virtual calls, and three streams implement them over a Windows file handle, a
 * growable byte vector and a locked resource of a module. Read and Write report how much moved,
 * and the Buffer calls turn any shortfall into an exception. The memory and resource streams share
 * Resolve for seek targets and ignore targets that come out negative. ResourceStream can also find
 * its bytes in the module's file by walking the section headers of the mapped image.
 */
#include "base/Streams.h"

#include <algorithm>
#include <cstring>

#include "core/base/Exception.h"
#include "core/base/Format.h"

namespace {

// Turns an offset and origin into an absolute target without checking it: offset -4 from End of a
// 10-byte stream gives 6. The caller decides whether a negative result is taken.
int64_t Resolve(int64_t offset, SeekOrigin origin, int64_t position, int64_t size)
{
    switch (origin) {
    case SeekOrigin::Begin: return offset;
    case SeekOrigin::Current: return position + offset;
    case SeekOrigin::End: return size + offset;
    }
    // Reached only for a value outside the three enumerators, where the position is kept.
    return position;
}

// Windows reads and writes at most a DWORD at a time.
constexpr size_t kMaxChunk = 0x40000000;

} // namespace

// Measures by seeking to the end and then back, so the position is left where it was.
int64_t Stream::Size()
{
    const int64_t here = Seek(0, SeekOrigin::Current);
    const int64_t end = Seek(0, SeekOrigin::End);
    Seek(here, SeekOrigin::Begin);
    return end;
}

void Stream::ReadBuffer(void* buffer, size_t count)
{
    // A zero count succeeds without calling Read at all.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void Stream::WriteBuffer(const void* buffer, size_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

int64_t Stream::CopyFrom(Stream& source, int64_t count)
{
    // A count of 0 means the whole source: the source is rewound first, so its earlier position
    // does not matter.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer is never larger than the copy needs: count 100 gives 101 bytes, and large copies
    // are capped at 0xF000 plus one.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 0xF000)) + 1);
    int64_t left = count;
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        // ReadBuffer throws when the source runs short, and bytes already written by earlier
        // passes stay in this stream.
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= static_cast<int64_t>(n);
    }
    return count;
}

// --- FileStream ------------------------------------------------------------

FileStream::FileStream(const std::string& path, FileMode mode) : path_(path)
{
    // Create opens with no sharing and truncates an existing file.
    if (mode == FileMode::Create) {
        file_.reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_)
            throw EFCreateError(Format("Cannot create file %s", path.c_str()));
    } else {
        // The open modes let other handles read the file while it is open.
        const DWORD access = mode == FileMode::OpenRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        file_.reset(CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_)
            throw EFOpenError(Format("Cannot open file %s", path.c_str()));
    }
}

size_t FileStream::Read(void* buffer, size_t count)
{
    size_t done = 0;
    // The loop is needed because each ReadFile call takes a DWORD count. A zero result means end
    // of file, so less than count comes back and ReadBuffer reports the error.
    while (done < count) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min(count - done, kMaxChunk));
        if (!ReadFile(file_.get(), static_cast<uint8_t*>(buffer) + done, want, &got, nullptr) || got == 0)
            break;
        done += got;
    }
    return done;
}

size_t FileStream::Write(const void* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min(count - done, kMaxChunk));
        // As in Read: DWORD-sized pieces, stopping early on failure or on a write that moved
        // nothing.
        if (!WriteFile(file_.get(), static_cast<const uint8_t*>(buffer) + done, want, &put, nullptr) || put == 0)
            break;
        done += put;
    }
    return done;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result{};
    const DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    // A failed move returns -1 rather than throwing.
    if (!SetFilePointerEx(file_.get(), distance, &result, method))
        return -1;
    return result.QuadPart;
}

void FileStream::SetSize(int64_t size)
{
    // SetEndOfFile cuts or extends the file at the current pointer, so the pointer goes to the new
    // size first. The old position is then restored, clamped to that size: position 80 with new
    // size 50 ends at 50.
    const int64_t here = Position();
    Seek(size, SeekOrigin::Begin);
    if (!SetEndOfFile(file_.get()))
        throw EWriteError("Stream write error");
    Seek(std::min(here, size), SeekOrigin::Begin);
}

// --- MemoryStream ------------------------------------------------------------

size_t MemoryStream::Read(void* buffer, size_t count)
{
    // Seek may leave the position beyond the end, and reads there return nothing.
    if (position_ >= data_.size())
        return 0;
    const size_t n = std::min(count, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
}

size_t MemoryStream::Write(const void* buffer, size_t count)
{
    if (count == 0)
        return 0;
    // Guards against position_ + count overflowing. Nothing is written, so WriteBuffer throws.
    if (count > data_.max_size() - position_)
        return 0;
    // Writing past the end grows the vector, and resize zero-fills any gap before the position.
    if (position_ + count > data_.size())
        data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, buffer, count);
    position_ += count;
    return count;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin)
{
    // A negative target is ignored and the position stays. A target beyond the end is taken.
    const int64_t target = Resolve(offset, origin, static_cast<int64_t>(position_), static_cast<int64_t>(data_.size()));
    if (target >= 0)
        position_ = static_cast<size_t>(target);
    return static_cast<int64_t>(position_);
}

void MemoryStream::SetSize(int64_t size)
{
    // A negative size empties the stream.
    data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    position_ = std::min(position_, data_.size());
}

void MemoryStream::Clear()
{
    data_.clear();
    // Gives the memory back, not just the length.
    data_.shrink_to_fit();
    position_ = 0;
}

void MemoryStream::SaveToStream(Stream& target) { target.WriteBuffer(data_.data(), data_.size()); }

void MemoryStream::SaveToFile(const std::string& path)
{
    // Create replaces an existing file of that name.
    FileStream file(path, FileMode::Create);
    SaveToStream(file);
}

void MemoryStream::LoadFromStream(Stream& source)
{
    // Reads the whole source from its start, whatever its position was, and replaces this stream's
    // contents.
    source.SetPosition(0);
    const int64_t size = source.Size();
    data_.resize(static_cast<size_t>(size));
    position_ = 0;
    source.ReadBuffer(data_.data(), data_.size());
}

// --- ResourceStream ----------------------------------------------------------

ResourceStream::ResourceStream(HMODULE module, const char* name, const char* type)
{
    HRSRC info = FindResourceA(module, name, type);
    HGLOBAL handle = info ? LoadResource(module, info) : nullptr;
    // Either lookup step failing gives EResNotFound. An integer resource id is shown as "#"
    // because it is not a string.
    if (!handle)
        throw EResNotFound(Format("Resource %s not found", IS_INTRESOURCE(name) ? "#" : name));
    // Resources live as long as the module; nothing to free.
    module_ = module;
    // Nothing is freed in the destructor, so these bytes are only readable while the module stays
    // loaded.
    data_ = static_cast<const uint8_t*>(LockResource(handle));
    size_ = SizeofResource(module, info);
}

std::optional<uint64_t> ResourceStream::FileOffset() const
{
    // A module loaded as data has flag bits in its handle and no sections.
    const auto* image = reinterpret_cast<const uint8_t*>(module_);
    // Handle low bits set mark a module loaded as data, whose layout is the file's and not a
    // mapped image.
    if (!image || !data_ || (reinterpret_cast<uintptr_t>(module_) & 3) != 0)
        return std::nullopt;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image, sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE)
        return std::nullopt;
    // e_lfanew gives the offset from the image base to the NT headers.
    const uint8_t* nt = image + dos.e_lfanew;
    DWORD signature;
    IMAGE_FILE_HEADER file;
    std::memcpy(&signature, nt, sizeof signature);
    std::memcpy(&file, nt + sizeof signature, sizeof file);
    if (signature != IMAGE_NT_SIGNATURE)
        return std::nullopt;
    // The section table follows the optional header, whose size the file header records.
    const uint8_t* sections = nt + sizeof signature + sizeof file + file.SizeOfOptionalHeader;
    // In a mapped image, the resource's distance from the base is its relative virtual address.
    const uint64_t rva = static_cast<uint64_t>(data_ - image);
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section;
        std::memcpy(&section, sections + i * sizeof section, sizeof section);
        // Only what the section's raw data covers is in the file; the rest
        // of it is zeros the loader made.
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress <= section.SizeOfRawData &&
            size_ <= section.SizeOfRawData - (rva - section.VirtualAddress))
            return section.PointerToRawData + (rva - section.VirtualAddress);
    }
    return std::nullopt;
}

size_t ResourceStream::Read(void* buffer, size_t count)
{
    if (position_ >= size_)
        return 0;
    const size_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

// Always 0, so WriteBuffer on this stream throws.
size_t ResourceStream::Write(const void*, size_t) { return 0; }

int64_t ResourceStream::Seek(int64_t offset, SeekOrigin origin)
{
    const int64_t target = Resolve(offset, origin, static_cast<int64_t>(position_), static_cast<int64_t>(size_));
    if (target >= 0)
        position_ = static_cast<size_t>(target);
    return static_cast<int64_t>(position_);
}

// Always throws: the resource's size cannot change.
void ResourceStream::SetSize(int64_t) { throw EWriteError("Stream write error"); }

void ResourceStream::SaveToStream(Stream& target) { target.WriteBuffer(data_, size_); }

void ResourceStream::SaveToFile(const std::string& path)
{
    FileStream file(path, FileMode::Create);
    SaveToStream(file);
}
