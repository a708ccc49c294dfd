// One extraction run: what ZP_UnzExec does between a valid command record
// and its result. It opens the archive, selects entries by the
// patterns, decides per entry whether and where to write it, decrypts,
// decodes, checks CRCs and writes files or the caller's memory block,
// talking to the component through the callback channel throughout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "worker/protocol/ZpRecords.h"
#include "core/crypto/TraditionalCipher.h"
#include "worker/engine/central_directory.h"
#include "worker/engine/data_path.h"
#include "worker/engine/entry_outcome.h"
#include "worker/engine/local_header.h"
#include "worker/engine/platform.h"
#include "worker/engine/run_levels.h"

class CallbackChannel;

// The options of a run, from the command record.
struct ExtractionOptions {
    bool testOnly = false;
    int quiet = 0;
    bool haveOwnerWindow = false;
    int textConversion = 0; // 0 never, 1 text entries, other all
    bool update = false;
    bool freshen = false;
    bool keepFolderNames = false;
    bool overwriteAll = false;
    ZpSpecEntry* specs = nullptr;
    int specCount = 0;
    std::string archivePath;
    bool toMemory = false;
    std::uint8_t* outBlock = nullptr;
    std::uint32_t outBlockSize = 0;
    bool fromMemory = false;
    const void* inBlock = nullptr;
    std::uint32_t inBlockSize = 0;
    int passwordTries = 0;
    std::string password;
    int nameCodePage = 0; // 0 automatic, 1 none, 2 OEM
    std::string extractFolder;
    // For fuzzing only, never set from a command record: accept any
    // password and any CRC, so that mutated data reaches the decoders.
    bool skipChecks = false;

    static ExtractionOptions FromCommand(const ZpUnzipCommand& command);
};

// The run's stages, each in a file of its own: the run itself and each
// entry's way through it (extraction.cpp), the selection of entries by the
// patterns (selection.cpp), the placement of an entry's output
// (placement.cpp), its data with the password that unlocks it
// (entry_data.cpp, over the pieces of data_path.h) and the final report
// (final_report.cpp).
class Extraction {
public:
    Extraction(CallbackChannel& channel, FileSystem& files, CodePages& codes, ExtractionOptions options);
    ~Extraction();

    // Runs and returns the number of entries acted on.
    int Run();
    // The call's result when the command was refused before the run (a
    // negative ZP_RESULT_), else 0.
    std::int32_t Refusal() const { return refusal_; }

private:
    enum class Open { Opened, NotFound, Folder, Done };
    // Where an entry is written when it goes to a file.
    struct Target {
        std::string path; // the full output path
    };

    static constexpr std::size_t kInputSize = 32768;  // archive data read at once
    static constexpr std::size_t kWindowSize = 32768; // output passed on at once
    // Entries stored larger than these are read (and decrypted) on a
    // second thread, this many input pieces ahead of the decoder. Starting
    // a thread costs about as much as decrypting half a MB (some 5 to 8 ms
    // under Wine), so an encrypted entry gains from a few hundred KB on;
    // reading alone is cheap enough that a plain entry gains only when it
    // is large (a tree of 1.5 MB programs spent more on starting threads
    // than on reading). From 2 to 16 pieces decode alike on an idle
    // machine (about 40 percent faster for a large encrypted entry); 8
    // leave slack for a busy one.
    static constexpr std::uint64_t kReadAheadEncryptedAbove = 256 * 1024;
    static constexpr std::uint64_t kReadAheadPlainAbove = 16u * 1024 * 1024;
    static constexpr std::size_t kReadAheadPieces = 8;

    // The run (extraction.cpp).
    bool Setup();
    Open OpenArchive();
    void ExtractionPass();
    EntryOutcome ProcessEntry(const CentralEntry& entry);
    RunLevel CheckLocal(const CentralEntry& entry, LocalEntry& local);
    EntryOutcome Conclude(const std::string& name, const LocalEntry& local, EntryOutcome outcome);

    // Selection (selection.cpp).
    void PreScan();
    void StartPatterns();
    bool Select(const std::string& name);
    bool PatternsDone() const;
    int Unsupported(const zipfmt::CentralHeader& header) const;
    std::optional<std::string> ConvertName(const std::string& raw, const zipfmt::CentralHeader& header);
    std::optional<std::string> EntryName(const CentralEntry& entry, bool warn);
    void CompareLocalName(const CentralEntry& entry, const LocalEntry& local, const std::string& name);

    // Placement (placement.cpp). Steps that may settle the entry early
    // return its outcome then, nothing when it goes on.
    std::optional<EntryOutcome> PlaceEntry(const CentralEntry& entry, const LocalEntry& local, std::string& name,
                                           Target& target);
    void ForwardDosBackslashes(const CentralEntry& entry, std::string& name);
    std::optional<EntryOutcome> AskEntryName(std::string& name, bool& fromComponent);
    std::optional<EntryOutcome> AskOutputPath(std::string& path);
    std::optional<EntryOutcome> CheckExisting(const CentralEntry& entry, const LocalEntry& local,
                                              const std::string& name, Target& target);

    // The data and its password (entry_data.cpp).
    std::optional<EntryOutcome> Unlock(const std::string& name, const LocalEntry& local);
    bool ObtainPassword(const std::string& name, const LocalEntry& local);
    bool TestPassword(const std::string& password, const TraditionalCipher::Header& header, std::uint8_t check);
    EntryOutcome ExtractData(const CentralEntry& entry, const LocalEntry& local, const std::string& name,
                             const Target& target);
    std::optional<EntryOutcome> FitMemoryBlock(const LocalEntry& local);
    std::optional<EntryOutcome> OpenOutput(const Target& target, PendingFile& file);
    EntryOutcome Decode(const LocalEntry& local, EntryDecoder& decoder, OutputStage& output);
    std::optional<EntryOutcome> PlaceOutput(const CentralEntry& entry, const LocalEntry& local, const Target& target,
                                            PendingFile& file);
    void SetTime(OutputFile& file, const LocalEntry& local);
    void SetAttributes(const CentralEntry& entry, const std::string& path);
    EntryOutcome CheckCrc(const std::string& name, const LocalEntry& local, std::uint32_t crc);

    // The final report (final_report.cpp).
    void EndOfRun();
    void FinalReport(Open opened);

    bool ToFile() const { return !options_.testOnly && !options_.toMemory; }
    bool ToMemory() const { return options_.toMemory && !options_.testOnly; }
    void Skipped(const std::string& name, int reason, int error);
    bool Stopped() const;
    void Raise(RunLevel level);
    static bool HasHighBytes(const std::string& s);

    CallbackChannel& channel_;
    FileSystem& files_;
    CodePages& codes_;
    ExtractionOptions options_;

    std::string archivePath_;
    std::string baseFolder_;
    std::unique_ptr<std::uint8_t[]> input_;  // 32 KB of archive data
    std::unique_ptr<std::uint8_t[]> window_; // 32 KB of output
    std::unique_ptr<std::uint8_t[]> converted_; // line-end conversion doubles at most
    std::unique_ptr<ArchiveSource> archive_;
    std::unique_ptr<ArchiveSource> source_; // the archive behind a read-ahead
    ArchiveLayout layout_;
    std::uint64_t dataLimit_ = 0; // entries' data lies before this position
    bool prefixChecked_ = false;  // the first local header has confirmed the prefix

    enum EntryState : std::uint8_t { kNotSelected, kSelected, kRejected };
    std::vector<std::uint8_t> states_; // per directory entry, from the pre-scan
    std::uint32_t readable_ = 0;        // directory entries that could be read
    bool directoryComplete_ = false;    // every entry was read; the end record follows
    std::uint64_t directoryEnd_ = 0;    // position after the last entry read
    // Data ranges of the entries read so far: overlapping entries are refused.
    std::map<std::uint64_t, std::uint64_t> used_;

    // Passwords: the current one, whether the component said not to ask
    // again, and whether the command's password has been taken up.
    int passwordQuestions_ = 0;
    std::string currentPassword_;
    bool havePassword_ = false;
    bool noMoreQuestions_ = false;
    bool firstEncrypted_ = true;
    std::optional<TraditionalCipher> cipher_;
    bool dosNameWarned_ = false;

    RunLevel level_ = kRunClean;
    int selected_ = 0;
    int skipped_ = 0;
    int badPasswords_ = 0;
    int actedOn_ = 0;
    int tested_ = 0;
    bool ended_ = false; // an error or a stop ended the run early
    std::int32_t refusal_ = 0;
};

// The version line's numbers.
constexpr int kBuildMajor = 1, kBuildMinor = 79, kBuildRelease = 8, kBuildNumber = 1;
