// The pieces of an entry's data path, each alone: the source and cipher on
// the input side, the CRC and file stages on the output side, and the
// decoder loop that drives them with its limits on what an entry may write,
// and the read-ahead thread that may stand between the input and the loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "worker/engine/data_path.h"
#include "worker/engine/read_ahead.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Everything an input stage gives, in pieces of at most room bytes.
Bytes ReadAll(InputStage& input, std::size_t room)
{
    Bytes all, piece(room);
    while (input.Left() > 0) {
        std::size_t got = 0;
        if (!input.Read(piece.data(), room, got))
            break;
        all.insert(all.end(), piece.begin(), piece.begin() + got);
    }
    return all;
}

// An output stage that keeps what it is given, and can fail or stop at the
// n-th piece.
class Recorder final : public OutputStage {
public:
    StageResult Write(const std::uint8_t* data, std::size_t size) override
    {
        pieces.emplace_back(data, data + size);
        return pieces.size() == failAt ? failWith : StageResult::Ok;
    }
    Bytes All() const
    {
        Bytes all;
        for (const Bytes& p : pieces)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    std::vector<Bytes> pieces;
    std::size_t failAt = 0;
    StageResult failWith = StageResult::Ok;
};

// Copies its input to its output and is done after `total` bytes: the
// decoder of an entry whose stored size may disagree with its data.
class CopyDecoder final : public EntryDecoder {
public:
    explicit CopyDecoder(std::size_t total) : left_(total) {}
    Result Init(std::uint16_t, std::uint64_t) override { return Result::NeedInput; }
    Result Decode(const std::uint8_t* in, std::size_t inLength, std::size_t& consumed, std::uint8_t* out,
                  std::size_t outCapacity, std::size_t& produced) override
    {
        const std::size_t n = std::min({inLength, outCapacity, left_});
        std::copy(in, in + n, out);
        consumed = produced = n;
        left_ -= n;
        return left_ == 0 ? Result::Done : n == outCapacity ? Result::OutputFull : Result::NeedInput;
    }

private:
    std::size_t left_;
};

// A file whose writes fail from the n-th on (0: never).
class MemoryFile final : public OutputFile {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        if (++writes == failAt)
            return false;
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    TimeResult SetModifiedTime(std::uint16_t, std::uint16_t) override { return {}; }
    bool Flush(std::uint32_t&) override
    {
        ++flushes;
        return true;
    }
    void Close() override {}
    Bytes bytes;
    int flushes = 0;
    int writes = 0;
    int failAt = 0;
};

class OneFileSystem final : public FileSystem {
public:
    PathState Query(const std::string& path) override
    {
        PathState state;
        if (std::find(existing.begin(), existing.end(), path) != existing.end())
            state.kind = PathState::File;
        return state;
    }
    bool CreateFolder(const std::string&) override { return true; }
    std::unique_ptr<HeldFolder> HoldFolder(const std::string&, HoldRefusal& refusal) override
    {
        refusal = HoldRefusal::Failed;
        return nullptr;
    }
    std::unique_ptr<ArchiveSource> OpenArchive(const std::string&, std::uint32_t&) override { return nullptr; }
    std::unique_ptr<OutputFile> CreateTemporary(const std::string&, std::string& temporary, std::uint32_t&) override
    {
        temporary = "t";
        auto file = std::make_unique<MemoryFile>();
        file->failAt = failAt;
        current = file.get();
        return file;
    }
    bool ReplaceWith(const std::string&, const std::string& target, std::uint32_t&) override
    {
        flushedWhenReplaced.push_back(current->flushes);
        existing.push_back(target);
        return true;
    }
    void RemoveTemporary(const std::string&) override { ++removed; }
    bool SetAttributes(const std::string&, std::uint32_t, std::uint32_t&) override { return true; }
    std::string FullPath(const std::string& path) override { return path; }
    std::string ErrorText(std::uint32_t) override { return {}; }
    MemoryFile* current = nullptr;
    int failAt = 0;
    int removed = 0;
    std::vector<std::string> existing;
    // For each file put in place, the flushes it had had by then.
    std::vector<int> flushedWhenReplaced;
};

TEST(DataPath, SourceReadsItsRangeAndCipherDecryptsIt)
{
    const Bytes plain = B("the entry's own bytes, and no more");
    TraditionalCipher writer("pw");
    const TraditionalCipher::Header header = writer.MakeHeader({}, 0x5A);
    Bytes archive = B("before");
    archive.insert(archive.end(), header.begin(), header.end());
    Bytes secret = plain;
    writer.Encrypt(secret.data(), secret.size());
    archive.insert(archive.end(), secret.begin(), secret.end());
    archive.insert(archive.end(), {'a', 'f', 't', 'e', 'r'});
    MemorySource memory(archive.data(), archive.size());

    const std::uint64_t at = 6 + header.size();
    EntrySource raw(memory, at, secret.size());
    EXPECT_EQ(ReadAll(raw, 5), secret);

    TraditionalCipher reader("pw");
    ASSERT_TRUE(reader.CheckHeader(header, 0x5A));
    EntrySource source(memory, at, secret.size());
    CipherStage cipher(source, reader);
    EXPECT_EQ(ReadAll(cipher, 7), plain);

    // A range past the archive's end is a read failure, not a short read.
    EntrySource beyond(memory, archive.size() - 2, 4);
    std::uint8_t buffer[4];
    std::size_t got = 0;
    EXPECT_FALSE(beyond.Read(buffer, sizeof buffer, got));
}

TEST(DataPath, CrcAndFileStagesPassTheDecodedBytesOn)
{
    OneFileSystem files;
    PendingFile file(files);
    std::uint32_t error = 0;
    ASSERT_TRUE(file.Create("out", error));
    Recorder after;
    std::uint8_t lineEnds[64];
    FileStage fileStage(file, after, lineEnds);
    CrcStage crc(&fileStage);

    // A CR at the end of one piece meets its LF at the start of the next.
    for (const std::string piece : {"one\r", "\ntwo\n", "three\r"})
        ASSERT_EQ(crc.Write(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()), StageResult::Ok);
    const Bytes decoded = B("one\r\ntwo\nthree\r");
    EXPECT_EQ(crc.Value(), crc32(0, decoded.data(), static_cast<uInt>(decoded.size())));
    EXPECT_EQ(files.current->bytes, B("one\r\ntwo\r\nthree\r\n"));
    EXPECT_EQ(after.All(), decoded);
}

// A file that replaces another is on the disk before it takes its place;
// a new one is not flushed: nothing is lost with it when the power goes.
TEST(DataPath, APendingFileIsFlushedWhenItReplacesAFile)
{
    OneFileSystem files;
    files.existing = {"there"};
    for (const char* target : {"new", "there", "new"}) {
        PendingFile file(files);
        std::uint32_t error = 0;
        ASSERT_TRUE(file.Create(target, error));
        const Bytes piece = B("data");
        ASSERT_TRUE(file.File().Write(piece.data(), piece.size()));
        ASSERT_TRUE(file.PutInPlace(target, error));
    }
    // The second "new" replaces the first.
    EXPECT_EQ(files.flushedWhenReplaced, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(files.removed, 0);
}

TEST(DataPath, FailedWriteStopsTheChainAndThePendingFileGoes)
{
    OneFileSystem files;
    files.failAt = 2;
    Recorder after;
    {
        PendingFile file(files);
        std::uint32_t error = 0;
        ASSERT_TRUE(file.Create("out", error));
        FileStage fileStage(file, after, nullptr);
        const Bytes piece = B("data");
        EXPECT_EQ(fileStage.Write(piece.data(), piece.size()), StageResult::Ok);
        EXPECT_EQ(fileStage.Write(piece.data(), piece.size()), StageResult::WriteFailed);
    }
    EXPECT_EQ(after.pieces.size(), 1u);
    EXPECT_EQ(files.removed, 1);
}

struct DecodeCase {
    const char* what;
    std::size_t stored;   // bytes the archive holds for the entry
    std::size_t decoded;  // bytes the decoder gives before it is done
    std::uint64_t size;   // the entry's size, as the headers say
    bool toBlock;
    std::size_t failAt;   // the output piece that fails or stops (0: none)
    StageResult failWith;
    DecodeEnd expected;
};

class DecodeLoop : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeLoop, EndsAsTheEntryDeserves)
{
    const DecodeCase& c = GetParam();
    Bytes archive(c.stored);
    for (std::size_t i = 0; i < archive.size(); ++i)
        archive[i] = static_cast<std::uint8_t>(i * 7);
    MemorySource memory(archive.data(), archive.size());
    EntrySource source(memory, 0, c.stored == 0 ? 0 : c.stored + (c.expected == DecodeEnd::ReadFailed ? 1 : 0));
    CopyDecoder decoder(c.decoded);
    Recorder output;
    output.failAt = c.failAt;
    output.failWith = c.failWith;

    Bytes input(16), window(8);
    Bytes block(c.size + 4, 0xEE); // a guard after the entry's size
    DecodeBuffers buffers;
    buffers.input = input.data();
    buffers.inputSize = input.size();
    buffers.window = window.data();
    buffers.windowSize = window.size();
    buffers.block = c.toBlock ? block.data() : nullptr;

    EXPECT_EQ(RunDecoder(source, decoder, output, c.size, buffers), c.expected) << c.what;
    for (std::size_t i = c.size; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0xEE) << c.what << ": written past the entry's size";
    for (const Bytes& piece : output.pieces)
        EXPECT_LE(piece.size(), window.size()) << c.what;
    if (c.expected == DecodeEnd::Done) {
        EXPECT_EQ(output.All(), Bytes(archive.begin(), archive.begin() + c.size)) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DecodeLoop,
    testing::Values(
        DecodeCase{"whole, through the window", 50, 50, 50, false, 0, StageResult::Ok, DecodeEnd::Done},
        DecodeCase{"whole, into the block", 50, 50, 50, true, 0, StageResult::Ok, DecodeEnd::Done},
        DecodeCase{"empty", 0, 0, 0, false, 0, StageResult::Ok, DecodeEnd::Done},
        DecodeCase{"more than its size, window", 50, 50, 40, false, 0, StageResult::Ok, DecodeEnd::DataError},
        DecodeCase{"more than its size, block", 50, 50, 40, true, 0, StageResult::Ok, DecodeEnd::DataError},
        DecodeCase{"less than its size", 30, 30, 40, true, 0, StageResult::Ok, DecodeEnd::DataError},
        DecodeCase{"archive ends early", 30, 40, 40, false, 0, StageResult::Ok, DecodeEnd::ReadFailed},
        DecodeCase{"write fails", 50, 50, 50, false, 2, StageResult::WriteFailed, DecodeEnd::WriteFailed},
        DecodeCase{"stopped, block", 50, 50, 50, true, 3, StageResult::Stopped, DecodeEnd::Stopped}));

// ---- Read-ahead -------------------------------------------------------------

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// Stored bytes given in pieces of the sizes of a pattern (never more than
// the room), failing, or throwing, at the read that would reach failAt.
class PatternInput final : public InputStage {
public:
    PatternInput(const Bytes& bytes, std::vector<std::size_t> sizes, std::size_t failAt, bool throws)
        : bytes_(bytes), sizes_(std::move(sizes)), failAt_(failAt), throws_(throws)
    {
    }
    bool Read(std::uint8_t* buffer, std::size_t room, std::size_t& got) override
    {
        const std::size_t n = std::min({room, sizes_[reads_++ % sizes_.size()], bytes_.size() - at_});
        if (failAt_ != kNever && at_ + n > failAt_) {
            if (throws_)
                throw std::bad_alloc();
            return false;
        }
        std::copy(bytes_.begin() + at_, bytes_.begin() + at_ + n, buffer);
        at_ += n;
        got = n;
        return true;
    }
    std::uint64_t Left() const override { return bytes_.size() - at_; }

private:
    const Bytes& bytes_;
    std::vector<std::size_t> sizes_;
    std::size_t failAt_;
    bool throws_;
    std::size_t at_ = 0;
    std::size_t reads_ = 0;
};

// What the decoder loop saw of its input: each read's result, size and the
// Left() after it.
class Tap final : public InputStage {
public:
    explicit Tap(InputStage& inner) : inner_(inner) {}
    bool Read(std::uint8_t* buffer, std::size_t room, std::size_t& got) override
    {
        const bool ok = inner_.Read(buffer, room, got);
        seen.push_back({ok ? got : kNever, inner_.Left()});
        return ok;
    }
    std::uint64_t Left() const override { return inner_.Left(); }
    std::vector<std::pair<std::size_t, std::uint64_t>> seen;

private:
    InputStage& inner_;
};

struct AheadCase {
    const char* what;
    std::size_t stored;            // stored bytes
    std::size_t decoded;           // bytes the entry has (the decoder's end)
    std::vector<std::size_t> sizes; // the inner stage's pieces, by turns
    bool encrypted;
    std::size_t failAt;            // the stored byte whose read fails (kNever: none)
    bool throws;                   // the failing read throws instead
    DecodeEnd expected;
};

void PrintTo(const AheadCase& c, std::ostream* os)
{
    *os << c.what;
}

struct ChainRun {
    DecodeEnd end;
    Bytes output;
    std::vector<std::pair<std::size_t, std::uint64_t>> seen;
};

ChainRun RunChain(const AheadCase& c, const Bytes& stored, bool readAhead)
{
    PatternInput source(stored, c.sizes, c.failAt, readAhead && c.throws);
    TraditionalCipher cipher("pw");
    std::optional<CipherStage> decrypt;
    if (c.encrypted)
        decrypt.emplace(source, cipher);
    InputStage& chain = decrypt ? static_cast<InputStage&>(*decrypt) : source;
    Bytes input(4096), window(1000);
    std::optional<ReadAheadStage> ahead;
    if (readAhead) {
        ahead.emplace(chain, input.size(), 3);
        EXPECT_TRUE(ahead->Start());
    }
    Tap tap(ahead ? static_cast<InputStage&>(*ahead) : chain);
    CopyDecoder decoder(c.decoded);
    Recorder output;
    DecodeBuffers buffers;
    buffers.input = input.data();
    buffers.inputSize = input.size();
    buffers.window = window.data();
    buffers.windowSize = window.size();
    const DecodeEnd end = RunDecoder(tap, decoder, output, c.decoded, buffers);
    return {end, output.All(), tap.seen};
}

class ReadAhead : public testing::TestWithParam<AheadCase> {};

// The decoder loop meets the same pieces, the same Left() and the same end
// with the read-ahead thread as without it.
TEST_P(ReadAhead, GivesWhatTheChainGivesWithoutIt)
{
    const AheadCase& c = GetParam();
    Bytes plain(c.stored);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    Bytes stored = plain;
    if (c.encrypted) {
        TraditionalCipher writer("pw");
        writer.Encrypt(stored.data(), stored.size());
    }

    const ChainRun alone = RunChain(c, stored, false);
    const ChainRun ahead = RunChain(c, stored, true);
    EXPECT_EQ(alone.end, c.expected) << c.what;
    EXPECT_EQ(ahead.end, alone.end) << c.what;
    EXPECT_EQ(ahead.seen, alone.seen) << c.what;
    EXPECT_EQ(ahead.output, alone.output) << c.what;
    if (c.expected == DecodeEnd::Done) {
        EXPECT_EQ(ahead.output, Bytes(plain.begin(), plain.begin() + c.decoded)) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ReadAhead,
    testing::Values(
        AheadCase{"whole, pieces of every size", 100000, 100000, {1, 4096, 7, 0, 3000, 4095}, false, kNever, false,
                  DecodeEnd::Done},
        AheadCase{"whole, encrypted", 100000, 100000, {4096, 513}, true, kNever, false, DecodeEnd::Done},
        AheadCase{"smaller than the ring", 10, 10, {4096}, true, kNever, false, DecodeEnd::Done},
        AheadCase{"fails in the middle", 100000, 100000, {4096, 100}, true, 50000, false, DecodeEnd::ReadFailed},
        AheadCase{"throws in the middle", 100000, 100000, {4096, 100}, true, 50000, true, DecodeEnd::ReadFailed},
        AheadCase{"fails at once", 100000, 100000, {4096}, false, 0, false, DecodeEnd::ReadFailed},
        AheadCase{"fails in the last piece", 100000, 100000, {4096}, false, 99999, false, DecodeEnd::ReadFailed},
        // Read ahead past the entry's end, the failure is never reached.
        AheadCase{"done before the failure", 100000, 60000, {4096}, true, 70000, false, DecodeEnd::Done},
        AheadCase{"throws after the end", 100000, 60000, {4096}, false, 70000, true, DecodeEnd::Done}));

// Endless stored bytes, counted as they are read.
class EndlessInput final : public InputStage {
public:
    bool Read(std::uint8_t* buffer, std::size_t room, std::size_t& got) override
    {
        std::fill(buffer, buffer + room, std::uint8_t{0x5A});
        got = room;
        ++reads;
        return true;
    }
    std::uint64_t Left() const override { return std::uint64_t{1} << 40; }
    std::atomic<int> reads{0};
};

class ThrowAt final : public OutputStage {
public:
    StageResult Write(const std::uint8_t*, std::size_t) override { throw std::runtime_error("the output broke"); }
};

// An entry ended early (a stop, an exception through the loop) stops the
// thread at once: nothing is read after the stage is gone.
TEST(ReadAhead, EndingEarlyStopsTheThread)
{
    for (const bool throws : {false, true}) {
        EndlessInput endless;
        const auto started = std::chrono::steady_clock::now();
        {
            ReadAheadStage ahead(endless, 4096, 3);
            ASSERT_TRUE(ahead.Start());
            CopyDecoder decoder(1u << 30);
            Recorder stops;
            stops.failAt = 3;
            stops.failWith = StageResult::Stopped;
            ThrowAt breaks;
            Bytes input(4096), window(1000);
            DecodeBuffers buffers;
            buffers.input = input.data();
            buffers.inputSize = input.size();
            buffers.window = window.data();
            buffers.windowSize = window.size();
            if (throws) {
                EXPECT_THROW(RunDecoder(ahead, decoder, breaks, 1u << 30, buffers), std::runtime_error);
            } else {
                EXPECT_EQ(RunDecoder(ahead, decoder, stops, 1u << 30, buffers), DecodeEnd::Stopped);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the ring fills
        }
        const int reads = endless.reads;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_LE(reads, 1 + 3 + 1); // the piece taken, the ring, one being read
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(endless.reads, reads);
    }
}

} // namespace
