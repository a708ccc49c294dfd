// Writes the decoder fixtures as zip archives, for the two reference unzip
// programs to check (check_with_references.py), and as seeds for the fuzz
// targets.
//
//   mkdecoderfixtures <folder>
//
// <folder>/zip/<name>.zip        one Shrunk or Imploded entry
// <folder>/zip/<name>.expected   its original bytes, for a valid stream
// <folder>/zip/<name>.damaged    marks a damaged stream, which must fail
// <folder>/zip/<name>.disputed   names the reference that reads it otherwise
// <folder>/zip/<name>.other      what that reference extracts, when it does
// <folder>/seeds/shrink/<name>   fuzz inputs (FuzzInput.h)
// <folder>/seeds/implode/<name>
// <folder>/written               stamp for the build

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/core/decoders/FixtureCases.h"
#include "tests/core/decoders/FuzzInput.h"
#include "tests/support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

bool Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "mkdecoderfixtures: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

struct Fixture {
    std::string name;
    std::uint16_t method;
    std::uint16_t flags;
    Bytes stream;
    std::uint32_t size;
    bool valid;
    Bytes expected;
    Dispute dispute;
};

bool WriteFixture(const fs::path& folder, const Fixture& f)
{
    // Version 1.0, made on MS-DOS: the writers of Shrink and Implode.
    FixtureEntry entry;
    entry.name = f.name + ".bin";
    entry.method = f.method;
    entry.methodFlags = f.flags;
    entry.compressed = f.stream;
    entry.size = f.size;
    entry.versionNeeded = 10;
    entry.versionMadeBy = 10;
    entry.dosTime = 0x6000; // 12:00:00
    entry.dosDate = 0x5A21; // 2025-01-01
    // A damaged entry claims the CRC of zeros, so that no checker can pass
    // it by accident, unless a reference reads it: then the CRC of that
    // reading, so that its own check shows it decoded the stream.
    const Bytes& other = f.dispute.reading;
    entry.crc = Crc32(f.valid ? f.expected : !other.empty() ? other : Bytes(f.size, 0));
    const fs::path base = folder / "zip" / f.name;
    if (!Write(base.string() + ".zip", BuildZip({entry})))
        return false;
    if (!Write(base.string() + (f.valid ? ".expected" : ".damaged"), f.valid ? f.expected : Bytes{}))
        return false;
    if (!f.dispute.reference.empty()) {
        const std::string& name = f.dispute.reference;
        if (!Write(base.string() + ".disputed", Bytes(name.begin(), name.end())))
            return false;
        if (!other.empty() && !Write(base.string() + ".other", other))
            return false;
    }
    const char* method = f.method == 1 ? "shrink" : "implode";
    return Write(folder / "seeds" / method / f.name, MakeFuzzInput(f.flags, f.size, f.stream));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdecoderfixtures <folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    for (const char* sub : {"zip", "seeds/shrink", "seeds/implode"})
        fs::create_directories(folder / sub, error);

    bool ok = true;
    for (const ShrinkCase& c : ShrinkCases()) {
        const Bytes stream = ShrinkEncode(c.data, c.options);
        ok &= WriteFixture(folder, {"shrink_" + c.name, 1, 0, stream, static_cast<std::uint32_t>(c.data.size()),
                                    true, c.data, c.dispute});
    }
    for (const ImplodeCase& c : ImplodeCases()) {
        const Bytes stream = ImplodeEncode(c.data, c.options);
        ok &= WriteFixture(folder, {"implode_" + c.name, 6, ImplodeFlags(c.options), stream,
                                    static_cast<std::uint32_t>(c.data.size()), true, c.data, {}});
    }
    for (const HandMadeCase& c : HandMadeCases())
        ok &= WriteFixture(folder, {c.name, c.method, c.flags, c.stream, c.size, c.valid, c.expected, c.dispute});
    if (!ok)
        return 1;
    return Write(folder / "written", {}) ? 0 : 1;
}
