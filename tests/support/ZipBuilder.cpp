#include "tests/support/ZipBuilder.h"

#include <stdexcept>
#include <utility>

#include <zlib.h>

#include "core/crypto/TraditionalCipher.h"

namespace {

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

Bytes Deflate(const Bytes& data)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

} // namespace

std::uint32_t Crc32(const Bytes& data)
{
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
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

void Put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

Bytes PseudoProgram(std::size_t size, std::uint32_t seed)
{
    static const char* const words[] = {"GetProcAddress", "LoadLibraryA", "kernel32.dll", "TForm1", "Ostrakine",
                                        "%s: %d", "SOFTWARE\\Corvenna", "ExitProcess", "\x8B\x45\xFC\x89\x45\xF8"};
    Bytes out;
    out.reserve(size);
    std::uint32_t x = seed * 2654435761u + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (out.size() < size) {
        const std::uint32_t r = next();
        switch (r % 8) {
        case 0: case 1: { // a word
            const char* w = words[(r >> 8) % (sizeof words / sizeof words[0])];
            while (*w != '\0')
                out.push_back(static_cast<std::uint8_t>(*w++));
            break;
        }
        case 2: // a run of zeros, as padding between sections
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
    Bytes out(stubSize, 'S');
    struct Made {
        std::uint32_t crc, compressed, size, offset;
        std::uint16_t flags;
    };
    std::vector<Made> made;
    FixtureLayout l;
    for (const FixtureEntry& e : entries) {
        const std::uint32_t crc = e.crc ? *e.crc : Crc32(e.data);
        Bytes stored = !e.compressed.empty() ? e.compressed : e.method == 8 ? Deflate(e.data) : e.data;
        std::uint16_t flags = e.methodFlags;
        if (e.dataDescriptor)
            flags |= 0x0008;
        if (!e.password.empty()) {
            flags |= 0x0001;
            TraditionalCipher cipher(e.password);
            TraditionalCipher::HeaderRandom random{};
            for (std::size_t i = 0; i < random.size(); ++i)
                random[i] = static_cast<std::uint8_t>(i * 37 + e.name.size());
            const std::uint8_t check =
                e.dataDescriptor ? static_cast<std::uint8_t>(e.dosTime >> 8) : static_cast<std::uint8_t>(crc >> 24);
            const auto header = cipher.MakeHeader(random, check);
            cipher.Encrypt(stored.data(), stored.size());
            stored.insert(stored.begin(), header.begin(), header.end());
        }
        const std::string& localName = e.localName.empty() ? e.name : e.localName;
        const std::uint32_t size = e.size ? *e.size : static_cast<std::uint32_t>(e.data.size());
        const Made m{crc, static_cast<std::uint32_t>(stored.size()), size,
                     static_cast<std::uint32_t>(out.size() - stubSize), flags};
        made.push_back(m);
        l.local.push_back(out.size());
        Add32(out, 0x04034B50);
        Add16(out, e.versionNeeded);
        Add16(out, flags);
        Add16(out, e.method);
        Add16(out, e.dosTime);
        Add16(out, e.dosDate);
        Add32(out, e.dataDescriptor ? 0 : m.crc);
        Add32(out, e.dataDescriptor ? 0 : m.compressed);
        Add32(out, e.dataDescriptor ? 0 : m.size);
        Add16(out, static_cast<std::uint16_t>(localName.size()));
        Add16(out, 0);
        Append(out, localName);
        out.insert(out.end(), stored.begin(), stored.end());
        if (e.dataDescriptor) {
            Add32(out, 0x08074B50);
            Add32(out, m.crc);
            Add32(out, m.compressed);
            Add32(out, m.size);
        }
    }
    l.directory = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FixtureEntry& e = entries[i];
        const Made& m = made[i];
        l.central.push_back(out.size());
        Add32(out, 0x02014B50);
        Add16(out, e.versionMadeBy);
        Add16(out, e.versionNeeded);
        Add16(out, m.flags);
        Add16(out, e.method);
        Add16(out, e.dosTime);
        Add16(out, e.dosDate);
        Add32(out, m.crc);
        Add32(out, m.compressed);
        Add32(out, m.size);
        Add16(out, static_cast<std::uint16_t>(e.name.size()));
        Add16(out, static_cast<std::uint16_t>(e.extra.size()));
        Add16(out, static_cast<std::uint16_t>(e.comment.size()));
        Add16(out, 0);
        Add16(out, e.internalAttributes);
        Add32(out, e.externalAttributes);
        Add32(out, m.offset);
        Append(out, e.name);
        Append(out, e.extra);
        Append(out, e.comment);
    }
    l.end = out.size();
    Add32(out, 0x06054B50);
    Add16(out, thisDisk);
    Add16(out, directoryDisk);
    Add16(out, static_cast<std::uint16_t>(entries.size()));
    Add16(out, static_cast<std::uint16_t>(entries.size()));
    Add32(out, static_cast<std::uint32_t>(l.end - l.directory));
    Add32(out, static_cast<std::uint32_t>(l.directory - stubSize));
    Add16(out, static_cast<std::uint16_t>(comment.size()));
    Append(out, comment);
    layout = l;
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
    e.externalAttributes = !name.empty() && name.back() == '/' ? 0x10 : 0x20;
    e.name = std::move(name);
    e.data = Text(data);
    e.method = 0;
    e.versionNeeded = 10;
    e.versionMadeBy = static_cast<std::uint16_t>(host << 8 | version);
    e.dosTime = 0;
    e.dosDate = 0x5A21;
    e.methodFlags = flags;
    e.extra = std::move(extra);
    e.comment = std::move(comment);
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
    e.crc = 0;
    FixtureArchive a;
    a.Add(e);
    a.comment = comment;
    a.thisDisk = thisDisk;
    a.directoryDisk = directoryDisk;
    return a.Build();
}
