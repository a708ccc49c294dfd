// An entry's data: the password that unlocks it, then the data path of
// data_path.h (source, cipher, decoder, CRC, output; the first two on a
// thread of their own for a large entry, read_ahead.h), then the file put
// in place with its time and attributes. The password state lasts the run:
// a password that unlocked one entry is tried first on the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/crypto/TraditionalCipher.h"
#include "worker/engine/central_directory.h"
#include "worker/engine/data_path.h"
#include "worker/engine/entry_outcome.h"
#include "worker/engine/extraction_options.h"
#include "worker/engine/local_header.h"
#include "worker/engine/platform.h"
#include "worker/engine/stage_types.h"

class CallbackChannel;

class EntryData {
public:
    EntryData(CallbackChannel& channel, FileSystem& files, CodePages& codes, const ExtractionOptions& options,
              RunTally& tally);
    ~EntryData();

    // The run's buffers; false when memory is short (said so).
    bool AllocateBuffers();

    // Finds the password of an encrypted entry, reading its encryption
    // header through the run's buffered reader: an entry left locked is
    // skipped (its outcome), one that opens goes on.
    std::optional<EntryOutcome> Unlock(const std::string& name, const LocalEntry& local, ArchiveSource& source);
    // Decodes an unlocked entry into its output. Its data is read from the
    // archive itself, which a read-ahead thread has to itself meanwhile.
    EntryOutcome Extract(const CentralEntry& entry, const LocalEntry& local, const std::string& name,
                         const Target& target, ArchiveSource& archive);

    // Encrypted entries skipped for want of their password.
    int BadPasswords() const { return badPasswords_; }

private:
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

    bool ObtainPassword(const std::string& name, const LocalEntry& local, ArchiveSource& source);
    bool TestPassword(const std::string& password, const TraditionalCipher::Header& header, std::uint8_t check);
    std::optional<EntryOutcome> FitMemoryBlock(const LocalEntry& local);
    std::optional<EntryOutcome> OpenOutput(const Target& target, PendingFile& file);
    EntryOutcome Decode(const LocalEntry& local, EntryDecoder& decoder, OutputStage& output, ArchiveSource& archive);
    std::optional<EntryOutcome> PlaceOutput(const CentralEntry& entry, const LocalEntry& local, const std::string& name,
                                            const Target& target, PendingFile& file);
    void SetTime(OutputFile& file, const LocalEntry& local);
    void SetAttributes(const CentralEntry& entry, const std::string& path);
    EntryOutcome CheckCrc(const std::string& name, const LocalEntry& local, std::uint32_t crc);

    CallbackChannel& channel_;
    FileSystem& files_;
    CodePages& codes_;
    const ExtractionOptions& options_;
    RunTally& tally_;

    std::unique_ptr<std::uint8_t[]> input_;     // 32 KB of archive data
    std::unique_ptr<std::uint8_t[]> window_;    // 32 KB of output
    std::unique_ptr<std::uint8_t[]> converted_; // line-end conversion doubles at most
    // The caller's block: the command's, or the one the component handed
    // for the last entry of a run from memory.
    std::uint8_t* outBlock_;
    std::uint32_t outBlockSize_;

    // Passwords: the current one, whether the component said not to ask
    // again, and whether the command's password has been taken up.
    int passwordQuestions_;
    std::string currentPassword_;
    bool havePassword_ = false;
    bool noMoreQuestions_ = false;
    bool firstEncrypted_ = true;
    std::optional<TraditionalCipher> cipher_; // the current entry's
    int badPasswords_ = 0;
};
