// Fuzz target of the extraction engine: the input is an archive handed over
// in memory, extracted into an in-memory file system that aborts on any
// path outside its base folder, once into folders (names, folders, line
// ends) and once into a memory block of the first entry's size, where the
// sanitizer watches the block's end. CRC and password checks are off, so
// mutated data reaches the decoders.
//
// What an input costs, and what it does not: the read-ahead thread starts
// only for an entry stored larger than 256 KB, whose data must lie inside
// the archive, so no input of the fuzz set's 64 KB reaches it (its own
// tests cover it); the in-memory file system neither flushes nor writes.
// Most of the time goes to the sanitizer's allocator: each of the three
// calls allocates its working buffers (about 200 KB with the archive's
// read buffer and an entry's inflate window), and with the default
// quarantine of 256 MB every allocation is memory the process has not
// touched yet, each page a fault. A quarantine of 16 MB still holds the
// frees of many inputs, so a use after free within one input is still seen.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "worker/engine/call_frame.h"
#include "worker/engine/extraction.h"
#include "worker/engine/temporary_name.h"
#include "worker/engine/platform.h"
#include "core/zip/ZipRecords.h"

namespace {

const std::string kBase = "C:\\fuzz\\";

[[noreturn]] void Escape(const std::string& path)
{
    // A finding: the engine reached outside its folder.
    std::fprintf(stderr, "path outside the base folder: %s\n", path.c_str());
    std::abort();
}

bool Inside(const std::string& path)
{
    if (path.compare(0, kBase.size(), kBase) != 0)
        return false;
    // Below the base, no part may climb (Windows drops trailing dots and
    // blanks, so ". ." climbs as ".." does) or name a drive or stream.
    const std::string rest = path.substr(kBase.size());
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t end = rest.find_first_of("\\/", i);
        if (end == std::string::npos)
            end = rest.size();
        const std::string part = rest.substr(i, end - i);
        if (part.find_first_not_of(". ") == std::string::npos || part.find(':') != std::string::npos)
            return false;
        i = end + 1;
    }
    return true;
}

class HeldAlways final : public HeldFolder {
public:
    bool StillPlain() override { return true; }
};

class NullOutput final : public OutputFile {
public:
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
    TimeResult SetModifiedTime(std::uint16_t, std::uint16_t) override { return {}; }
    bool Flush(std::uint32_t&) override { return true; }
    void Close() override {}
};

class MemoryFileSystem final : public FileSystem {
public:
    PathState Query(const std::string& path) override
    {
        PathState s;
        auto it = items_.find(path);
        if (it != items_.end())
            s.kind = it->second;
        return s;
    }
    bool CreateFolder(const std::string& path) override
    {
        if (!Inside(path))
            Escape(path);
        items_[path] = PathState::Folder;
        return true;
    }
    std::unique_ptr<HeldFolder> HoldFolder(const std::string& path, HoldRefusal&) override
    {
        if (!Inside(path))
            Escape(path);
        return std::make_unique<HeldAlways>();
    }
    std::unique_ptr<ArchiveSource> OpenArchive(const std::string&, std::uint32_t& error) override
    {
        error = 2;
        return nullptr;
    }
    std::unique_ptr<OutputFile> CreateTemporary(const std::string& target, std::string& temporary,
                                                std::uint32_t&) override
    {
        temporary = TemporaryNameBeside(target, 0);
        if (!Inside(temporary))
            Escape(temporary);
        items_[temporary] = PathState::File;
        return std::make_unique<NullOutput>();
    }
    bool ReplaceWith(const std::string& temporary, const std::string& target, std::uint32_t&) override
    {
        if (!Inside(target))
            Escape(target);
        items_.erase(temporary);
        items_[target] = PathState::File;
        return true;
    }
    void RemoveTemporary(const std::string& temporary) override { items_.erase(temporary); }
    bool SetAttributes(const std::string& path, std::uint32_t, std::uint32_t&) override
    {
        if (!Inside(path))
            Escape(path);
        return true;
    }
    std::string FullPath(const std::string&) override { return kBase; }
    std::string ErrorText(std::uint32_t) override { return "error"; }

private:
    std::map<std::string, PathState::Kind> items_;
};

class SameCodePages final : public CodePages {
public:
    std::string OemToAnsi(const std::string& t) override { return t; }
    std::string AnsiToOem(const std::string& t) override
    {
        std::string o = t;
        for (char& c : o)
            c = static_cast<char>(c ^ 0x40); // differs, so the second try runs
        return o;
    }
};

class FuzzPlatform final : public WorkerPlatform {
public:
    FileSystem& Files() override { return files_; }
    CodePages& Codes() override { return codes_; }
    std::unique_ptr<DiagnosticLog> OpenLog() override { return nullptr; }
    std::string LibraryPath() override { return "fuzz"; }

private:
    MemoryFileSystem files_;
    SameCodePages codes_;
};

void SkipChecks(ExtractionOptions& options)
{
    options.skipChecks = true;
}

// Answers the questions in turns, so renames, overwrites, passwords and
// CRC answers are all taken at some point.
std::int32_t ZP_STDCALL Answer(void* caller, ZpCallbackRecord* r)
{
    auto* turn = static_cast<unsigned*>(caller);
    ++*turn;
    // A component may read the text of any callback: it must be alive.
    *turn += static_cast<unsigned>(std::strlen(r->ItemText != nullptr ? r->ItemText : "") & 1) << 8;
    switch (r->ActionCode) {
    case ZP_ACTION_ENTRY_NAME:
        if (*turn % 7 == 0) {
            std::strcpy(r->Reply, "../renamed/../x");
            r->ActionCode = ZP_ANSWER_YES;
        }
        break;
    case ZP_ACTION_OVERWRITE:
        r->ActionCode = (*turn & 1) ? ZP_ANSWER_YES : ZP_ANSWER_NO;
        break;
    case ZP_ACTION_PASSWORD:
        std::strcpy(r->Reply, "pw");
        r->ActionCode = (*turn % 3 == 0) ? ZP_ANSWER_NO_TO_ALL : ZP_ANSWER_YES;
        break;
    case ZP_ACTION_CRC_ERROR:
        r->ActionCode = (*turn & 1) ? ZP_ANSWER_YES : ZP_ANSWER_NO_TO_ALL;
        break;
    default:
        break;
    }
    return 0;
}

ZpUnzipCommand Command(const std::uint8_t* data, std::size_t size, unsigned* turn, char* folder)
{
    ZpUnzipCommand c{};
    c.Caller = turn;
    c.CallbackProc = &Answer;
    c.PasswordText = "pw";
    c.PasswordTries = 2;
    c.KeepDirNames = 1;
    c.TextConversion = 2;
    c.ArchivePath = "fuzz.zip";
    c.FromMemory = 1;
    c.InBlock = data;
    c.InBlockSize = static_cast<std::uint32_t>(size);
    c.ExtractFolder = folder;
    c.RecordCheck = ZP_RECORD_CHECK;
    return c;
}

// The first central header's uncompressed size, read the simple way.
bool FirstEntrySize(const std::uint8_t* data, std::size_t size, std::uint32_t& out)
{
    // The signature's first two bytes are looked for first: decoding a
    // header at every offset cost a twentieth of each input's time.
    for (std::size_t i = 0; i + zipfmt::kCentralHeaderSize <= size; ++i) {
        if (data[i] != 'P' || data[i + 1] != 'K')
            continue;
        zipfmt::CentralHeader h;
        if (zipfmt::DecodeCentralHeader(data + i, h)) {
            out = h.size;
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    FuzzPlatform platform;
    unsigned turn = 0;
    char folder[261] = "C:\\fuzz";

    ZpUnzipCommand toFolders = Command(data, size, &turn, folder);
    RunUnzipCall(&toFolders, platform, &SkipChecks);

    ZpUnzipCommand tested = Command(data, size, &turn, folder);
    tested.TestOnly = 1;
    tested.KeepDirNames = 0;
    tested.FreshenOnly = 1;
    RunUnzipCall(&tested, platform, &SkipChecks);

    std::uint32_t blockSize = 0;
    if (FirstEntrySize(data, size, blockSize) && blockSize <= (4u << 20)) {
        // Exactly the size asked for, so the sanitizer sees one byte past it.
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize ? blockSize : 1]);
        ZpUnzipCommand toMemory = Command(data, size, &turn, folder);
        toMemory.ToMemory = 1;
        toMemory.OutBlock = block.get();
        toMemory.OutBlockSize = blockSize;
        RunUnzipCall(&toMemory, platform, &SkipChecks);
    }
    return 0;
}
