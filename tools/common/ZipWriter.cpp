/*
 * Builds a zip archive in a caller's buffer. AddEntry appends each local header with its stored
 * bytes and remembers the entry. WriteDirectory then writes one central header per remembered
 * entry, and WriteEnd writes the end record pointing back at that directory. Offsets inside the
 * archive count from where the buffer ended when the writer was made, while Positions holds
 * absolute indexes. Crc32, Deflate and Encrypt prepare the stored bytes and the values a caller
 * puts into EntryFields.
 */
#include "tools/common/ZipWriter.h"

#include <limits>

#include <zlib.h>

namespace zipwrite {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;

// Low byte first, as zip stores every integer, so Add32 turns 0x12345678 into 78 56 34 12.
void Add16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Add32(Bytes& b, std::uint32_t v)
{
    Add16(b, static_cast<std::uint16_t>(v));
    Add16(b, static_cast<std::uint16_t>(v >> 16));
}

void Append(Bytes& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
}

} // namespace

ZipWriter::ZipWriter(Bytes& out) : out_(out), start_(out.size()) {}

void ZipWriter::AddEntry(const EntryFields& e, const std::uint8_t* stored, std::size_t storedSize)
{
    // Taken before any byte is written, so the offset is where this local header starts; the size
    // and the offset are narrowed to 32 bits, as no zip64 record is written.
    const Added a{e, static_cast<std::uint32_t>(storedSize), static_cast<std::uint32_t>(Offset())};
    positions_.local.push_back(out_.size());
    Add32(out_, kLocalHeaderSignature);
    Add16(out_, e.versionNeeded);
    Add16(out_, e.flags);
    Add16(out_, e.method);
    Add16(out_, e.dosTime);
    Add16(out_, e.dosDate);
    // With a data descriptor the local header carries zeros here, and the CRC and sizes follow the
    // data instead.
    Add32(out_, e.dataDescriptor ? 0 : e.crc);
    Add32(out_, e.dataDescriptor ? 0 : a.compressedSize);
    Add32(out_, e.dataDescriptor ? 0 : e.size);
    Add16(out_, static_cast<std::uint16_t>(e.localName.size()));
    Add16(out_, 0); // extra field length
    Append(out_, e.localName);
    out_.insert(out_.end(), stored, stored + storedSize);
    if (e.dataDescriptor) {
        Add32(out_, kDataDescriptorSignature);
        Add32(out_, e.crc);
        Add32(out_, a.compressedSize);
        Add32(out_, e.size);
    }
    added_.push_back(a);
}

void ZipWriter::WriteDirectory()
{
    positions_.directory = out_.size();
    // One central header per AddEntry call, in the same order; a.offset points back at the
    // matching local header.
    for (const Added& a : added_) {
        const EntryFields& e = a.fields;
        positions_.central.push_back(out_.size());
        Add32(out_, kCentralHeaderSignature);
        Add16(out_, e.versionMadeBy);
        Add16(out_, e.versionNeeded);
        Add16(out_, e.flags);
        Add16(out_, e.method);
        Add16(out_, e.dosTime);
        Add16(out_, e.dosDate);
        Add32(out_, e.crc);
        Add32(out_, a.compressedSize);
        Add32(out_, e.size);
        Add16(out_, static_cast<std::uint16_t>(e.name.size()));
        Add16(out_, static_cast<std::uint16_t>(e.extra.size()));
        Add16(out_, static_cast<std::uint16_t>(e.comment.size()));
        Add16(out_, 0); // disk number start
        Add16(out_, e.internalAttributes);
        Add32(out_, e.externalAttributes);
        Add32(out_, a.offset);
        Append(out_, e.name);
        Append(out_, e.extra);
        Append(out_, e.comment);
    }
}

void ZipWriter::WriteEnd(const std::string& comment, std::uint16_t thisDisk, std::uint16_t directoryDisk)
{
    // Taken before the end record is appended, because DirectorySize measures up to the end of
    // out; WriteDirectory must already have run.
    const std::uint32_t directorySize = static_cast<std::uint32_t>(DirectorySize());
    positions_.end = out_.size();
    Add32(out_, kEndRecordSignature);
    Add16(out_, thisDisk);
    Add16(out_, directoryDisk);
    Add16(out_, static_cast<std::uint16_t>(added_.size()));
    Add16(out_, static_cast<std::uint16_t>(added_.size()));
    Add32(out_, directorySize);
    Add32(out_, static_cast<std::uint32_t>(DirectoryOffset()));
    Add16(out_, static_cast<std::uint16_t>(comment.size()));
    Append(out_, comment);
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // crc32 takes a uInt length, so the data goes in pieces of at most 1 GiB, each continuing
        // the running value; 3 GiB takes three calls.
        const uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

DeflateResult Deflate(const Bytes& data, Bytes& out)
{
    if (data.size() > std::numeric_limits<uInt>::max() / 2)
        return DeflateResult::TooLarge;
    z_stream z{};
    // Window bits of -15 select raw Deflate with no zlib header or trailer.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return DeflateResult::NotStarted;
    // Sized by deflateBound so that one deflate call with Z_FINISH has room to finish; out is then
    // trimmed to the bytes produced, whatever the result.
    out.assign(deflateBound(&z, static_cast<uLong>(data.size())), 0);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? DeflateResult::Done : DeflateResult::NotFinished;
}

void Encrypt(Bytes& stored, const std::string& password, const TraditionalCipher::HeaderRandom& random,
             std::uint8_t check)
{
    // One cipher object makes the header and then encrypts the data; the header is inserted only
    // afterwards, so the stored bytes read header, then data.
    TraditionalCipher cipher(password);
    const auto header = cipher.MakeHeader(random, check);
    cipher.Encrypt(stored.data(), stored.size());
    stored.insert(stored.begin(), header.begin(), header.end());
}

} // namespace zipwrite
