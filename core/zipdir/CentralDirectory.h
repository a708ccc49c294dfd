// Reading an archive's central directory into ZipDirEntry records: where
// the directory starts, one central header after another, and the end
// record that must follow the last of them. Faults come back as a kind;
// the component turns each into its message.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/zip/ByteSource.h"
#include "core/zip/EndRecord.h"
#include "core/zip/EntryNames.h"
#include "core/zip/ZipDirEntry.h"
#include "core/zip/ZipRecords.h"

// Names must fit a Windows path buffer with its terminator.
constexpr uint16_t kLongestEntryName = 259;

// The faults the reader finds.
enum DirectoryFault : int {
    kDirectoryRead = 0,
    kDirectorySeek,              // the directory starts before the file; a short extra field
    kDirectoryEndMissing,        // no end record right after the last header
    kDirectoryShortHeader,       // the file ends inside the directory
    kDirectoryBadSignature,
    kDirectoryBadName,           // 260 bytes or more, or cut short
    kDirectoryShortComment,
};

// The decoded header's fields as the component keeps them, in the order
// and widths of the header's bytes 4 to 45.
ZipCentralFields CentralFieldsOf(const zipfmt::CentralHeader& header);

// What the listing learns about the archive's layout.
struct DirectoryGeometry {
    // Where the directory starts, computed from the end of the zip data;
    // differs from the stored offset when something precedes the archive.
    int64_t zipSOC = 0;
    // Size of whatever precedes the zip data (a self-extractor stub).
    int64_t sfxOffset = 0;
    // The stored directory offset differs from the computed start.
    bool offsetMismatch = false;
    // Number of this disk in the end record; above 0 means multi-volume.
    uint16_t lastDisk = 0;
    bool isSpanned = false;
    // Folder entries left out of the list.
    int dirOnlyCount = 0;
    // Host and version of the last entry written on a host other than FAT;
    // the archive comment is converted with them.
    uint8_t archiveHost = 0;
    uint8_t archiveVersion = 20;
};

struct ListingSettings {
    CPOpts codePage = cpAuto;
    // Keep folder entries in the list instead of counting them.
    bool useDirOnlyEntries = false;
    OemToAnsiConverter oemToAnsi;
    Utf8ToAnsiConverter utf8ToAnsi;
};

// Told about the listing as it goes. Any of these may throw to stop it
// (a cancel request does); entries listed so far stay in the list.
class DirectoryListener {
public:
    virtual ~DirectoryListener() = default;
    // The stored directory offset differs from the computed start; the
    // listing goes on.
    virtual void OffsetMismatch() {}
    // Reading of totalEntries headers begins.
    virtual void DirectoryStarted(uint32_t totalEntries) { (void)totalEntries; }
    // An entry was put into the list; seqNo counts every central header
    // from 1, dropped folder entries included.
    virtual void EntryAdded(int seqNo, const ZipDirEntry& entry) { (void)seqNo; (void)entry; }
    // A name flagged as UTF-8 that the ANSI code page cannot hold: the entry
    // is left out of the list (stored: its bytes as stored).
    virtual void NameNotConvertible(int seqNo, std::string_view stored) { (void)seqNo; (void)stored; }
    // One header was read, kept or not.
    virtual void HeaderRead() {}
};

// Reads the directory of the archive whose end record was found at `end`
// and appends its entries to `list`. Returns kDirectoryRead (0) or the
// fault. On success geometry.sfxOffset is corrected for a shifted archive;
// after a fault the caller forgets the archive.
DirectoryFault ReadCentralDirectory(ByteSource& source, const EndRecordLocation& end,
                                    const ListingSettings& settings, DirectoryListener& listener, ZipDirList& list,
                                    DirectoryGeometry& geometry);
