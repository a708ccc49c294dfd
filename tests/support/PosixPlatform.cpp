/*
 * Implements the engine's file system on POSIX for native tests and fuzzing. Each path is first
 * turned from "\" to "/" by Native and then handed to the matching POSIX call, and most failures
 * return errno through the error out-parameter. Archives are read through FileSource with pread at
 * any offset. New files are written through FileOutput to a temporary beside the target, then
 * moved over the target by ReplaceWith or deleted by RemoveTemporary. A folder held by descriptor
 * in PosixHeldFolder lets StillPlain check later that its name still leads to it, and links are
 * refused where Windows refuses them.
 */
#include "tests/support/PosixPlatform.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <atomic>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zip/ZipRecords.h"
#include "worker/engine/temporary_name.h"

namespace {

// Only backslashes change; nothing else is rewritten, so "a\b\c.txt" becomes "a/b/c.txt".
std::string Native(const std::string& path)
{
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

class FileSource final : public ArchiveSource {
public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { close(fd_); }
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override
    {
        // The size recorded at open bounds every read, and the check is written so that offset
        // plus size cannot overflow: with size_ 100, offset 90 and size 20, the test 20 > 10 fails
        // the read.
        if (offset > size_ || size > size_ - offset)
            return false;
        auto* p = static_cast<char*>(buffer);
        // pread may return fewer bytes than asked, so the buffer and offset advance until all are
        // read. EINTR retries. A return of 0 (the file ended early) fails instead of looping
        // forever.
        while (size > 0) {
            const ssize_t n = pread(fd_, p, size, static_cast<off_t>(offset));
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};

class FileOutput final : public OutputFile {
public:
    explicit FileOutput(int fd) : fd_(fd) {}
    ~FileOutput() override { Close(); }
    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        // write may accept only part of the data, so it loops as ReadAt does. EINTR retries, and 0
        // or any other error fails.
        while (size > 0) {
            const ssize_t n = write(fd_, data, size);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    TimeResult SetModifiedTime(std::uint16_t dosDate, std::uint16_t dosTime) override
    {
        // The DOS date holds years since 1980 in bits 9-15, the month in bits 5-8 and the day in
        // bits 0-4. For example, 0x5021 gives tm_year 80+40=120, tm_mon 1-1=0 and tm_mday 1. The
        // time holds hours in bits 11-15, minutes in bits 5-10 and seconds halved in bits 0-4.
        std::tm t{};
        t.tm_year = 80 + (dosDate >> 9);
        t.tm_mon = ((dosDate >> 5) & 15) - 1;
        t.tm_mday = dosDate & 31;
        t.tm_hour = dosTime >> 11;
        t.tm_min = (dosTime >> 5) & 63;
        t.tm_sec = (dosTime & 31) * 2;
        // -1 lets mktime decide whether daylight saving applies, because the fields are read as
        // local time.
        t.tm_isdst = -1;
        const std::time_t when = std::mktime(&t);
        if (when == static_cast<std::time_t>(-1))
            return {TimeStep::DosDateTime, 0};
        // Access and modification times are both set to the archived time.
        timespec times[2] = {{when, 0}, {when, 0}};
        if (futimens(fd_, times) != 0)
            return {TimeStep::SetFileTime, static_cast<std::uint32_t>(errno)};
        return {};
    }
    bool Flush(std::uint32_t& error) override
    {
        if (fsync(fd_) == 0)
            return true;
        error = static_cast<std::uint32_t>(errno);
        return false;
    }
    void Close() override
    {
        // fd_ is set to -1 so that the destructor after an explicit Close does not close the
        // descriptor a second time.
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A folder held by a descriptor opened without following a link. POSIX
// cannot keep its name from being moved, so StillPlain looks whether the
// name still leads to it, and to no link.
class PosixHeldFolder final : public HeldFolder {
public:
    PosixHeldFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixHeldFolder() override { close(fd_); }
    bool StillPlain() override
    {
        // lstat does not follow a link, so a link put in place of the name fails S_ISDIR. Equal
        // device and inode show that the name still leads to the held folder.
        struct stat held {}, named {};
        return fstat(fd_, &held) == 0 && lstat(path_.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
               named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    }

private:
    int fd_;
    std::string path_;
};

bool IsLink(const std::string& nativePath)
{
    struct stat st {};
    return lstat(nativePath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

PathState PosixFileSystem::Query(const std::string& path)
{
    PathState state;
    struct stat st {};
    const std::string p = Native(path);
    // A name that lstat cannot reach returns the PathState as default-constructed.
    if (lstat(p.c_str(), &st) != 0)
        return state;
    // A link lists as what it leads to, as Windows lists a link to a
    // folder as a folder; one leading nowhere as a file.
    state.link = S_ISLNK(st.st_mode);
    // stat follows the link. When it fails, the link leads nowhere and is listed as a file.
    if (state.link && stat(p.c_str(), &st) != 0) {
        state.kind = PathState::File;
        return state;
    }
    state.kind = S_ISDIR(st.st_mode) ? PathState::Folder : PathState::File;
    std::tm local{};
    const std::time_t when = st.st_mtime;
    localtime_r(&when, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    state.modified = zipfmt::CalendarSeconds(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                             static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                                             static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
    return state;
}

bool PosixFileSystem::CreateFolder(const std::string& path)
{
    return mkdir(Native(path).c_str(), 0777) == 0;
}

std::unique_ptr<HeldFolder> PosixFileSystem::HoldFolder(const std::string& path, HoldRefusal& refusal)
{
    const std::string p = Native(path);
    // O_NOFOLLOW fails on a link as the last component, and O_DIRECTORY fails on anything but a
    // folder. IsLink then tells the link case apart from other failures.
    const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        refusal = IsLink(p) ? HoldRefusal::Link : HoldRefusal::Failed;
        return nullptr;
    }
    return std::make_unique<PosixHeldFolder>(fd, p);
}

std::unique_ptr<ArchiveSource> PosixFileSystem::OpenArchive(const std::string& path, std::uint32_t& error)
{
    const int fd = open(Native(path).c_str(), O_RDONLY);
    if (fd < 0) {
        error = static_cast<std::uint32_t>(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = static_cast<std::uint32_t>(errno);
        close(fd);
        return nullptr;
    }
    // The size is taken once, here, and FileSource bounds all later reads by it.
    return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<OutputFile> PosixFileSystem::CreateTemporary(const std::string& target, std::string& temporary,
                                                             std::uint32_t& error)
{
    // The counter is atomic and shared by all calls, so two names made in the same nanosecond by
    // one process still differ.
    static std::atomic<std::uint64_t> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const std::uint32_t random =
            MixRandom(static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec),
                      static_cast<std::uint64_t>(getpid()), counter.fetch_add(1));
        const std::string name = TemporaryNameBeside(target, random);
        // O_EXCL fails with EEXIST on an existing name, so an existing file is never reused. Only
        // EEXIST retries, up to 16 times, and after the last attempt error holds that EEXIST.
        const int fd = open(Native(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            temporary = name;
            return std::make_unique<FileOutput>(fd);
        }
        error = static_cast<std::uint32_t>(errno);
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

bool PosixFileSystem::ReplaceWith(const std::string& temporary, const std::string& target, std::uint32_t& error)
{
    // rename() replaces a read-only file as well: the folder decides. It
    // would replace a link too; refused as Windows refuses it.
    if (IsLink(Native(target))) {
        // A link target is reported as ELOOP.
        error = ELOOP;
        return false;
    }
    if (rename(Native(temporary).c_str(), Native(target).c_str()) != 0) {
        error = static_cast<std::uint32_t>(errno);
        return false;
    }
    return true;
}

void PosixFileSystem::RemoveTemporary(const std::string& temporary)
{
    unlink(Native(temporary).c_str());
}

bool PosixFileSystem::SetAttributes(const std::string& path, std::uint32_t attributes, std::uint32_t& error)
{
    // Only the read-only bit has a POSIX counterpart.
    const std::string p = Native(path);
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) {
        error = static_cast<std::uint32_t>(errno);
        return false;
    }
    // Keeps the lower 12 mode bits. Read-only (bit 1) clears every write bit, while its absence
    // adds only the owner's, so 0644 becomes 0444 and 0444 becomes 0644.
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & 1) ? (mode & ~0222u) : (mode | 0200u);
    if (chmod(p.c_str(), mode) != 0) {
        error = static_cast<std::uint32_t>(errno);
        return false;
    }
    return true;
}

std::string PosixFileSystem::FullPath(const std::string& path)
{
    std::string p = Native(path);
    // An absolute path comes back unchanged, and when getcwd fails the relative path is returned
    // as it is.
    if (!p.empty() && p[0] == '/')
        return p;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return p;
    // Only one leading "./" is dropped, and "../" stays: with cwd "/tmp", "./a\b" becomes
    // "/tmp/a/b".
    if (p.rfind("./", 0) == 0)
        p = p.substr(2);
    std::string full = cwd;
    if (full.back() != '/')
        full += '/';
    return full + p;
}

std::string PosixFileSystem::ErrorText(std::uint32_t error)
{
    // The error is the errno value that the other methods stored.
    return std::strerror(static_cast<int>(error));
}
