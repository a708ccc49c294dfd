#include "worker/engine/extraction.h"

#include "core/base/Format.h"
#include "core/zip/EntryNames.h"
#include "core/zip/name_match.h"
#include "core/zip/ZipNames.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"

// Selection: which entries of the directory the run acts on. The pre-scan
// reads the whole directory once, converts each name as the component lists
// it, matches it against the patterns and leaves out entries no decoder of
// this library can handle, with a skip report; then it tells the component
// how many entries and bytes to expect.

namespace {

// Names are cut to what a Windows path holds.
constexpr std::size_t kMaxName = 259;

} // namespace

std::optional<std::string> Extraction::ConvertName(const std::string& raw, const zipfmt::CentralHeader& header)
{
    // The component's directory converts by the same rule (EntryNames.h):
    // the name it lists is the name selected and written here.
    const CPOpts mode = options_.nameCodePage == 0 ? cpAuto : options_.nameCodePage == 2 ? cpOEM : cpNone;
    return ConvertEntryName(
        raw, header.flags, mode, header.HostSystem(), static_cast<std::uint8_t>(header.versionMadeBy & 0xFF),
        [this](std::string_view text) {
            const std::string stored(text);
            return HasHighBytes(stored) ? codes_.OemToAnsi(stored) : stored;
        },
        [this](std::string_view text) { return codes_.Utf8ToAnsi(std::string(text)); });
}

std::optional<std::string> Extraction::EntryName(const CentralEntry& entry, bool warn)
{
    std::optional<std::string> converted = ConvertName(entry.rawName, entry.header);
    if (!converted)
        return std::nullopt;
    std::string name = std::move(*converted);
    // A zero inside a stored name would end it early in every C string the
    // component sees; it ends it here too.
    const std::size_t zero = name.find('\0');
    if (zero != std::string::npos)
        name.resize(zero);
    if (name.size() > kMaxName) {
        if (warn)
            channel_.Send(kWarning, " filename too long; truncated");
        name.resize(kMaxName);
    }
    return name;
}

// ---- Patterns ------------------------------------------------------------

// The patterns' match states (ZpSpecEntry) start from their texts; a
// wildcard pattern goes on matching after its first match.
void Extraction::StartPatterns()
{
    for (int i = 0; i < options_.specCount; ++i) {
        ZpSpecEntry& spec = options_.specs[i];
        if (spec.Text == nullptr || *spec.Text == '\0')
            spec.MatchState = 0;
        else
            spec.MatchState = IsWild(spec.Text) ? -1 : 1;
    }
}

bool Extraction::Select(const std::string& name)
{
    if (options_.specCount == 0)
        return true;
    for (int i = 0; i < options_.specCount; ++i) {
        ZpSpecEntry& spec = options_.specs[i];
        if (spec.MatchState == 0 || !MatchesSpec(spec.Text, name))
            continue;
        if (spec.MatchState == 1)
            spec.MatchState = 0;
        else
            spec.MatchState &= ~1;
        return true;
    }
    return false;
}

// Every pattern has matched: no need to read on.
bool Extraction::PatternsDone() const
{
    for (int i = 0; i < options_.specCount; ++i)
        if (options_.specs[i].MatchState != 0)
            return false;
    return true;
}

// Why a selected entry cannot be acted on (a ZP_SKIP_ reason), or 0.
int Extraction::Unsupported(const zipfmt::CentralHeader& h) const
{
    const unsigned version = h.versionNeeded & 0xFF;
    const bool upperTwo = (h.versionNeeded >> 8) == 2;
    if (version > (upperTwo ? 42u : 20u))
        return ZP_SKIP_VERSION;
    if (upperTwo && !options_.testOnly && !options_.overwriteAll)
        return ZP_SKIP_NEEDS_OVERWRITE;
    if (h.method != zipfmt::kStored && h.method != zipfmt::kShrunk && h.method != zipfmt::kImploded &&
        h.method != zipfmt::kDeflated)
        return ZP_SKIP_METHOD;
    return 0;
}

// ---- Pre-scan -------------------------------------------------------------

void Extraction::PreScan()
{
    StartPatterns();
    states_.assign(layout_.entries, kNotSelected);
    std::uint64_t totalSize = 0;
    std::uint64_t position = layout_.directoryStart;
    CentralEntry entry;
    std::uint32_t index = 0;
    for (; index < layout_.entries; ++index) {
        if (Stopped())
            break;
        const CentralRead read = ReadCentralEntry(*source_, layout_, position, entry);
        if (read != CentralRead::Ok) {
            channel_.ErrorReport(read == CentralRead::Bad ? report::kCentralBad : report::kReadFailed);
            Raise(kRunFatal);
            break;
        }
        entry.index = index;
        const std::optional<std::string> name = EntryName(entry, true);
        if (!name) {
            // Never written under a mangled name: left out, and counted.
            channel_.Send(kWarning, Format("entry %u skipped: its UTF-8 name has no form in the ANSI code page",
                                           static_cast<unsigned>(index + 1)));
            ++skipped_;
            continue;
        }
        if (Select(*name)) {
            if (const int reason = Unsupported(entry.header)) {
                states_[index] = kRejected;
                Skipped(*name, reason, 0);
            } else {
                states_[index] = kSelected;
                ++selected_;
                totalSize += entry.header.size;
            }
        }
        if (options_.specCount > 0 && PatternsDone()) {
            ++index;
            break;
        }
    }
    readable_ = index;
    if (Stopped()) {
        channel_.ErrorReport(report::kAbortedScan);
        ended_ = true;
        return;
    }

    channel_.ClearArguments();
    channel_.Record().Arg1 = selected_;
    channel_.Send(ZP_ACTION_COUNT);
    channel_.ClearArguments();
    channel_.Record().Size = static_cast<std::int64_t>(totalSize);
    channel_.Send(ZP_ACTION_BYTES);
}

void Extraction::CompareLocalName(const CentralEntry& entry, const LocalEntry& local, const std::string& name)
{
    std::string localName = ConvertName(local.rawName, entry.header).value_or(std::string());
    const std::size_t zero = localName.find('\0');
    if (zero != std::string::npos)
        localName.resize(zero);
    if (localName.size() > kMaxName)
        localName.resize(kMaxName);
    if (localName != name)
        channel_.Send(kWarning, Format("Names do not match - using '%s' [local:%s]", name.c_str(), localName.c_str()));
}
