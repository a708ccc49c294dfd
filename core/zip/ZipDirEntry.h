// One entry of an archive's central directory as the component keeps it,
// and the rules that turn a stored name into the name the component shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The fixed part of a central header from its byte 4 on, with the widths
// and in the order stored, packed so that on a little-endian target these
// 42 bytes are exactly the header's bytes 4 to 45. Callers that hand the
// record on as a block of bytes rely on that.
#pragma pack(push, 1)
struct ZipCentralFields {
    uint8_t VersionMadeBy;          // zip format version of the creating program
    uint8_t HostSystem;             // 0 FAT, 3 Unix, 6 HPFS, 11 NTFS, ...
    uint16_t VersionNeeded;
    uint16_t GeneralFlags;          // bit 0: encrypted
    uint16_t Method;
    uint32_t DosDateTime;           // time in the low word, date in the high word
    uint32_t Crc;
    uint32_t PackedSize;
    uint32_t UnpackedSize;          // sizes the memory stream of an extraction to memory
    uint16_t NameLength;
    uint16_t ExtraLength;
    uint16_t CommentLength;
    uint16_t DiskStart;
    uint16_t InternalAttributes;
    uint32_t ExternalAttributes;
    uint32_t LocalHeaderOffset;     // as stored; not corrected for a prepended stub
};
#pragma pack(pop)

static_assert(sizeof(ZipCentralFields) == 42, "the copy of a central header is 42 bytes");
static_assert(offsetof(ZipCentralFields, VersionNeeded) == 2 && offsetof(ZipCentralFields, DosDateTime) == 8 &&
                  offsetof(ZipCentralFields, UnpackedSize) == 20 && offsetof(ZipCentralFields, NameLength) == 24 &&
                  offsetof(ZipCentralFields, ExternalAttributes) == 34 &&
                  offsetof(ZipCentralFields, LocalHeaderOffset) == 38,
              "fields sit where the central header has them, less its 4-byte signature");

// The header copy comes first; the strings follow it.
struct ZipDirEntry : ZipCentralFields {
    ZipDirEntry() : ZipCentralFields{} {}
    // Stored name after code-page conversion, with "\" for every "/".
    std::string EntryName;
    // The comment bytes as stored.
    std::string EntryComment;
    bool IsEncrypted = false;
    // The central extra field as stored.
    std::string ExtraBytes;
};

// The directory: entries in central-directory order, each owned by the list.
using ZipDirList = std::vector<std::unique_ptr<ZipDirEntry>>;

// How stored names and the archive comment are converted (`CodePage`).
enum CPOpts : uint8_t {
    cpAuto = 0,  // by the creating host and version, see NeedsOemConversion
    cpNone = 1,  // never
    cpOEM = 2,   // always
};

// Host system codes that decide the automatic conversion.
constexpr uint8_t kHostFat = 0;
constexpr uint8_t kHostHpfs = 6;
constexpr uint8_t kHostNtfs = 11;

// True when text stored by this host and version is in the OEM code page
// and must be converted (to the ANSI code page when reading, back when
// writing). FAT and HPFS hosts always wrote OEM text; of NTFS writers only
// those of zip format version 5.0 did.
bool NeedsOemConversion(CPOpts codePage, uint8_t hostSystem, uint8_t versionMadeBy);

// The system's OEM to ANSI conversion, supplied by the platform.
using OemToAnsiConverter = std::function<std::string(std::string_view)>;

// The stored text converted by the rule above (unchanged when no
// conversion applies or no converter is given).
std::string ConvertStoredText(std::string_view stored, CPOpts codePage, uint8_t hostSystem, uint8_t versionMadeBy,
                              const OemToAnsiConverter& oemToAnsi);

// False when the name ends with "\" or ":" (a folder entry) or is empty.
// The last character is found by walking the name, so the trail byte of a
// double-byte character is never taken for a separator.
bool HasFilePart(std::string_view name);
