// The archive component: names a zip archive, reads its directory and (by
// driving the worker library) extracts entries. TCustomZipPilot keeps the
// published property values and brackets every operation with a busy guard;
// the working object (Zpwrkr.h) does the work with the settings value
// (ZipSettings.h) handed to it whole at each start. TZipPilot is the component as the form creates it.
//
// The component's files, floor by floor; each includes only the floors
// below it (tests/layout/check_layering.py keeps it so).
//
//   archive/                the operations, on top
//     ZipPilot.h/.cpp         the facade: properties, the operation
//                             bracket, every operation handed to the
//                             working object inside it
//   archive/binding/        the worker binding: TZPWorker
//     ZipSettings.h           the component's settings as one value, and
//                             the limits of what crosses to the worker
//     Zpwrkr.h/.cpp           the working object: its copy of the settings,
//                             the directory reader, the archive's geometry
//     ZipExtract.cpp          the extraction flow: base folder, command
//                             record, one worker call
//     Zpcallback.cpp          the worker's callback: reports and questions
//                             turned into events and answers
//   archive/loader/         the worker library: TZPDynamicBind
//     Zpdbind.h/.cpp          finding, loading, binding, version, unloading
//     Zpdbind_guard*          a worker call no exception escapes
//     CarriedCopy.h/.cpp      the carried library written to a private folder
//   archive/reporting/      the base the others stand on: TZPCore
//     Zpcore.h/.cpp           reports, errors, dialogs, message pumping
//     ZipEvents.h             the event slots and the 22 events
//     Ezippilot.h/.cpp        the component's exceptions
//     Zipprogress.h/.cpp      the progress details
//     Ziputils.h/.cpp         path and file utilities
//     FileByteSource.h        an open file as the directory parser reads it
//   archive/messages/       the lowest floor: the message tables
//                           (Zpmsgstr) and the component's message box (Zpdlg)
//
// The private folder its copies and the carried library go into is the
// runtime base's (base/PrivateFolder.h), which the setup uses too.
//
// Errors never leave an operation as exceptions: they are reported through
// OnMessage (and a dialog unless Unattended) and read back with GetErrCode
// and GetErrMessage.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/binding/Zpwrkr.h"

// How the component comes to life: directly, from a window resource that
// is still being read (Loaded() follows), or in a form designer.
enum class TZipPilotCreation { Running, Loading, Designing };

class TCustomZipPilot {
public:
    static constexpr const char* kVersion = "1.79.08.01";
    static constexpr std::int32_t kBuild = 1790801;

    explicit TCustomZipPilot(HWND ownerWindow = nullptr, TZipPilotCreation creation = TZipPilotCreation::Running);
    virtual ~TCustomZipPilot();
    TCustomZipPilot(const TCustomZipPilot&) = delete;
    TCustomZipPilot& operator=(const TCustomZipPilot&) = delete;

    // After the window resource has been read: applies Language and, when
    // activation was pending, makes the component active (listing a
    // ZipFileName read from the resource).
    void Loaded();

    // --- The operation bracket -----------------------------------------
    // 0 when an operation may run; -256 while loading, -255 when not
    // active or busy, -9 on an unexpected failure, or the message number
    // of the EZipPilot that stopped the start (reported).
    std::int32_t Starting();
    void Done();
    // True when no operation runs; otherwise notes the attempt.
    bool Stopped();

    // --- Operations ------------------------------------------------------
    // Lists ZipFileName again; the error code (0 when the directory was read).
    std::int32_t List();
    // Forgets the archive and resets the working state; properties stay.
    void Clear();
    // A name for a temporary file that does not exist, in the component's
    // private folder (below TempDir or the process's own place); empty when
    // none can be made.
    std::string MakeTempFileName(const std::string& Prefix = std::string(),
                                 const std::string& Extension = std::string());
    // A copy of bytes in the component's private folder, created new and
    // held for reading only until copy is removed or goes; the component
    // and the worker read it while it is held. 0, or the system's error,
    // and then problem names the folder or file concerned.
    DWORD SaveTempCopy(TPrivateFile& copy, const std::string& Prefix, const std::string& Extension,
                       const void* data, std::size_t size, FolderProblem& problem);
    // The same with size bytes taken from source piece by piece (kept by
    // copy, to check it against).
    DWORD SaveTempCopy(TPrivateFile& copy, const std::string& Prefix, const std::string& Extension,
                       std::uint64_t size, TPrivateFile::Source source, FolderProblem& problem);
    // Extracts the entries FSpecArgs selects (all when it is empty or its
    // first line is "*.*") into ExtrBaseDir; the error code afterwards.
    std::int32_t Extract();
    // One entry into GetZipStream(): FileName, or the first line of
    // FSpecArgs when FileName is empty, must be a stored name (letter case
    // aside). The stream when that entry was extracted, else none.
    TZipStream* ExtractFileToStream(const std::string& FileName);
    // The archive held in Source into GetZipStream(), sized Size first.
    TZipStream* ExtractStreamToStream(TZipStream& Source, std::uint32_t Size);
    // One entry, by its stored name (letter case aside), straight into the
    // file FileName, replacing one of that name, through the worker's 32 KB
    // window: what an entry too large to hold in memory needs. True when
    // the entry was written whole and checked; otherwise nothing is left
    // at FileName. Its folder must exist.
    bool ExtractFileToFile(const std::string& EntryName, const std::string& FileName);
    ZipDirEntry* Find(const std::string& Spec, std::int32_t& Index) const;
    std::int32_t IndexOf(const std::string& Spec) const;
    std::string AppendSlash(const std::string& Path) const;
    bool IsZipSFX(const std::string& Path) const;
    void AbortDll();
    void ShowZipMessage(std::int32_t Ident, const std::string& Extra);
    void ShowExceptionError(const EZipPilot& E);
    // The code without the busy bit.
    static std::int32_t TheErrorCode(std::int32_t Code) { return Code & 0x3FFFFFF; }
    // Stores Value as the error code unless an operation runs.
    bool SetErrCode(std::int32_t Value);

    // --- State -----------------------------------------------------------
    std::int32_t GetCount() const;
    // None when not active; EListError for an index outside the directory.
    ZipDirEntry* GetDirEntry(std::int32_t Index) const;
    TZipStream& GetZipStream();
    std::int32_t GetSuccessCnt() const;
    std::int32_t GetErrCode() const;
    std::int32_t GetFullErrCode() const;
    std::string GetErrMessage() const;
    bool GetBusy() const noexcept { return busy_; }
    bool GetUnzBusy() const;
    bool GetZipBusy() const;
    bool GetCancel() const;
    void SetCancel(bool value);
    std::string GetZipComment() const;
    std::int64_t GetSFXOffset() const;
    std::int64_t GetZipSOC() const;
    std::int64_t GetZipEOC() const;
    std::int64_t GetRealFileSize() const;
    bool GetIsSpanned() const;
    std::int32_t GetDirOnlyCount() const;
    const ZipDirList& GetZipContents() const;
    std::int64_t GetTotalSizeToProcess() const;
    std::int32_t GetBuild() const { return kBuild; }
    std::string GetVersion() const { return kVersion; }
    std::string FullVersionString();
    bool GetDll_Load() const;
    std::string GetDll_Path();
    std::string GetDll_Version();
    std::int32_t GetDll_Build();
    std::string GetLanguageInfo(std::int32_t Index, std::int32_t Info) const;

    // The component state besides the properties.
    std::int32_t GetActivityState() const noexcept { return activity_; }
    bool GetWasBusy() const noexcept { return wasBusy_; }
    HWND GetHandle() const noexcept { return settings_.Handle; }
    void SetHandle(HWND value) noexcept { settings_.Handle = value; }
    std::int32_t GetBufSize() const noexcept { return settings_.BufSize; }
    bool GetNotMainThread() const noexcept { return notMainThread_; }
    void SetNotMainThread(bool value) noexcept { notMainThread_ = value; }

    // --- Published properties, in streamed order -------------------------
    bool GetActive() const noexcept { return activity_ != 0; }
    void SetActive(bool value);
    std::int32_t GetAddCompLevel() const noexcept { return settings_.AddCompLevel; }
    void SetAddCompLevel(std::int32_t v) noexcept { settings_.AddCompLevel = v; }
    double GetAddFrom() const noexcept { return settings_.AddFrom; }
    void SetAddFrom(double v) noexcept { settings_.AddFrom = v; }
    std::uint32_t GetAddOptions() const noexcept { return settings_.AddOptions; }
    void SetAddOptions(std::uint32_t v) noexcept { settings_.AddOptions = v; }
    std::uint32_t GetAddStoreSuffixes() const noexcept { return settings_.AddStoreSuffixes; }
    void SetAddStoreSuffixes(std::uint32_t v) noexcept { settings_.AddStoreSuffixes = v; }
    CPOpts GetCodePage() const noexcept { return settings_.CodePage; }
    void SetCodePage(CPOpts v) noexcept { settings_.CodePage = v; }
    bool GetConfirmErase() const noexcept { return settings_.ConfirmErase; }
    void SetConfirmErase(bool v) noexcept { settings_.ConfirmErase = v; }
    // Keeps the worker library loaded between operations.
    void SetDll_Load(bool v);
    const std::string& GetDLLDirectory() const noexcept { return settings_.DLLDirectory; }
    void SetDLLDirectory(const std::string& v) { settings_.DLLDirectory = v; }
    const std::string& GetExtAddStoreSuffixes() const noexcept { return settings_.ExtAddStoreSuffixes; }
    void SetExtAddStoreSuffixes(const std::string& v) { settings_.ExtAddStoreSuffixes = v; }
    const std::string& GetExtrBaseDir() const noexcept { return settings_.ExtrBaseDir; }
    void SetExtrBaseDir(const std::string& v) { settings_.ExtrBaseDir = v; }
    ExtrOpts GetExtrOptions() const noexcept { return settings_.ExtrOptions; }
    void SetExtrOptions(ExtrOpts v) noexcept { settings_.ExtrOptions = v; }
    TZipStrings& FSpecArgs() noexcept { return settings_.FSpecArgs; }
    const TZipStrings& FSpecArgs() const noexcept { return settings_.FSpecArgs; }
    TZipStrings& FSpecArgsExcl() noexcept { return settings_.FSpecArgsExcl; }
    const TZipStrings& FSpecArgsExcl() const noexcept { return settings_.FSpecArgsExcl; }
    TDeleteOpts GetHowToDelete() const noexcept { return settings_.HowToDelete; }
    void SetHowToDelete(TDeleteOpts v) noexcept { settings_.HowToDelete = v; }
    std::uint32_t GetKeepFreeOnAllDisks() const noexcept { return settings_.KeepFreeOnAllDisks; }
    void SetKeepFreeOnAllDisks(std::uint32_t v) noexcept { settings_.KeepFreeOnAllDisks = v; }
    std::uint32_t GetKeepFreeOnDisk1() const noexcept { return settings_.KeepFreeOnDisk1; }
    void SetKeepFreeOnDisk1(std::uint32_t v) noexcept { settings_.KeepFreeOnDisk1 = v; }
    // The selected message language (empty text selects the built-in one).
    std::string GetLanguage() const;
    void SetLanguage(const std::string& v);
    std::int32_t GetMaxVolumeSize() const noexcept { return settings_.MaxVolumeSize; }
    void SetMaxVolumeSize(std::int32_t v) noexcept { settings_.MaxVolumeSize = v; }
    std::int32_t GetMinFreeVolumeSize() const noexcept { return settings_.MinFreeVolumeSize; }
    void SetMinFreeVolumeSize(std::int32_t v) noexcept { settings_.MinFreeVolumeSize = v; }
    const std::string& GetPassword() const noexcept { return settings_.Password; }
    void SetPassword(const std::string& v) { settings_.Password = v; }
    std::uint32_t GetPasswordReqCount() const noexcept { return settings_.PasswordReqCount(); }
    // Above 15 is stored as 15: the worker counts tries in four bits.
    void SetPasswordReqCount(std::uint32_t v) noexcept { settings_.SetPasswordReqCount(v); }
    const std::string& GetRootDir() const noexcept { return settings_.RootDir; }
    void SetRootDir(const std::string& v) { settings_.RootDir = v; }
    const std::string& GetSFXCaption() const noexcept { return settings_.SFXCaption; }
    void SetSFXCaption(const std::string& v) { settings_.SFXCaption = v; }
    const std::string& GetSFXCommandLine() const noexcept { return settings_.SFXCommandLine; }
    void SetSFXCommandLine(const std::string& v) { settings_.SFXCommandLine = v; }
    const std::string& GetSFXDefaultDir() const noexcept { return settings_.SFXDefaultDir; }
    void SetSFXDefaultDir(const std::string& v) { settings_.SFXDefaultDir = v; }
    // The icon image (an .ico file's bytes); empty for the default icon.
    const std::vector<std::uint8_t>& GetSFXIcon() const noexcept { return settings_.SFXIcon; }
    void SetSFXIcon(const std::vector<std::uint8_t>& v) { settings_.SFXIcon = v; }
    const std::string& GetSFXLanguage() const noexcept { return settings_.SFXLanguage; }
    void SetSFXLanguage(const std::string& v) { settings_.SFXLanguage = v; }
    const std::string& GetSFXMessage() const noexcept { return settings_.SFXMessage; }
    void SetSFXMessage(const std::string& v) { settings_.SFXMessage = v; }
    SFXOpts GetSFXOptions() const noexcept { return settings_.SFXOptions; }
    void SetSFXOptions(SFXOpts v) noexcept { settings_.SFXOptions = v; }
    TZipSFXOverWriteMode GetSFXOverWriteMode() const noexcept { return settings_.SFXOverWriteMode; }
    void SetSFXOverWriteMode(TZipSFXOverWriteMode v) noexcept { settings_.SFXOverWriteMode = v; }
    const std::string& GetSFXPath() const noexcept { return settings_.SFXPath; }
    void SetSFXPath(const std::string& v) { settings_.SFXPath = v; }
    std::uint8_t GetSpanOptions() const noexcept { return settings_.SpanOptions; }
    void SetSpanOptions(std::uint8_t v) noexcept { settings_.SpanOptions = v; }
    const std::string& GetTempDir() const noexcept { return settings_.TempDir; }
    void SetTempDir(const std::string& v) { settings_.TempDir = v; }
    bool GetTrace() const noexcept { return settings_.Trace; }
    void SetTrace(bool v) noexcept { settings_.Trace = v; }
    bool GetUnattended() const noexcept { return settings_.Unattended; }
    void SetUnattended(bool v) noexcept { settings_.Unattended = v; }
    bool GetUseDirOnlyEntries() const noexcept { return settings_.UseDirOnlyEntries; }
    void SetUseDirOnlyEntries(bool v) noexcept { settings_.UseDirOnlyEntries = v; }
    bool GetVerbose() const noexcept { return settings_.Verbose; }
    void SetVerbose(bool v) noexcept { settings_.Verbose = v; }
    // Read-only; assignments are accepted and ignored.
    std::string GetVersionInfo() const { return kVersion; }
    void SetVersion(const std::string&) noexcept {}
    void SetVersionInfo(const std::string&) noexcept {}
    const std::string& GetZipFileName() const;
    // Opens and lists the archive.
    void SetZipFileName(const std::string& v);

    // The event slots live in the working object.
    TZipEvents& Events() noexcept;
    const TZipEvents& Events() const noexcept;

protected:
    // The working object, for the operations built on this class.
    TZPWorker& Worker() noexcept { return *worker_; }
    const TZPWorker& Worker() const noexcept { return *worker_; }
    bool IsLoading() const noexcept { return loading_ || designing_; }

    // Runs op inside the bracket; returns the refusal code or 0. Done
    // runs whatever happens.
    template <class Op>
    std::int32_t Bracketed(Op&& op)
    {
        const std::int32_t refused = Starting();
        if (refused != 0)
            return refused;
        struct Close {
            TCustomZipPilot& c;
            ~Close() { c.Done(); }
        } close{*this};
        op();
        return 0;
    }

private:
    // Both copies: a fresh name in the private folder, then write(folder,
    // name).
    template <class Write>
    DWORD WriteTempCopy(TPrivateFile& copy, const std::string& Prefix, const std::string& Extension,
                       FolderProblem& problem, Write&& write);
    template <class T, class Query>
    T QueryDll(Query query, T none);

    std::unique_ptr<TZPWorker> worker_;
    std::int32_t activity_ = 0;
    bool busy_ = false;
    bool wasBusy_ = false;
    bool notMainThread_ = false;
    bool loading_ = false;
    bool designing_ = false;
    // The published property values (and the owner window): the one
    // settings value, handed to the working object at every start.
    TZipSettings settings_;
};

// The component as the window creates it.
class TZipPilot : public TCustomZipPilot {
public:
    using TCustomZipPilot::TCustomZipPilot;
};
