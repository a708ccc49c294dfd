// The manifest that mkpayload builds an archive from: one entry per line, in
// stored order. Blank lines and lines whose first non-blank character is '#'
// are ignored. Fields are separated by blanks:
//
//   <stored name> <method> <flags> <date> <time> <source>
//
//   stored name  the entry's name as stored: printable ASCII without blanks,
//                "/" between folders; a name ending in "/" is a folder entry
//   method       "store" or "deflate"
//   flags        the general-purpose flags in hex ("0x0003"): 0x0001 encrypts
//                the entry with the archive password, 0x0002 and 0x0004 are
//                Deflate's compression-option bits and mark nothing else;
//                other bits are refused (no data descriptors)
//   date time    "YYYY-MM-DD HH:MM:SS", stored as MS-DOS date and time
//                (even seconds only: the format cannot hold odd ones)
//   source       the file whose bytes the entry holds, the rest of the line;
//                relative paths start at the manifest's folder; "-" for a
//                folder entry
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Method : std::uint16_t {
    Stored = 0,
    Deflated = 8,
};

struct ManifestEntry {
    std::string name;
    Method method = Method::Stored;
    std::uint16_t flags = 0;
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    std::string source;   // empty for a folder entry
    std::string location; // "file:line", for messages

    bool IsFolder() const { return !name.empty() && name.back() == '/'; }
    bool IsEncrypted() const { return (flags & 0x0001) != 0; }
};

// Reads and checks a manifest; throws std::runtime_error naming the file and
// line of the first fault.
std::vector<ManifestEntry> ReadManifest(const std::string& path);
