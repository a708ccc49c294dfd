#include "archive/binding/Zpwrkr.h"

#include <new>

#include "core/base/Format.h"
#include "archive/reporting/FileByteSource.h"
#include "base/ExactText.h"
#include "base/Handles.h"
#include "base/Text.h"
#include "archive/reporting/Ziputils.h"
#include "archive/messages/MessageIds.h"
#include "archive/messages/Zpmsgstr.h"
#include "core/text/MultiByte.h"
#include "base/Files.h"

namespace {

// The message that tells of a fault in the directory.
std::int32_t DirectoryFaultMessage(DirectoryFault fault)
{
    switch (fault) {
    case kDirectorySeek: return kMsgSeekError;
    case kDirectoryEndMissing: return kMsgEndRecordReadError;
    case kDirectoryShortHeader: return kMsgCentralHeaderReadError;
    case kDirectoryBadSignature: return kMsgCentralSignatureWrong;
    case kDirectoryBadName: return kMsgCentralNameReadError;
    case kDirectoryShortComment: return kMsgFileCommentReadError;
    case kDirectoryRead: break;
    }
    return kMsgListFailed;
}

// Sub-task code of the directory reader's progress: 11400 + 9 names it.
constexpr std::int32_t kListingSubtask = 9;
// A self-extractor whose archive lies beside it in a ".zip" file: starts
// with "MZ", ends with an end record without comment whose directory is in
// place, but the first local header is not where the directory says.
constexpr int kDetachedSfx = kProbeStartsWithMZ | kProbeCentralInPlace | kProbeEndRecordAtEnd | kProbeEndRecordFound;

// The drive part of an absolute path: "C:" or "\\server\share"; empty
// for anything else.
std::string ExtractFileDrive(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':' && !IsLeadByte(static_cast<unsigned char>(path[0])))
        return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // Up to the separator after the share name.
        int separators = 0;
        for (size_t i = 2; i < path.size(); i += CharLength(path, i)) {
            if (CharLength(path, i) == 1 && path[i] == '\\' && ++separators == 2)
                return path.substr(0, i);
        }
        return path;
    }
    return {};
}

// The path with its extension (from the last "." of the name part)
// replaced by ext, or ext added when there is none.
std::string ChangeFileExt(const std::string& path, const std::string& ext)
{
    size_t dot = std::string::npos;
    for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
        if (CharLength(path, i) == 2)
            continue;
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            dot = std::string::npos;
        else if (path[i] == '.')
            dot = i;
    }
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

std::string FullPath(const std::string& name)
{
    char buffer[MAX_PATH];
    const DWORD n = GetFullPathNameA(name.c_str(), MAX_PATH, buffer, nullptr);
    if (n > 0 && n < MAX_PATH)
        return std::string(buffer, n);
    if (n >= MAX_PATH) {
        std::string longer(n, '\0');
        const DWORD m = GetFullPathNameA(name.c_str(), n, &longer[0], nullptr);
        if (m > 0 && m < n) {
            longer.resize(m);
            return longer;
        }
    }
    return name;
}


} // namespace

// Turns the reader's progress into the component's reports and events.
class TZPWorker::Listener : public DirectoryListener {
public:
    explicit Listener(TZPWorker& worker) : w_(worker) {}

    void OffsetMismatch() override { w_.ShowZipMessage(kMsgStructureWarning, std::string()); }

    void DirectoryStarted(uint32_t totalEntries) override
    {
        w_.DispatchReport(zrkSubtaskStart, kListingSubtask, totalEntries, ZipLoadStr(kMsgStageLoadingDirectory));
    }

    void EntryAdded(int seqNo, const ZipDirEntry& entry) override
    {
        if (!w_.GetEventsSuppressed() && w_.Events().OnNewName)
            w_.Events().OnNewName(w_.GetSender(), seqNo, entry);
    }

    // Left out rather than listed under a name it does not have; the
    // worker skips the same entry.
    void NameNotConvertible(int seqNo, std::string_view) override
    {
        w_.DispatchReport(zrkMessage, 0, 0,
                          Format("Warning: entry %d skipped: its UTF-8 name has no form in the ANSI code page", seqNo));
    }

    void HeaderRead() override
    {
        w_.DispatchReport(zrkSubtaskUpdate, kListingSubtask, 1, ZipLoadStr(kMsgStageLoadingDirectory));
        if (w_.GetCancel())
            throw EZipAbort();
    }

private:
    TZPWorker& w_;
};

TZPWorker::TZPWorker(TCustomZipPilot* sender) : TZPDynamicBind(sender) {}

TZPWorker::~TZPWorker()
{
    SetEventsSuppressed(true);
    AbortDll();
    ForgetDirectory();
}

void TZPWorker::SetActive(bool active)
{
    active_ = active;
    if (active_ && listPending_) {
        listPending_ = false;
        List();
    }
}

void TZPWorker::SetCancel(bool value)
{
    if (value != GetCancel())
        TZPCore::SetCancel(value);
}

void TZPWorker::UseSettings(const TZipSettings& settings)
{
    settings_ = settings;
    SetUnattended(settings.Unattended);
    SetVerbose(settings.Verbose);
    SetTrace(settings.Trace);
    SetDllDir(settings.DLLDirectory);
    if (settings.TempDir != GetTempDir() && !settings.TempDir.empty()) {
        // Temporary files go to a local disk only: a removable or network
        // drive may vanish while one is open.
        const std::string root = ExtractFileDrive(settings.TempDir) + "\\";
        const UINT type = GetDriveTypeA(root.c_str());
        if (type != DRIVE_FIXED && type != DRIVE_RAMDISK)
            throw EZipPilot(kMsgCannotWrite, root);
        SetTempDir(settings.TempDir);
    }
}

void TZPWorker::ForgetDirectory()
{
    dir_.clear();
}

std::string TZPWorker::OemToAnsi(std::string_view text)
{
    return WideToMultiByte(CP_ACP, MultiByteToWide(CP_OEMCP, text));
}

void TZPWorker::RaiseDirUpdate()
{
    if (!GetEventsSuppressed() && Events().OnDirUpdate)
        Events().OnDirUpdate(GetSender());
}

std::int32_t TZPWorker::List()
{
    ForgetGeometry();
    if (!active_) {
        listPending_ = true;
        return GetErrCode();
    }
    UniqueFile file;
    EndRecordLocation end;
    OpenQuietly(file, end);
    if (!file) {
        RaiseDirUpdate();
        return GetErrCode();
    }
    PushBusyCursor();
    bool listed = false;
    {
        // Whatever happens below, handlers' exceptions included: the cursor
        // comes back, the file is closed, and a failed listing forgets the
        // archive.
        struct Finish {
            TZPWorker& w;
            UniqueFile& file;
            bool& listed;
            ~Finish()
            {
                w.PopBusyCursor();
                file.reset();
                if (!listed) {
                    w.fileName_.clear();
                    w.sfxOffset_ = 0;
                }
            }
        } finish{*this, file, listed};
        listed = ReadDirectory(file, end);
        DispatchReport(zrkBatchEnd, kListingSubtask, 0, std::string());
    }
    if (listed)
        zipComment_ = ConvertStoredText(zipComment_, settings_.CodePage, archiveHost_, archiveVersion_, &TZPWorker::OemToAnsi);
    RaiseDirUpdate();
    return GetErrCode();
}

void TZPWorker::ForgetGeometry()
{
    ForgetDirectory();
    realFileSize_ = 0;
    zipSOC_ = 0;
    sfxOffset_ = 0;
    zipComment_.clear();
    isSpanned_ = false;
    dirOnlyCount_ = 0;
    offsetMismatch_ = false;
    SetErrCode(0);
    archiveHost_ = 0;
    archiveVersion_ = 20;
}

void TZPWorker::OpenQuietly(UniqueFile& file, EndRecordLocation& end)
{
    // No "insert a disk" box from the system for an empty drive.
    ErrorModeScope quiet(SEM_FAILCRITICALERRORS);
    std::string name = fileName_;
    if (QueryZip(fileName_) == kDetachedSfx)
        name = ChangeFileExt(fileName_, ".zip");
    try {
        OpenArchive(name, file, end);
    } catch (const EZipPilot& e) {
        ShowExceptionError(e);
    }
}

bool TZPWorker::ReadDirectory(UniqueFile& file, const EndRecordLocation& end)
{
    DirectoryGeometry geometry;
    try {
        FileByteSource source(file.get());
        ListingSettings settings;
        settings.codePage = settings_.CodePage;
        settings.useDirOnlyEntries = settings_.UseDirOnlyEntries;
        settings.oemToAnsi = &TZPWorker::OemToAnsi;
        settings.utf8ToAnsi = &Utf8ToAnsiExact;
        Listener listener(*this);
        const DirectoryFault fault = ReadCentralDirectory(source, end, settings, listener, dir_, geometry);
        zipSOC_ = geometry.zipSOC;
        dirOnlyCount_ = geometry.dirOnlyCount;
        offsetMismatch_ = geometry.offsetMismatch;
        lastDisk_ = geometry.lastDisk;
        isSpanned_ = isSpanned_ || geometry.isSpanned;
        if (fault != kDirectoryRead)
            throw EZipPilot(DirectoryFaultMessage(fault), true);
        sfxOffset_ = geometry.sfxOffset;
        archiveHost_ = geometry.archiveHost;
        archiveVersion_ = geometry.archiveVersion;
        return true;
    } catch (const EZipPilot& e) {
        ShowExceptionError(e);
    } catch (const std::bad_alloc&) {
        ShowZipMessage(kMsgNoMemory, std::string());
    } catch (const std::exception& e) {
        ShowZipMessage(kMsgListFailed, "\n" + std::string(e.what()));
    } catch (...) {
        ShowZipMessage(kMsgListFailed, std::string());
    }
    zipSOC_ = geometry.zipSOC;
    dirOnlyCount_ = geometry.dirOnlyCount;
    return false;
}

void TZPWorker::OpenArchive(const std::string& name, UniqueFile& file, EndRecordLocation& end)
{
    file.reset();
    openedName_.clear();

    driveRoot_ = ExtractFileDrive(FullPath(name)) + "\\";
    const UINT type = GetDriveTypeA(driveRoot_.c_str());
    fixedDrive_ = type != DRIVE_REMOVABLE && type != DRIVE_CDROM;

    const unsigned char first = static_cast<unsigned char>(driveRoot_[0]);
    const char letter = static_cast<char>(first >= 'a' && first <= 'z' ? first - 'a' + 'A' : first);
    const bool isLetter = letter >= 'A' && letter <= 'Z';
    if (isLetter && (GetLogicalDrives() & (1u << (letter - 'A'))) == 0)
        throw EZipPilot(kMsgDriveUndefined, driveRoot_);
    if (!isLetter && letter != '\\')
        throw EZipPilot(kMsgNotADrive, driveRoot_);

    // A drive that cannot say what it is (no medium, no network) is not
    // opened, and not worth a message either.
    char label[MAX_PATH + 1] = {};
    if (!GetVolumeInformationA(driveRoot_.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0))
        return;
    volumeLabel_ = label;
    ULARGE_INTEGER freeBytes;
    if (isLetter && !GetDiskFreeSpaceExA(driveRoot_.c_str(), &freeBytes, nullptr, nullptr))
        return;

    // A missing archive is not an error here: there is simply nothing to list.
    if (!FileExists(name))
        return;
    openedName_ = name;
    try {
        if (!ReadEndRecord(name, file, end)) {
            file.reset();
            // On a removable medium the archive may be one part of a set:
            // not finding its end is no proof of damage.
            if (fixedDrive_)
                throw EZipPilot(kMsgNotAZip, true);
            openedName_.clear();
        }
    } catch (const EZipPilot&) {
        openedName_.clear();
        file.reset();
        throw;
    }
}

bool TZPWorker::ReadEndRecord(const std::string& name, UniqueFile& file, EndRecordLocation& end)
{
    zipComment_.clear();
    zipEOC_ = 0;
    // Others may read the archive meanwhile, but not change it under us.
    file.reset(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    if (!file) {
        ShowZipMessage(kMsgCannotOpen, std::string());
        return false;
    }
    FileByteSource source(file.get());
    end = FindEndRecord(source);
    if (end.spanMarker)
        isSpanned_ = true;
    realFileSize_ = static_cast<std::int64_t>(end.realFileSize);
    logicalEnd_ = static_cast<std::int64_t>(end.logicalEnd);
    switch (end.outcome) {
    case EndRecordOutcome::TooLarge:
        if (GetVerbose())
            DispatchReport(zrkMessage, 0, 0,
                           Format("Opening EOC seek error %llu Mb",
                                  static_cast<unsigned long long>(end.realFileSize / 0x100000)));
        return false;
    case EndRecordOutcome::NotFound:
        return false;
    case EndRecordOutcome::Found:
        break;
    }
    zipEOC_ = static_cast<std::int64_t>(end.endOffset);
    zipComment_ = end.comment;
    if (end.garbageAfterComment)
        ShowZipMessage(kMsgGarbageWarning, std::string());
    return true;
}

void TZPWorker::SetFileName(const std::string& name)
{
    fileName_ = name;
    List();
}

std::int32_t TZPWorker::GetCount() const
{
    return fileName_.empty() ? 0 : static_cast<std::int32_t>(dir_.size());
}

ZipDirEntry* TZPWorker::GetDirEntry(std::int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= dir_.size())
        throw EListError(Format("List index out of bounds (%d)", static_cast<int>(index)));
    return dir_[static_cast<size_t>(index)].get();
}

ZipDirEntry* TZPWorker::Find(const std::string& spec, std::int32_t& index) const
{
    if (index < 0)
        index = -1;
    // Only what GetCount admits to: entries left over from a failed
    // listing are not offered.
    const std::int32_t count = GetCount();
    for (std::int32_t i = index + 1; i < count; ++i) {
        if (FileNameMatch(spec, dir_[static_cast<size_t>(i)]->EntryName)) {
            index = i;
            return dir_[static_cast<size_t>(i)].get();
        }
    }
    index = -1;
    return nullptr;
}

std::int32_t TZPWorker::IndexOf(const std::string& spec) const
{
    std::int32_t index = -1;
    Find(spec, index);
    return index;
}

void TZPWorker::Clear()
{
    SetEventsSuppressed(true);
    AbortDll();
    ForgetDirectory();
    listPending_ = false;
    realFileSize_ = 0;
    logicalEnd_ = 0;
    zipSOC_ = 0;
    zipEOC_ = 0;
    sfxOffset_ = 0;
    offsetMismatch_ = false;
    isSpanned_ = false;
    zipComment_.clear();
    settings_.FSpecArgs.clear();
    settings_.FSpecArgsExcl.clear();
    zipBusy_ = false;
    unzBusy_ = false;
    fileName_.clear();
    settings_.Password.clear();
    settings_.SetPasswordReqCount(1);
    successCnt_ = 0;
    settings_.CodePage = cpAuto;
    settings_.UseDirOnlyEntries = false;
    dirOnlyCount_ = 0;
    // Language, re-entry marker, error state, cancel request, the three
    // switches and the progress details; events come back on.
    ResetState();
}
