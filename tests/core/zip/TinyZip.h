// A one-entry zip archive built in memory, for probing and listing tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Writes the low byte first, and only the low 16 bits of x. For example, 0x1234 appends 34 12.
inline void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
// Little-endian, like Put16: the low half goes first.
inline void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// One stored entry "a.txt" holding "hi", laid out as a zip writer would.
inline std::vector<uint8_t> TinyZip(const std::string& comment = "", uint16_t thisDisk = 0, uint16_t cdDisk = 0)
{
    // Layout: a 30-byte local header, then "a.txt" and "hi", ending at 37. Next comes a 46-byte
    // central header with the name (51 bytes), then a 22-byte end record and the comment.
    std::vector<uint8_t> z;
    const std::string name = "a.txt", data = "hi";
    Put32(z, 0x04034B50);
    // Version needed 10, then flags, method 0 (stored), time and date, all zero.
    Put16(z, 10); Put16(z, 0); Put16(z, 0); Put16(z, 0); Put16(z, 0);
    Put32(z, 0); Put32(z, 2); Put32(z, 2);
    Put16(z, static_cast<uint32_t>(name.size())); Put16(z, 0);
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), data.begin(), data.end());
    const uint32_t cdOffset = static_cast<uint32_t>(z.size());
    Put32(z, 0x02014B50);
    Put16(z, 20); Put16(z, 10); Put16(z, 0); Put16(z, 0); Put16(z, 0); Put16(z, 0);
    Put32(z, 0); Put32(z, 2); Put32(z, 2);
    Put16(z, static_cast<uint32_t>(name.size())); Put16(z, 0); Put16(z, 0);
    Put16(z, 0); Put16(z, 0); Put32(z, 0); Put32(z, 0);
    z.insert(z.end(), name.begin(), name.end());
    const uint32_t cdSize = static_cast<uint32_t>(z.size()) - cdOffset;
    Put32(z, 0x06054B50);
    // The disk numbers come from the caller. Both entry counts are 1.
    Put16(z, thisDisk); Put16(z, cdDisk); Put16(z, 1); Put16(z, 1);
    Put32(z, cdSize); Put32(z, cdOffset);
    Put16(z, static_cast<uint32_t>(comment.size()));
    z.insert(z.end(), comment.begin(), comment.end());
    return z;
}

} // namespace
