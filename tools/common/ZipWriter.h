// The one writer of zip archives: the setup's payload (mkpayload) and the
// tests' archives are made by it. For each entry a local header and its
// data, then the central directory and the end record; no zip64 records.
// The caller says what every header field holds, so that the tests can
// also make archives whose headers claim what the data does not have.
// Portable: it builds natively for the tools and the native tests, and for
// Windows for the tests under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/crypto/TraditionalCipher.h"

namespace zipwrite {

using Bytes = std::vector<std::uint8_t>;

// What the headers of one entry say (the compressed size is that of the
// bytes stored, the offset where its local header lands).
struct EntryFields {
    std::string name;      // in the central header
    std::string localName; // in the local header
    std::uint16_t versionMadeBy = 20; // high byte: host (0 MS-DOS, 3 Unix, 11 NTFS)
    std::uint16_t versionNeeded = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::string extra;   // the central header's extra field (the local one has none)
    std::string comment; // the entry's comment
    // Zeros for the CRC and sizes in the local header, and a data
    // descriptor with them after the data (the caller sets flag bit 3).
    bool dataDescriptor = false;
};

// Where the records landed, as positions in the output (bytes that were in
// it before the archive included).
struct Positions {
    std::vector<std::size_t> local;   // of each local header
    std::vector<std::size_t> central; // of each central header
    std::size_t directory = 0;
    std::size_t end = 0;
};

// Appends an archive to `out`. Offsets in the archive count from where it
// starts, so bytes already in `out` stand before it as a self-extractor's
// program does. Steps in this order: AddEntry for each entry,
// WriteDirectory, WriteEnd.
class ZipWriter {
public:
    explicit ZipWriter(Bytes& out);

    // The offset the next local header gets (and, after the entries, the
    // directory's).
    std::uint64_t Offset() const { return out_.size() - start_; }
    void AddEntry(const EntryFields& entry, const std::uint8_t* stored, std::size_t storedSize);
    void WriteDirectory();
    std::uint64_t DirectoryOffset() const { return positions_.directory - start_; }
    std::uint64_t DirectorySize() const { return out_.size() - positions_.directory; }
    void WriteEnd(const std::string& comment = {}, std::uint16_t thisDisk = 0, std::uint16_t directoryDisk = 0);

    const Positions& Where() const { return positions_; }

private:
    struct Added {
        EntryFields fields;
        std::uint32_t compressedSize;
        std::uint32_t offset;
    };

    Bytes& out_;
    std::size_t start_;
    std::vector<Added> added_;
    Positions positions_;
};

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

// Raw Deflate (no zlib wrapper) at the strongest level, as our archives
// hold it.
enum class DeflateResult { Done, TooLarge, NotStarted, NotFinished };
DeflateResult Deflate(const Bytes& data, Bytes& out);

// Encrypts `stored` in place with the traditional cipher and puts its
// 12-byte header in front. `check` is the header's last byte: the CRC's
// high byte, or the time's high byte when a data descriptor follows.
void Encrypt(Bytes& stored, const std::string& password, const TraditionalCipher::HeaderRandom& random,
             std::uint8_t check);

} // namespace zipwrite
