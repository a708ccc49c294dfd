// The archive component's working object: the open-archive state, the
// directory of the named archive as ZipDirEntry records, the memory stream
// that receives entries extracted to memory, and the working copy of the
// component's settings (ZipSettings.h), which the component (ZipPilot.h)
// hands it at the start of every operation; it forwards its reads here.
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
#include "archive/binding/ZipSettings.h"
#include "archive/loader/Zpdbind.h"
#include "core/zipdir/CentralDirectory.h"
#include "core/zip/ZipDirEntry.h"

// The memory stream an entry is extracted into.
using TZipStream = MemoryStream;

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

    // --- The settings -----------------------------------------------------
    // The component's settings, taken whole at the start of every
    // operation. The floors below keep the switches they read themselves:
    // Unattended, Verbose, Trace and DLLDirectory go down to them, and
    // TempDir too when it names another folder, which must be on a local
    // disk (otherwise EZipPilot kMsgCannotWrite; an empty one keeps the
    // folder in use).
    void UseSettings(const TZipSettings& settings);
    const TZipSettings& Settings() const noexcept { return settings_; }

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
    // List's steps: the last listing's findings and error forgotten; the archive
    // opened without the system's disk boxes (a failure reported); the
    // directory read into dir_ (false, and the failure reported, when it
    // could not be).
    void ForgetGeometry();
    void OpenQuietly(UniqueFile& file, EndRecordLocation& end);
    bool ReadDirectory(UniqueFile& file, const EndRecordLocation& end);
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

    // The working copy: an extraction spends its selection, Clear forgets
    // the archive's password.
    TZipSettings settings_;

    TZipStream zipStream_;
    // File mode: the absolute path the one entry is written to.
    std::string outputFile_;
    std::int32_t successCnt_ = 0;
    bool unzBusy_ = false;
    bool zipBusy_ = false;
};
