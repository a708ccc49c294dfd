// A small zip writer for listing fixtures: stored entries with chosen
// names, hosts, flags, extra fields and comments, an archive comment, and
// bytes put before or after the archive. Offsets are those of the archive
// alone; bytes put in front are not accounted for, as a tool that glues a
// stub in front of an archive does not.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

struct Entry {
    Entry(std::string name_, std::string data_, uint8_t host_ = 0, uint8_t version_ = 20, uint16_t flags_ = 0,
          std::string extra_ = {}, std::string comment_ = {}, uint32_t crc_ = 0)
        : name(std::move(name_)), data(std::move(data_)), host(host_), version(version_), flags(flags_),
          extra(std::move(extra_)), comment(std::move(comment_)), crc(crc_)
    {
    }

    std::string name;
    std::string data;
    uint8_t host;       // 0 FAT, 3 Unix, 11 NTFS
    uint8_t version;    // zip format version of the writer
    uint16_t flags;     // bit 0: encrypted
    std::string extra;
    std::string comment;
    uint32_t crc;       // not checked by the directory reader
};

inline void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
inline void Append(std::vector<uint8_t>& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }

struct Archive {
    std::vector<Entry> entries;
    std::string comment;

    // Where the pieces landed in the last Build().
    uint32_t centralOffset = 0;
    uint32_t centralSize = 0;
    uint32_t endOffset = 0;

    Archive& Add(Entry e)
    {
        entries.push_back(std::move(e));
        return *this;
    }

    std::vector<uint8_t> Build()
    {
        std::vector<uint8_t> z;
        std::vector<uint32_t> localOffsets;
        for (const Entry& e : entries) {
            localOffsets.push_back(static_cast<uint32_t>(z.size()));
            Put32(z, 0x04034B50);
            Put16(z, 10); Put16(z, e.flags); Put16(z, 0);       // needed, flags, stored
            Put32(z, 0x5A210000);                              // a DOS time and date
            Put32(z, e.crc); Put32(z, uint32_t(e.data.size())); Put32(z, uint32_t(e.data.size()));
            Put16(z, uint32_t(e.name.size())); Put16(z, 0);
            Append(z, e.name);
            Append(z, e.data);
        }
        centralOffset = static_cast<uint32_t>(z.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            Put32(z, 0x02014B50);
            z.push_back(e.version); z.push_back(e.host);
            Put16(z, 10); Put16(z, e.flags); Put16(z, 0);
            Put32(z, 0x5A210000);
            Put32(z, e.crc); Put32(z, uint32_t(e.data.size())); Put32(z, uint32_t(e.data.size()));
            Put16(z, uint32_t(e.name.size())); Put16(z, uint32_t(e.extra.size())); Put16(z, uint32_t(e.comment.size()));
            Put16(z, 0); Put16(z, 0);                          // disk, internal attributes
            Put32(z, e.name.size() && e.name.back() == '/' ? 0x10 : 0x20);
            Put32(z, localOffsets[i]);
            Append(z, e.name);
            Append(z, e.extra);
            Append(z, e.comment);
        }
        centralSize = static_cast<uint32_t>(z.size()) - centralOffset;
        endOffset = static_cast<uint32_t>(z.size());
        Put32(z, 0x06054B50);
        Put16(z, 0); Put16(z, 0);
        Put16(z, uint32_t(entries.size())); Put16(z, uint32_t(entries.size()));
        Put32(z, centralSize); Put32(z, centralOffset);
        Put16(z, uint32_t(comment.size()));
        Append(z, comment);
        return z;
    }
};

// An archive with two small files "a.txt" and "dir/b.txt".
inline Archive TwoFiles()
{
    Archive a;
    a.Add({"a.txt", "alpha"}).Add({"dir/b.txt", "bravo"});
    return a;
}

inline std::vector<uint8_t> Prepend(std::vector<uint8_t> z, size_t count, uint8_t fill)
{
    z.insert(z.begin(), count, fill);
    return z;
}

inline std::vector<uint8_t> AppendBytes(std::vector<uint8_t> z, size_t count, uint8_t fill)
{
    z.insert(z.end(), count, fill);
    return z;
}

// Names parameterised tests after their case labels ("100 X appended"
// becomes 100_X_appended), so a failure names its case.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        std::string name;
        for (const char* p = info.param.label; *p; ++p) {
            const char c = *p;
            const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (alnum)
                name += c;
            else if (!name.empty() && name.back() != '_')
                name += '_';
        }
        while (!name.empty() && name.back() == '_')
            name.pop_back();
        return name;
    }
};

} // namespace fixtures
