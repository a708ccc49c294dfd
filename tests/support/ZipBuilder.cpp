/*
 * Builds ZIP archives byte by byte for tests. A FixtureArchive collects FixtureEntry records, and
 * Build turns each one into zipwrite::EntryFields, deflates or keeps its data, may encrypt it with
 * the traditional cipher, and passes it to a ZipWriter that writes after a stub of 'S' bytes.
 * Build then records in layout where the writer put things, and BuildZip hands that layout to its
 * caller. The other helpers make entries (Stored, TwoFiles, TinyZip) and byte buffers (Text,
 * PseudoProgram), or pad and patch finished archives (Prepend, AppendBytes, Put16, Put32).
 */
#include "tests/support/ZipBuilder.h"

#include <stdexcept>
#include <utility>

#include "core/crypto/TraditionalCipher.h"

std::uint32_t Crc32(const Bytes& data)
{
    return zipwrite::Crc32(data.data(), data.size());
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Prepend(Bytes z, std::size_t count, std::uint8_t fill)
{
    z.insert(z.begin(), count, fill);
    return z;
}

Bytes AppendBytes(Bytes z, std::size_t count, std::uint8_t fill)
{
    z.insert(z.end(), count, fill);
    return z;
}

// Writes little-endian through at(), which throws std::out_of_range rather than growing the buffer
// when at + 1 is past the end.
void Put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    // Low half first, so 0x12345678 is written as 78 56 34 12.
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

Bytes PseudoProgram(std::size_t size, std::uint32_t seed)
{
    static const char* const words[] = {"GetProcAddress", "LoadLibraryA", "kernel32.dll", "TForm1", "Ostrakine",
                                        "%s: %d", "SOFTWARE\\Corvenna", "ExitProcess", "\x8B\x45\xFC\x89\x45\xF8"};
    Bytes out;
    out.reserve(size);
    // Seed 0 gives x = 1 and not a zero state, which the xorshift steps would keep at zero
    // forever.
    std::uint32_t x = seed * 2654435761u + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (out.size() < size) {
        const std::uint32_t r = next();
        // Cases 0–1 add a word (2 in 8), case 2 adds zeros (1 in 8), cases 3–4 add an integer (2
        // in 8), and 5–7 add noise (3 in 8).
        switch (r % 8) {
        case 0: case 1: { // a word
            const char* w = words[(r >> 8) % (sizeof words / sizeof words[0])];
            while (*w != '\0')
                out.push_back(static_cast<std::uint8_t>(*w++));
            break;
        }
        case 2: // a run of zeros, as padding between sections
            // Adds 4 to 31 zero bytes.
            out.insert(out.end(), 4 + (r >> 8) % 28, 0);
            break;
        case 3: case 4: { // a little-endian small integer (an address or count)
            const std::uint32_t v = (r >> 8) & 0xFFFF;
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(0);
            out.push_back(0);
            break;
        }
        default: // code-like noise
            for (int i = 0; i < 6; ++i)
                out.push_back(static_cast<std::uint8_t>(next() & ((r & 0x300) == 0x300 ? 0xFF : 0x8F)));
        }
    }
    // The last item may run past size, and this trims it to exactly size.
    out.resize(size);
    return out;
}

FixtureArchive& FixtureArchive::Add(FixtureEntry e)
{
    entries.push_back(std::move(e));
    return *this;
}

Bytes FixtureArchive::Build()
{
    // The stub comes before the first local header, so every offset the writer records includes
    // stubSize.
    Bytes out(stubSize, 'S');
    zipwrite::ZipWriter writer(out);
    for (const FixtureEntry& e : entries) {
        zipwrite::EntryFields f;
        f.name = e.name;
        // An empty localName gives the local header the same name as the central directory.
        f.localName = e.localName.empty() ? e.name : e.localName;
        f.versionMadeBy = e.versionMadeBy;
        f.versionNeeded = e.versionNeeded;
        f.method = e.method;
        f.dosTime = e.dosTime;
        f.dosDate = e.dosDate;
        // An engaged crc or size is written as given, even when it is wrong for the data;
        // otherwise it is computed from the uncompressed data.
        f.crc = e.crc ? *e.crc : Crc32(e.data);
        f.size = e.size ? *e.size : static_cast<std::uint32_t>(e.data.size());
        f.internalAttributes = e.internalAttributes;
        f.externalAttributes = e.externalAttributes;
        f.extra = e.extra;
        f.comment = e.comment;
        f.dataDescriptor = e.dataDescriptor;
        f.flags = e.methodFlags;
        if (e.dataDescriptor)
            f.flags |= 0x0008;
        // Bytes in compressed are used exactly as given. Otherwise method 8 deflates data, and any
        // other method stores data unchanged.
        Bytes stored = e.compressed;
        if (stored.empty() && e.method == 8) {
            if (zipwrite::Deflate(e.data, stored) != zipwrite::DeflateResult::Done)
                throw std::runtime_error("deflate");
        } else if (stored.empty()) {
            stored = e.data;
        }
        if (!e.password.empty()) {
            f.flags |= 0x0001;
            TraditionalCipher::HeaderRandom random{};
            for (std::size_t i = 0; i < random.size(); ++i)
                random[i] = static_cast<std::uint8_t>(i * 37 + e.name.size());
            // With a data descriptor the check byte is the high byte of dosTime; without one it is
            // the top byte of the CRC.
            const std::uint8_t check =
                e.dataDescriptor ? static_cast<std::uint8_t>(e.dosTime >> 8) : static_cast<std::uint8_t>(f.crc >> 24);
            zipwrite::Encrypt(stored, e.password, random, check);
        }
        writer.AddEntry(f, stored.data(), stored.size());
    }
    writer.WriteDirectory();
    writer.WriteEnd(comment, thisDisk, directoryDisk);
    layout = writer.Where();
    return out;
}

Bytes BuildZip(const std::vector<FixtureEntry>& entries, FixtureLayout* layout, std::size_t stubSize)
{
    FixtureArchive archive;
    archive.entries = entries;
    archive.stubSize = stubSize;
    Bytes out = archive.Build();
    if (layout != nullptr)
        *layout = archive.layout;
    return out;
}

FixtureEntry Stored(std::string name, const std::string& data, std::uint8_t host, std::uint8_t version,
                    std::uint16_t flags, std::string extra, std::string comment, std::uint32_t crc)
{
    FixtureEntry e;
    // 0x10 marks a name ending in '/' as a folder; any other name gets 0x20.
    e.externalAttributes = !name.empty() && name.back() == '/' ? 0x10 : 0x20;
    e.name = std::move(name);
    e.data = Text(data);
    e.method = 0;
    e.versionNeeded = 10;
    // Host goes in the high byte and version in the low byte, so host 3 with version 20 gives
    // 0x0314.
    e.versionMadeBy = static_cast<std::uint16_t>(host << 8 | version);
    e.dosTime = 0;
    e.dosDate = 0x5A21;
    e.methodFlags = flags;
    e.extra = std::move(extra);
    e.comment = std::move(comment);
    // Assigning here always engages the optional, so Build uses this value and never computes a
    // CRC.
    e.crc = crc;
    return e;
}

FixtureArchive TwoFiles()
{
    FixtureArchive a;
    a.Add(Stored("a.txt", "alpha")).Add(Stored("dir/b.txt", "bravo"));
    return a;
}

Bytes TinyZip(const std::string& comment, std::uint16_t thisDisk, std::uint16_t directoryDisk)
{
    FixtureEntry e;
    e.name = "a.txt";
    e.data = Text("hi");
    e.method = 0;
    e.versionNeeded = 10;
    e.dosTime = 0;
    e.dosDate = 0;
    e.externalAttributes = 0;
    // An engaged 0 is written as the CRC in place of the CRC of "hi".
    e.crc = 0;
    FixtureArchive a;
    a.Add(e);
    a.comment = comment;
    a.thisDisk = thisDisk;
    a.directoryDisk = directoryDisk;
    return a.Build();
}
