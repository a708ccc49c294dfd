// The extraction flow of the working object: it checks and prepares
// everything around the work (archive, base folder, selection, memory
// block), fills one command record and calls the worker library once; the
// worker reads, matches, decrypts and writes, and calls back (Zpcallback.cpp).
//
// Four modes share one flow: into the base folder, one entry into the
// memory stream, an archive held in memory into the memory stream, and one
// entry into a named file.
#include "archive/binding/Zpwrkr.h"

#include <winnetwk.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/reporting/Ziputils.h"
#include "archive/messages/MessageIds.h"
#include "archive/messages/Zpmsgstr.h"
#include "base/SystemLibrary.h"
#include "core/zip/EntryNames.h"

namespace {

// The record's folder buffer: 260 characters and the terminating zero.
constexpr std::size_t kFolderBuffer = 261;
static_assert(ZP_MAX_BASE_FOLDER < kFolderBuffer, "a base folder the worker takes fits in the record");
// No "Archive:" line from the worker: the component names the archive itself.
constexpr std::int32_t kQuietHeader = 1;
// A first pattern line that selects everything.
constexpr const char* kAllEntries = "*.*";

std::string FullPathName(const std::string& path)
{
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0)
            return path;
        if (n < buffer.size())
            return std::string(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

// "X:\dir\" on a drive that maps a network share becomes
// "\\server\share\dir\": the mapping belongs to the user's logon and may
// not be there for whoever uses the folder next.
std::string NetworkName(const std::string& path)
{
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\')
        return path;
    const char root[] = {path[0], ':', '\\', '\0'};
    if (GetDriveTypeA(root) != DRIVE_REMOTE)
        return path;
    const char drive[] = {path[0], ':', '\0'};
    char remote[MAX_PATH + 1] = {};
    DWORD length = sizeof remote;
    // MPR is not one of the libraries Windows protects: from the system
    // folder only.
    const SystemLibrary mpr(L"mpr.dll");
    const auto getConnection = mpr.Function<decltype(&WNetGetConnectionA)>("WNetGetConnectionA");
    if (!getConnection || getConnection(drive, remote, &length) != NO_ERROR)
        return path;
    return DelimitPath(remote, false) + path.substr(2);
}

// The base folder as the worker gets it: with a trailing backslash,
// absolute, a mapped drive replaced by its share. Raises EZipPilot when it
// cannot serve.
std::string PrepareBaseFolder(const std::string& dir, bool create)
{
    const std::string folder = NetworkName(FullPathName(DelimitPath(dir, true)));
    // The worker takes no longer folder (its entries' paths would not fit),
    // and cut to the record's buffer it would name another folder: refused
    // here, before anything is made.
    if (folder.size() > ZP_MAX_BASE_FOLDER)
        throw EZipPilot(kMsgCannotWrite, folder, static_cast<std::int32_t>(ERROR_FILENAME_EXCED_RANGE));
    if (create)
        ForceDirectory(folder);
    if (!DirExists(folder))
        throw EZipPilot(kMsgFolderMustExist, folder);
    // Better refused now than failing entry by entry inside the worker.
    // Some systems name a file they could not create and still report
    // success, so the file itself is the proof.
    char probe[MAX_PATH + 2] = {};
    const bool named = GetTempFileNameA(folder.c_str(), "tmp", 0, probe) != 0;
    DWORD error = GetLastError();
    if (!named || GetFileAttributesA(probe) == INVALID_FILE_ATTRIBUTES) {
        if (named && error == ERROR_SUCCESS)
            error = ERROR_ACCESS_DENIED;
        throw EZipPilot(kMsgCannotWrite, folder, static_cast<std::int32_t>(error));
    }
    DeleteFileA(probe);
    return folder;
}

} // namespace

std::int32_t TZPWorker::Extract()
{
    ExtractFlow(ExtractMode::Folder, nullptr);
    return GetErrCode();
}

TZipStream* TZPWorker::ExtractFileToStream(const std::string& FileName)
{
    successCnt_ = 0;
    if (!FileName.empty())
        settings_.FSpecArgs.assign(1, FileName);
    if (settings_.FSpecArgs.empty()) {
        ShowZipMessage(kMsgNoFilesToZip, std::string());
        return nullptr;
    }
    zipStream_.Clear();
    ExtractFlow(ExtractMode::Memory, nullptr);
    return successCnt_ == 1 ? &zipStream_ : nullptr;
}

TZipStream* TZPWorker::ExtractStreamToStream(TZipStream& Source, std::uint32_t Size)
{
    successCnt_ = 0;
    if (&Source == &zipStream_) {
        // The selection is spent by every extraction, refused ones too.
        settings_.FSpecArgs.clear();
        ShowZipMessage(kMsgStreamIsOutput, std::string());
        return nullptr;
    }
    zipStream_.Clear();
    zipStream_.SetSize(Size);
    ExtractFlow(ExtractMode::Stream, &Source);
    return successCnt_ == 1 ? &zipStream_ : nullptr;
}

bool TZPWorker::ExtractFileToFile(const std::string& EntryName, const std::string& FileName)
{
    // A handler of a running extraction that starts another one: the
    // running one keeps its file.
    if (unzBusy_)
        return false;
    successCnt_ = 0;
    settings_.FSpecArgs.assign(1, EntryName);
    outputFile_ = FullPathName(FileName);
    struct Forget {
        std::string& file;
        ~Forget() { file.clear(); }
    } forget{outputFile_};
    ExtractFlow(ExtractMode::File, nullptr);
    return successCnt_ == 1;
}

struct TZPWorker::ExtractCommand {
    ZpUnzipCommand record{};
    // Memory and file modes: the named entry is in the directory.
    bool entryFound = false;
    std::string password;
    std::string archivePath;
    std::vector<std::string> specTexts;
    std::vector<ZpSpecEntry> specs;
    char folder[kFolderBuffer] = {};
    // Where an empty entry "goes": the worker needs a block address even
    // when there is nothing to write, and an empty stream has none.
    std::uint8_t emptyBlock[1] = {};
};

void TZPWorker::ExtractFlow(ExtractMode mode, TZipStream* source)
{
    const std::uint32_t savedPasswordReqCount = settings_.PasswordReqCount();
    SetErrCode(0);
    successCnt_ = 0;
    SetErrMessage(std::string());
    // A handler of a running extraction that starts another one.
    if (unzBusy_)
        return;
    unzBusy_ = true;
    SetCancel(false);
    // However the flow ends, exceptions included, it is over and the
    // selection is spent.
    struct Finish {
        TZPWorker& w;
        ~Finish()
        {
            w.unzBusy_ = false;
            w.settings_.FSpecArgs.clear();
        }
    } finish{*this};

    try {
        std::string baseFolder;
        if (mode != ExtractMode::Stream && !PrepareExtraction(mode, baseFolder))
            return;
        if (!unzBusy_ || BeginDllOperation() < 1)
            return;
        RunWorker(mode, source, baseFolder, savedPasswordReqCount);
    } catch (const EZipPilot& e) {
        EZipPilot reported(e);
        // What a handler raised inside the worker's call explains the
        // worker's failure.
        if (!GetEventErr().empty())
            reported.SetMessage(reported.Message() + GetEventErr());
        ShowExceptionError(reported);
        successCnt_ = 0;
        unzBusy_ = false;
    }
}

bool TZPWorker::PrepareExtraction(ExtractMode mode, std::string& baseFolder)
{
    if (fileName_.empty())
        throw EZipPilot(kMsgNoZipFile, true);
    if (dir_.empty()) {
        List();
        if (dir_.empty()) {
            unzBusy_ = false;
            // A listing that failed has told why already.
            if (GetErrCode() == 0)
                throw EZipPilot(kMsgCannotOpen, true);
            return false;
        }
    }
    SetCancel(false);
    if (mode == ExtractMode::Folder && !settings_.ExtrBaseDir.empty() && (settings_.ExtrOptions & ExtrBit(ExtrTest)) == 0)
        baseFolder = PrepareBaseFolder(settings_.ExtrBaseDir, (settings_.ExtrOptions & ExtrBit(ExtrForceDirs)) != 0);
    if (mode == ExtractMode::File)
        baseFolder = PrepareBaseFolder(outputFile_.substr(0, outputFile_.find_last_of("\\/") + 1), false);
    return true;
}

std::unique_ptr<TZPWorker::ExtractCommand> TZPWorker::BuildCommand(ExtractMode mode, TZipStream* source,
                                                                   const std::string& baseFolder)
{
    auto command = std::make_unique<ExtractCommand>();
    ZpUnzipCommand& r = command->record;
    const auto option = [this](ExtrOptsEnum o) { return (settings_.ExtrOptions & ExtrBit(o)) != 0 ? 1 : 0; };
    r.OwnerWindow = GetUnattended() ? nullptr : settings_.Handle;
    r.Caller = this;
    r.CallerVersion = ZP_WORKER_VERSION;
    r.CallbackProc = &TZPWorker::Callback;
    r.TraceOn = GetTrace() ? 1 : 0;
    r.NameCodePage = static_cast<std::int32_t>(settings_.CodePage);
    command->password = ClampPassword(settings_.Password);
    r.PasswordText = command->password.c_str();
    r.TestOnly = option(ExtrTest);
    r.TextConversion = 0;
    r.Quiet = kQuietHeader;
    r.VerboseOn = GetVerbose() || GetTrace() ? 1 : 0;
    r.UpdateOnly = option(ExtrUpdate);
    // Updating already includes freshening; the worker takes one.
    r.FreshenOnly = option(ExtrUpdate) ? 0 : option(ExtrFreshen);
    r.KeepDirNames = option(ExtrDirNames);
    r.OverwriteAll = option(ExtrOverWrite);
    if (mode == ExtractMode::File) {
        // The file named, whatever the options say for folders.
        r.TestOnly = r.UpdateOnly = r.FreshenOnly = r.KeepDirNames = 0;
        r.OverwriteAll = 1;
    }
    // Folder and memory modes read the named archive; stream mode names none.
    if (mode != ExtractMode::Stream)
        command->archivePath = fileName_;
    r.ArchivePath = command->archivePath.c_str();
    // Already within what the worker counts (ZipSettings.h).
    r.PasswordTries = static_cast<std::int32_t>(settings_.PasswordReqCount());
    if (!baseFolder.empty()) {
        std::memcpy(command->folder, baseFolder.c_str(), baseFolder.size() + 1);
        r.ExtractFolder = command->folder;
    }
    if (!settings_.FSpecArgs.empty() && settings_.FSpecArgs.front() != kAllEntries) {
        command->specTexts = settings_.FSpecArgs;
        command->specs.resize(command->specTexts.size());
        for (std::size_t i = 0; i < command->specs.size(); ++i)
            command->specs[i].Text = command->specTexts[i].c_str();
        r.SpecList = command->specs.data();
        r.SpecCount = static_cast<std::int32_t>(command->specs.size());
    }
    if (mode == ExtractMode::File) {
        // As into memory: the stored name exactly, letter case aside, and
        // a file, not a folder entry.
        const std::string& wanted = settings_.FSpecArgs.front();
        const auto found = std::find_if(dir_.begin(), dir_.end(), [&](const auto& entry) {
            return SameNameIgnoringCase(entry->EntryName, wanted);
        });
        const auto isFolder = [](const std::string& name) {
            return !name.empty() && (name.back() == '\\' || name.back() == '/');
        };
        if (found != dir_.end() && !isFolder((*found)->EntryName)) {
            command->entryFound = true;
            r.SpecCount = 1;
        }
    } else if (mode == ExtractMode::Memory) {
        // The stored name exactly, only its letter case may differ: the
        // block is sized for that one entry.
        const std::string& wanted = settings_.FSpecArgs.front();
        const auto found = std::find_if(dir_.begin(), dir_.end(), [&](const auto& entry) {
            return SameNameIgnoringCase(entry->EntryName, wanted);
        });
        if (found != dir_.end()) {
            command->entryFound = true;
            zipStream_.SetSize((*found)->UnpackedSize);
            r.ToMemory = 1;
            r.OutBlock = zipStream_.Size() > 0 ? zipStream_.Memory() : command->emptyBlock;
            r.OutBlockSize = (*found)->UnpackedSize;
            r.SpecCount = 1;
        }
    } else if (mode == ExtractMode::Stream) {
        r.FromMemory = 1;
        r.InBlock = source->Memory();
        r.InBlockSize = static_cast<std::uint32_t>(source->Size());
        r.ToMemory = 1;
        r.OutBlock = zipStream_.Size() > 0 ? zipStream_.Memory() : command->emptyBlock;
        r.OutBlockSize = static_cast<std::uint32_t>(zipStream_.Size());
    }
    r.RecordCheck = ZP_RECORD_CHECK;
    return command;
}

void TZPWorker::RunWorker(ExtractMode mode, TZipStream* source, const std::string& baseFolder,
                          std::uint32_t savedPasswordReqCount)
{
    bool passwordTriesCleared = false;
    // Everything after the library was taken: undone on every path.
    auto cleanUp = [&] {
        settings_.FSpecArgs.clear();
        if ((mode == ExtractMode::Memory || mode == ExtractMode::Stream) && successCnt_ != 1)
            zipStream_.Clear();
        if (mode == ExtractMode::Folder && !baseFolder.empty())
            SetCurrentDirectoryA(baseFolder.c_str());
        if (passwordTriesCleared)
            settings_.SetPasswordReqCount(savedPasswordReqCount);
        // Last: its "Unloaded" report may run a handler that throws.
        EndDllOperation();
    };
    try {
        const std::unique_ptr<ExtractCommand> command = BuildCommand(mode, source, baseFolder);
        SetEventErr(std::string());
        if (mode != ExtractMode::Stream && GetUnattended() && settings_.Password.empty() && !Events().OnPasswordError) {
            // Nobody can answer a password question.
            settings_.SetPasswordReqCount(0);
            passwordTriesCleared = true;
            DispatchReport(zrkMessage, 0, 0, ZipLoadStr(kMsgUnattendedWarning));
        }
        if (mode == ExtractMode::Folder || command->entryFound || mode == ExtractMode::Stream)
            successCnt_ = UnzExec(&command->record);
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}
