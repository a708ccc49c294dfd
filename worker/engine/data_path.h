// An entry's data on its way from the archive to its output, as pieces
// chained one to the next:
//
//   source -> cipher -> decoder -> CRC -> output -> progress
//
// The source reads the entry's stored bytes; the cipher decrypts them when
// the entry is encrypted; the decoder (by method, EntryDecoder) expands
// them; the CRC is taken over what the decoder produced; the output is the
// file, or nothing when testing or when the decoder wrote straight into the
// caller's block; the progress report comes last and carries a stop back.
// Each piece stands alone; RunDecoder drives the chain for one entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/crypto/TraditionalCipher.h"
#include "worker/engine/entry_decoder.h"
#include "worker/engine/line_ends.h"
#include "worker/engine/platform.h"

class CallbackChannel;

// The input side: pieces of stored bytes, in order.
class InputStage {
public:
    virtual ~InputStage() = default;
    // Reads the next piece, at most room bytes, and says how many came;
    // false when the archive cannot be read.
    virtual bool Read(std::uint8_t* buffer, std::size_t room, std::size_t& got) = 0;
    // Stored bytes not yet read.
    virtual std::uint64_t Left() const = 0;
};

// The source: length bytes of the archive from position on.
class EntrySource final : public InputStage {
public:
    EntrySource(ArchiveSource& archive, std::uint64_t position, std::uint64_t length)
        : archive_(archive), position_(position), left_(length)
    {
    }
    bool Read(std::uint8_t* buffer, std::size_t room, std::size_t& got) override;
    std::uint64_t Left() const override { return left_; }

private:
    ArchiveSource& archive_;
    std::uint64_t position_;
    std::uint64_t left_;
};

// The cipher: the traditional decryption of what the stage before it reads,
// with a cipher whose keys the encryption header has already advanced.
class CipherStage final : public InputStage {
public:
    CipherStage(InputStage& inner, TraditionalCipher& cipher) : inner_(inner), cipher_(cipher) {}
    bool Read(std::uint8_t* buffer, std::size_t room, std::size_t& got) override;
    std::uint64_t Left() const override { return inner_.Left(); }

private:
    InputStage& inner_;
    TraditionalCipher& cipher_;
};

// The output side: pieces of decoded bytes, in order.
enum class StageResult { Ok, WriteFailed, Stopped };

class OutputStage {
public:
    virtual ~OutputStage() = default;
    virtual StageResult Write(const std::uint8_t* data, std::size_t size) = 0;
};

// The CRC over every byte that passes, handed on to the next stage if any.
class CrcStage final : public OutputStage {
public:
    explicit CrcStage(OutputStage* next);
    StageResult Write(const std::uint8_t* data, std::size_t size) override;
    std::uint32_t Value() const { return crc_; }

private:
    OutputStage* next_;
    std::uint32_t crc_;
};

// A file output under its temporary name beside the target. It takes the
// target's place only once the entry is whole; on every other way out
// (a data or write error, a full disk, a stop, an exception) it is deleted,
// and a file that was there stays as it was.
class PendingFile {
public:
    explicit PendingFile(FileSystem& files) : files_(files) {}
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    bool Create(const std::string& target, std::uint32_t& error);
    OutputFile& File() { return *file_; }
    // Closes the file and puts it in place, flushed to the disk first when
    // it replaces a file; kept for deletion on failure.
    bool PutInPlace(const std::string& target, std::uint32_t& error);

private:
    FileSystem& files_;
    std::unique_ptr<OutputFile> file_;
    std::string temporary_;
};

// The file output: the bytes written to the pending file, text entries'
// line ends converted on the way (into lineEndBuffer, which holds twice the
// largest piece; none leaves the bytes as they are). The next stage sees
// the bytes as decoded.
class FileStage final : public OutputStage {
public:
    FileStage(PendingFile& file, OutputStage& next, std::uint8_t* lineEndBuffer)
        : file_(file), next_(next), lineEndBuffer_(lineEndBuffer)
    {
    }
    StageResult Write(const std::uint8_t* data, std::size_t size) override;

private:
    PendingFile& file_;
    OutputStage& next_;
    std::uint8_t* lineEndBuffer_;
    LineEndConverter lineEnds_;
};

// The progress report of each piece; the component's stop comes back here.
class ProgressStage final : public OutputStage {
public:
    explicit ProgressStage(CallbackChannel& channel) : channel_(channel) {}
    StageResult Write(const std::uint8_t* data, std::size_t size) override;

private:
    CallbackChannel& channel_;
};

// Where the decoder reads and writes.
struct DecodeBuffers {
    std::uint8_t* input = nullptr;  // the input buffer
    std::size_t inputSize = 0;
    std::uint8_t* window = nullptr; // the output window, passed on whenever it is full
    std::size_t windowSize = 0;
    // The caller's block, of at least the entry's size: when set, the decoder
    // writes into it directly and it is passed on in pieces of windowSize.
    std::uint8_t* block = nullptr;
};

enum class DecodeEnd { Done, ReadFailed, DataError, NoMemory, WriteFailed, Stopped };

// Decodes one entry of size bytes from input to output. No more than size
// bytes are ever written: a decoder with more to give makes the entry
// fail, tried on a one-byte scratch so that nothing spills; one that gives
// less is damaged data too.
DecodeEnd RunDecoder(InputStage& input, EntryDecoder& decoder, OutputStage& output, std::uint64_t size,
                     const DecodeBuffers& buffers);
