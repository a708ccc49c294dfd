// mkpayload: builds one zip archive of the setup's payload from a manifest
// (its format is described in Manifest.h).
//
//   mkpayload <manifest> <archive> [<checksum>]
//
// With a checksum path it also writes the archive's CRC-32 there, four
// bytes little-endian: the setup compares its copy of the archive with it,
// which proves the copy whole without decoding it. Entries flagged as
// encrypted use the archive password. The same manifest and sources always
// give the same bytes: nothing depends on the clock, the machine or the
// order of a directory listing.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "payload/ArchivePassword.h"
#include "tools/mkpayload/Manifest.h"
#include "tools/mkpayload/ZipWriter.h"

namespace {

// Written beside the target and renamed over it, so that a failed or
// interrupted run never leaves a half archive that looks up to date.
void WriteFileReplacing(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw std::runtime_error(path + ": cannot write the archive");
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error(path + ": cannot replace the archive");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: mkpayload <manifest> <archive> [<checksum>]\n");
        return 2;
    }
    try {
        const auto entries = ReadManifest(argv[1]);
        const std::vector<unsigned char> archive = BuildArchive(entries, ArchivePassword());
        WriteFileReplacing(argv[2], archive);
        if (argc == 4) {
            const std::uint32_t crc = zipwrite::Crc32(archive.data(), archive.size());
            WriteFileReplacing(argv[3], {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
                                         static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24)});
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkpayload: %s\n", e.what());
        return 1;
    }
    return 0;
}
