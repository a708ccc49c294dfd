// Fuzz target: any bytes as an archive file, through the end-record search,
// the structure probe and the central-directory reader. Whatever the input,
// none of them may crash, read outside the input or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/zipdir/CentralDirectory.h"
#include "core/zip/EndRecord.h"
#include "core/zipdir/ZipProbe.h"

namespace {

// Exercises the listener path the component uses, including the entry.
class Touch : public DirectoryListener {
public:
    void EntryAdded(int seqNo, const ZipDirEntry& entry) override
    {
        sink_ += static_cast<size_t>(seqNo) + entry.EntryName.size() + entry.ExtraBytes.size();
    }

private:
    size_t sink_ = 0;
};

// A stand-in for the system conversion: changes the bytes it would.
std::string ReplaceHighBytes(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (static_cast<uint8_t>(c) >= 0x80)
            c = '?';
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryByteSource source(data, size);
    ProbeZip(source);
    const EndRecordLocation end = FindEndRecord(source);
    if (end.outcome != EndRecordOutcome::Found)
        return 0;
    // The first byte picks the settings, so both folder rules and every
    // code-page rule get exercised.
    ListingSettings settings;
    const uint8_t pick = size > 0 ? data[0] : 0;
    settings.codePage = static_cast<CPOpts>(pick % 3);
    settings.useDirOnlyEntries = (pick & 4) != 0;
    settings.oemToAnsi = ReplaceHighBytes;
    Touch touch;
    ZipDirList list;
    DirectoryGeometry geometry;
    ReadCentralDirectory(source, end, settings, touch, list, geometry);
    return 0;
}
