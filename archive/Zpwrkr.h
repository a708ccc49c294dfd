// The archive component's working object: the open-archive state, the
// directory of the named archive as ZipDirEntry records, the memory stream
// that receives entries extracted to memory, and the working copies of the
// component's settings. The component (ZipPilot.h) copies its settings in
// at the start of every operation and forwards its reads here.
//
// TZPWorker < TZPDynamicBind (the worker library) < TZPCore (events,
// errors, progress).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Exception.h"
#include "base/Streams.h"
#include "archive/loader/Zpdbind.h"
#include "core/zipdir/CentralDirectory.h"
#include "core/zip/ZipDirEntry.h"

// The memory stream an entry is extracted into.
using TZipStream = MemoryStream;

// A list of 8-bit strings (FSpecArgs, FSpecArgsExcl).
using TZipStrings = std::vector<std::string>;

// ExtrOptions: one bit per member.
enum ExtrOptsEnum : std::uint8_t {
    ExtrDirNames = 0,
    ExtrOverWrite = 1,
    ExtrFreshen = 2,
    ExtrUpdate = 3,
    ExtrForceDirs = 4,
    ExtrTest = 5,
};
using ExtrOpts = std::uint8_t;
constexpr ExtrOpts ExtrBit(ExtrOptsEnum e) { return static_cast<ExtrOpts>(1u << e); }

// How deleted entries go (deleting is not built; kept for the setting).
enum TDeleteOpts : std::uint8_t { htdFinal = 0, htdAllowUndo = 1 };

// Settings of operations this component keeps but does not perform:
// adding, deleting, spanning. They are stored and copied like the others.
struct TZipWriteSettings {
    std::int32_t AddCompLevel = 9;
    double AddFrom = 0;                  // a date-time
    std::uint32_t AddOptions = 0;        // set of 18 flags
    std::uint32_t AddStoreSuffixes = 0;  // set of 27 suffix flags
    // ExtAddStoreSuffixes parsed: lower-case extensions.
    TZipStrings ExtAddStoreSuffixes;
    bool ConfirmErase = true;
    std::uint32_t KeepFreeOnAllDisks = 0;
    std::uint32_t KeepFreeOnDisk1 = 0;
    std::int32_t MaxVolumeSize = 0;
    std::int32_t MinFreeVolumeSize = 65536;
    std::uint8_t SpanOptions = 0;        // set of 4 flags
    TDeleteOpts HowToDelete = htdAllowUndo;
    std::string RootDir;
    std::int32_t BufSize = 65536;        // copy buffer of spanning and copying
};

// Reading an entry by an index outside the directory.
class EListError : public Exception {
    using Exception::Exception;
};

class TZPWorker : public TZPDynamicBind {
public:
    explicit TZPWorker(TCustomZipPilot* sender = nullptr);
    // Suppresses events, stops a running worker call, frees the directory.
    ~TZPWorker() override;

    // --- Activity -------------------------------------------------------
    // An inactive working object defers a listing until it is made active.
    bool GetActive() const noexcept { return active_; }
    void SetActive(bool active);

    // --- The directory --------------------------------------------------
    // Reads the directory of ZipFileName; returns the error code (0 when it
    // was read). Errors are reported, never thrown; only exceptions of
    // event handlers pass.
    std::int32_t List();
    const std::string& GetFileName() const noexcept { return fileName_; }
    // Stores the name, then lists it.
    void SetFileName(const std::string& name);

    // Entries while ZipFileName is not empty, else 0.
    std::int32_t GetCount() const;
    // Raises EListError for an index outside the directory.
    ZipDirEntry* GetDirEntry(std::int32_t index) const;
    const ZipDirList& GetZipContents() const noexcept { return dir_; }
    // The next entry after position index whose name matches spec
    // (FileNameMatch); index becomes its position, or -1 and none.
    ZipDirEntry* Find(const std::string& spec, std::int32_t& index) const;
    // The first position whose name matches spec, or -1.
    std::int32_t IndexOf(const std::string& spec) const;

    // --- Archive geometry, as the last listing found it -----------------
    const std::string& GetZipComment() const noexcept { return zipComment_; }
    std::int64_t GetSFXOffset() const noexcept { return sfxOffset_; }
    std::int64_t GetZipSOC() const noexcept { return zipSOC_; }
    std::int64_t GetZipEOC() const noexcept { return zipEOC_; }
    std::int64_t GetRealFileSize() const noexcept { return realFileSize_; }
    bool GetIsSpanned() const noexcept { return isSpanned_; }
    std::int32_t GetDirOnlyCount() const noexcept { return dirOnlyCount_; }
    // The stored directory offset differed from where the directory was.
    bool GetOffsetMismatch() const noexcept { return offsetMismatch_; }
    // Host and version of the archive (last entry not written on FAT).
    std::uint8_t GetArchiveHost() const noexcept { return archiveHost_; }
    std::uint8_t GetArchiveVersion() const noexcept { return archiveVersion_; }
    // Name of the file the last listing opened (a self-extractor's archive
    // may lie beside it), and the root of its drive.
    const std::string& GetOpenedName() const noexcept { return openedName_; }
    const std::string& GetDriveRoot() const noexcept { return driveRoot_; }
    bool GetFixedDrive() const noexcept { return fixedDrive_; }
    const std::string& GetVolumeLabel() const noexcept { return volumeLabel_; }

    // --- Working copies of the component's settings ---------------------
    CPOpts GetCodePage() const noexcept { return codePage_; }
    void SetCodePage(CPOpts value) noexcept { codePage_ = value; }
    const std::string& GetExtrBaseDir() const noexcept { return extrBaseDir_; }
    void SetExtrBaseDir(const std::string& value) { extrBaseDir_ = value; }
    ExtrOpts GetExtrOptions() const noexcept { return extrOptions_; }
    void SetExtrOptions(ExtrOpts value) noexcept { extrOptions_ = value; }
    TZipStrings& FSpecArgs() noexcept { return fSpecArgs_; }
    TZipStrings& FSpecArgsExcl() noexcept { return fSpecArgsExcl_; }
    // Owner of the worker's dialogs.
    HWND GetHandle() const noexcept { return handle_; }
    void SetHandle(HWND value) noexcept { handle_ = value; }
    const std::string& GetPassword() const noexcept { return password_; }
    void SetPassword(const std::string& value) { password_ = value; }
    std::uint32_t GetPasswordReqCount() const noexcept { return passwordReqCount_; }
    // At most 15 tries: the worker keeps the count in four bits.
    void SetPasswordReqCount(std::uint32_t value) noexcept { passwordReqCount_ = value > 15 ? 15 : value; }
    bool GetUseDirOnlyEntries() const noexcept { return useDirOnlyEntries_; }
    void SetUseDirOnlyEntries(bool value) noexcept { useDirOnlyEntries_ = value; }
    TZipWriteSettings& WriteSettings() noexcept { return write_; }
    const TZipWriteSettings& WriteSettings() const noexcept { return write_; }

    // --- Results of extraction ------------------------------------------
    TZipStream& GetZipStream() noexcept { return zipStream_; }
    std::int32_t GetSuccessCnt() const noexcept { return successCnt_; }
    void SetSuccessCnt(std::int32_t value) noexcept { successCnt_ = value; }
    // An extraction (or an adding) is running in the working object.
    bool GetUnzBusy() const noexcept { return unzBusy_; }
    void SetUnzBusy(bool value) noexcept { unzBusy_ = value; }
    bool GetZipBusy() const noexcept { return zipBusy_; }
    void SetZipBusy(bool value) noexcept { zipBusy_ = value; }

    // The cancel request changes only when the value differs.
    void SetCancel(bool value) override;

    // Forgets the archive and resets the working state (the component's
    // Clear). The component's own property values are not touched.
    void Clear();

    // The OEM to ANSI conversion of the system, as entry names need it.
    static std::string OemToAnsi(std::string_view text);

    // --- Extraction (ZipExtract.cpp) ------------------------------------
    // Every selected entry into ExtrBaseDir (or the current folder); the
    // error code afterwards, 0 when nothing was reported.
    std::int32_t Extract();
    // The entry named FileName (or the first line of FSpecArgs when it is
    // empty), found in the directory ignoring letter case, into the memory
    // stream. The stream when exactly one entry was extracted, else none.
    TZipStream* ExtractFileToStream(const std::string& FileName);
    // The archive held in Source, whose one selected entry has Size bytes,
    // into the memory stream; the stream or none as above.
    TZipStream* ExtractStreamToStream(TZipStream& Source, std::uint32_t Size);
    // The entry named EntryName, found in the directory ignoring letter
    // case, written by the worker straight into the file FileName (replacing
    // one of that name) through its output window: no memory of the entry's
    // size. True when that entry was written whole and checked; otherwise
    // the worker has left nothing at FileName.
    bool ExtractFileToFile(const std::string& EntryName, const std::string& FileName);

    // --- The worker's callback (Zpcallback.cpp) --------------------------
    // The function a command record names: caller is the working object.
    // Turns each report and question into events and answers; nothing
    // thrown inside ever reaches the worker.
    static std::int32_t ZP_STDCALL Callback(void* caller, ZpCallbackRecord* record);

private:
    class Listener;
    friend class Listener;

    void ForgetDirectory();
    // Opens ZipFileName quietly: a missing file is no error. Leaves `file`
    // open with the end record found, or closed. Raises EZipPilot.
    void OpenArchive(const std::string& name, UniqueFile& file, EndRecordLocation& end);
    // Finds the end record of the open file; false when there is none.
    bool ReadEndRecord(const std::string& name, UniqueFile& file, EndRecordLocation& end);
    void RaiseDirUpdate();

    // Extraction: folder mode, memory mode (one entry into the stream),
    // stream mode (an archive in memory into the stream), file mode (one
    // entry into a named file: folder mode with the output path answered).
    enum class ExtractMode { Folder, Memory, Stream, File };
    // A command record and everything it points to, alive for the call.
    struct ExtractCommand;
    void ExtractFlow(ExtractMode mode, TZipStream* source);
    // The flow's steps: the archive listed and the base folder checked
    // (false: the flow ends quietly); the record filled; the worker called
    // with everything it was given undone afterwards.
    bool PrepareExtraction(ExtractMode mode, std::string& baseFolder);
    std::unique_ptr<ExtractCommand> BuildCommand(ExtractMode mode, TZipStream* source, const std::string& baseFolder);
    void RunWorker(ExtractMode mode, TZipStream* source, const std::string& baseFolder,
                   std::uint32_t savedPasswordReqCount);

    // The callback's parts; each may raise what a handler raises.
    std::int32_t HandleCallback(ZpCallbackRecord& record);
    void AnswerCallback(std::int32_t code, ZpCallbackRecord& record);
    void AnswerPassword(ZpCallbackRecord& record);
    void AnswerOverwrite(ZpCallbackRecord& record);
    void AnswerCRCError(ZpCallbackRecord& record);
    void ReportSkipped(ZpCallbackRecord& record);
    void AnswerEntryName(ZpCallbackRecord& record);
    void AnswerOutputPath(ZpCallbackRecord& record);
    void AnswerBlockSize(ZpCallbackRecord& record);
    void NoteEventException(std::int32_t code, const std::string& message);

    bool active_ = false;
    bool listPending_ = false;

    std::string fileName_;
    ZipDirList dir_;
    std::string openedName_;
    std::string driveRoot_;
    bool fixedDrive_ = false;
    std::string volumeLabel_;
    std::int64_t realFileSize_ = 0;
    std::int64_t logicalEnd_ = 0;
    std::int64_t zipEOC_ = 0;
    std::int64_t zipSOC_ = 0;
    std::int64_t sfxOffset_ = 0;
    bool offsetMismatch_ = false;
    std::string zipComment_;
    bool isSpanned_ = false;
    std::uint16_t lastDisk_ = 0;
    std::int32_t dirOnlyCount_ = 0;
    std::uint8_t archiveHost_ = 0;
    std::uint8_t archiveVersion_ = 20;

    CPOpts codePage_ = cpAuto;
    std::string extrBaseDir_;
    ExtrOpts extrOptions_ = 0;
    TZipStrings fSpecArgs_;
    TZipStrings fSpecArgsExcl_;
    HWND handle_ = nullptr;
    std::string password_;
    std::uint32_t passwordReqCount_ = 1;
    bool useDirOnlyEntries_ = false;
    TZipWriteSettings write_;

    TZipStream zipStream_;
    // File mode: the absolute path the one entry is written to.
    std::string outputFile_;
    std::int32_t successCnt_ = 0;
    bool unzBusy_ = false;
    bool zipBusy_ = false;
};
