// The archive component: names a zip archive, reads its directory and (by
// driving the worker library) extracts entries. TCustomZipPilot keeps the
// published property values and brackets every operation with a busy guard;
// the working object (Zpwrkr.h) does the work with the settings copied in
// at each start. TZipPilot is the component as the form creates it.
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

#include "archive/Zpwrkr.h"

// How the component comes to life: directly, from a window resource that
// is still being read (Loaded() follows), or in a form designer.
enum class TZipPilotCreation { Running, Loading, Designing };

// Self-extractor settings: stored, not used by this component.
enum TZipSFXOverWriteMode : std::uint8_t { OvrConfirm = 0, OvrAlways = 1, OvrNever = 2 };
using SFXOpts = std::uint32_t;
constexpr SFXOpts SFXCheckSize = 1u << 0;  // the one option the component sets itself

// AddStoreSuffixes: extensions of files that adding stores uncompressed.
// assEXT stands for the extensions listed in ExtAddStoreSuffixes.
constexpr std::uint32_t kAddStoreSuffixCount = 27;
constexpr std::uint32_t assEXT = 18;
constexpr std::uint32_t kAddStoreSuffixesDefault = ((1u << kAddStoreSuffixCount) - 1) & ~(1u << assEXT);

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
    // The same with size bytes taken from source piece by piece.
    DWORD SaveTempCopy(TPrivateFile& copy, const std::string& Prefix, const std::string& Extension,
                       std::uint64_t size, const TPrivateFile::Source& source, FolderProblem& problem);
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
    HWND GetHandle() const noexcept { return handle_; }
    void SetHandle(HWND value) noexcept { handle_ = value; }
    std::int32_t GetBufSize() const noexcept { return bufSize_; }
    bool GetNotMainThread() const noexcept { return notMainThread_; }
    void SetNotMainThread(bool value) noexcept { notMainThread_ = value; }

    // --- Published properties, in streamed order -------------------------
    bool GetActive() const noexcept { return activity_ != 0; }
    void SetActive(bool value);
    std::int32_t GetAddCompLevel() const noexcept { return addCompLevel_; }
    void SetAddCompLevel(std::int32_t v) noexcept { addCompLevel_ = v; }
    double GetAddFrom() const noexcept { return addFrom_; }
    void SetAddFrom(double v) noexcept { addFrom_ = v; }
    std::uint32_t GetAddOptions() const noexcept { return addOptions_; }
    void SetAddOptions(std::uint32_t v) noexcept { addOptions_ = v; }
    std::uint32_t GetAddStoreSuffixes() const noexcept { return addStoreSuffixes_; }
    void SetAddStoreSuffixes(std::uint32_t v) noexcept { addStoreSuffixes_ = v; }
    CPOpts GetCodePage() const noexcept { return codePage_; }
    void SetCodePage(CPOpts v) noexcept { codePage_ = v; }
    bool GetConfirmErase() const noexcept { return confirmErase_; }
    void SetConfirmErase(bool v) noexcept { confirmErase_ = v; }
    // Keeps the worker library loaded between operations.
    void SetDll_Load(bool v);
    const std::string& GetDLLDirectory() const noexcept { return dllDirectory_; }
    void SetDLLDirectory(const std::string& v) { dllDirectory_ = v; }
    const std::string& GetExtAddStoreSuffixes() const noexcept { return extAddStoreSuffixes_; }
    void SetExtAddStoreSuffixes(const std::string& v) { extAddStoreSuffixes_ = v; }
    const std::string& GetExtrBaseDir() const noexcept { return extrBaseDir_; }
    void SetExtrBaseDir(const std::string& v) { extrBaseDir_ = v; }
    ExtrOpts GetExtrOptions() const noexcept { return extrOptions_; }
    void SetExtrOptions(ExtrOpts v) noexcept { extrOptions_ = v; }
    TZipStrings& FSpecArgs() noexcept { return fSpecArgs_; }
    const TZipStrings& FSpecArgs() const noexcept { return fSpecArgs_; }
    TZipStrings& FSpecArgsExcl() noexcept { return fSpecArgsExcl_; }
    const TZipStrings& FSpecArgsExcl() const noexcept { return fSpecArgsExcl_; }
    TDeleteOpts GetHowToDelete() const noexcept { return howToDelete_; }
    void SetHowToDelete(TDeleteOpts v) noexcept { howToDelete_ = v; }
    std::uint32_t GetKeepFreeOnAllDisks() const noexcept { return keepFreeOnAllDisks_; }
    void SetKeepFreeOnAllDisks(std::uint32_t v) noexcept { keepFreeOnAllDisks_ = v; }
    std::uint32_t GetKeepFreeOnDisk1() const noexcept { return keepFreeOnDisk1_; }
    void SetKeepFreeOnDisk1(std::uint32_t v) noexcept { keepFreeOnDisk1_ = v; }
    // The selected message language (empty text selects the built-in one).
    std::string GetLanguage() const;
    void SetLanguage(const std::string& v);
    std::int32_t GetMaxVolumeSize() const noexcept { return maxVolumeSize_; }
    void SetMaxVolumeSize(std::int32_t v) noexcept { maxVolumeSize_ = v; }
    std::int32_t GetMinFreeVolumeSize() const noexcept { return minFreeVolumeSize_; }
    void SetMinFreeVolumeSize(std::int32_t v) noexcept { minFreeVolumeSize_ = v; }
    const std::string& GetPassword() const noexcept { return password_; }
    void SetPassword(const std::string& v) { password_ = v; }
    std::uint32_t GetPasswordReqCount() const noexcept { return passwordReqCount_; }
    // Above 15 is stored as 15: the worker counts tries in four bits.
    void SetPasswordReqCount(std::uint32_t v) noexcept { passwordReqCount_ = v > 15 ? 15 : v; }
    const std::string& GetRootDir() const noexcept { return rootDir_; }
    void SetRootDir(const std::string& v) { rootDir_ = v; }
    const std::string& GetSFXCaption() const noexcept { return sfxCaption_; }
    void SetSFXCaption(const std::string& v) { sfxCaption_ = v; }
    const std::string& GetSFXCommandLine() const noexcept { return sfxCommandLine_; }
    void SetSFXCommandLine(const std::string& v) { sfxCommandLine_ = v; }
    const std::string& GetSFXDefaultDir() const noexcept { return sfxDefaultDir_; }
    void SetSFXDefaultDir(const std::string& v) { sfxDefaultDir_ = v; }
    // The icon image (an .ico file's bytes); empty for the default icon.
    const std::vector<std::uint8_t>& GetSFXIcon() const noexcept { return sfxIcon_; }
    void SetSFXIcon(const std::vector<std::uint8_t>& v) { sfxIcon_ = v; }
    const std::string& GetSFXLanguage() const noexcept { return sfxLanguage_; }
    void SetSFXLanguage(const std::string& v) { sfxLanguage_ = v; }
    const std::string& GetSFXMessage() const noexcept { return sfxMessage_; }
    void SetSFXMessage(const std::string& v) { sfxMessage_ = v; }
    SFXOpts GetSFXOptions() const noexcept { return sfxOptions_; }
    void SetSFXOptions(SFXOpts v) noexcept { sfxOptions_ = v; }
    TZipSFXOverWriteMode GetSFXOverWriteMode() const noexcept { return sfxOverWriteMode_; }
    void SetSFXOverWriteMode(TZipSFXOverWriteMode v) noexcept { sfxOverWriteMode_ = v; }
    const std::string& GetSFXPath() const noexcept { return sfxPath_; }
    void SetSFXPath(const std::string& v) { sfxPath_ = v; }
    std::uint8_t GetSpanOptions() const noexcept { return spanOptions_; }
    void SetSpanOptions(std::uint8_t v) noexcept { spanOptions_ = v; }
    const std::string& GetTempDir() const noexcept { return tempDir_; }
    void SetTempDir(const std::string& v) { tempDir_ = v; }
    bool GetTrace() const noexcept { return trace_; }
    void SetTrace(bool v) noexcept { trace_ = v; }
    bool GetUnattended() const noexcept { return unattended_; }
    void SetUnattended(bool v) noexcept { unattended_ = v; }
    bool GetUseDirOnlyEntries() const noexcept { return useDirOnlyEntries_; }
    void SetUseDirOnlyEntries(bool v) noexcept { useDirOnlyEntries_ = v; }
    bool GetVerbose() const noexcept { return verbose_; }
    void SetVerbose(bool v) noexcept { verbose_ = v; }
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
    void CopySettings();
    template <class T, class Query>
    T QueryDll(Query query, T none);

    std::unique_ptr<TZPWorker> worker_;
    std::int32_t activity_ = 0;
    bool busy_ = false;
    bool wasBusy_ = false;
    HWND handle_ = nullptr;
    std::int32_t bufSize_ = 65536;
    bool notMainThread_ = false;
    bool loading_ = false;
    bool designing_ = false;

    std::int32_t addCompLevel_ = 9;
    double addFrom_ = 0;
    std::uint32_t addOptions_ = 0;
    std::uint32_t addStoreSuffixes_ = kAddStoreSuffixesDefault;
    CPOpts codePage_ = cpAuto;
    bool confirmErase_ = true;
    bool dllLoad_ = false;
    std::string dllDirectory_;
    std::string extAddStoreSuffixes_;
    std::string extrBaseDir_;
    ExtrOpts extrOptions_ = 0;
    TZipStrings fSpecArgs_;
    TZipStrings fSpecArgsExcl_;
    TDeleteOpts howToDelete_ = htdAllowUndo;
    std::uint32_t keepFreeOnAllDisks_ = 0;
    std::uint32_t keepFreeOnDisk1_ = 0;
    std::string language_;
    std::int32_t maxVolumeSize_ = 0;
    std::int32_t minFreeVolumeSize_ = 65536;
    std::string password_;
    std::uint32_t passwordReqCount_ = 1;
    std::string rootDir_;
    std::string sfxCaption_ = "Self-extracting Archive";
    std::string sfxCommandLine_;
    std::string sfxDefaultDir_;
    std::vector<std::uint8_t> sfxIcon_;
    std::string sfxLanguage_ = "US";
    std::string sfxMessage_;
    SFXOpts sfxOptions_ = SFXCheckSize;
    TZipSFXOverWriteMode sfxOverWriteMode_ = OvrConfirm;
    std::string sfxPath_;
    std::uint8_t spanOptions_ = 0;
    std::string tempDir_;
    bool trace_ = false;
    bool unattended_ = false;
    bool useDirOnlyEntries_ = false;
    bool verbose_ = false;
};

// The component as the window creates it.
class TZipPilot : public TCustomZipPilot {
public:
    using TCustomZipPilot::TCustomZipPilot;
};
