/*
 * Decides which entries of the archive a run acts on. PreScan walks the central directory from
 * layout.directoryStart, converts and cuts each name, matches it against the component's patterns
 * and records each index as not selected, selected or rejected, reporting the reason for a
 * rejected one; it then sends the selected count and their summed sizes to the component. The
 * patterns' match states are kept in options_.specs and changed in place, so StartPatterns runs
 * first and UnmatchedPatterns reads them afterwards. During the run, IsSelected answers per index
 * and CompareLocalName checks a local header's name against the central one.
 */
#include "worker/engine/selection.h"

#include "core/base/Format.h"
#include "core/zip/EntryNames.h"
#include "core/zip/name_match.h"
#include "core/zip/ZipNames.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"

namespace {

// Names are cut to what a Windows path holds.
constexpr std::size_t kMaxName = 259;

// A zero inside a stored name would end it early in every C string the
// component sees; it ends it here too. Says whether the name was too long.
bool CutName(std::string& name)
{
    // The zero is cut first, so the length checked is the one the component sees: "ab\0cd" becomes
    // "ab" and is not too long.
    const std::size_t zero = name.find('\0');
    if (zero != std::string::npos)
        name.resize(zero);
    if (name.size() <= kMaxName)
        return false;
    // A 300-character name keeps its first 259 characters and reports true.
    name.resize(kMaxName);
    return true;
}

} // namespace

Selection::Selection(CallbackChannel& channel, CodePages& codes, const ExtractionOptions& options, RunTally& tally)
    : channel_(channel), codes_(codes), options_(options), tally_(tally)
{
}

std::optional<std::string> Selection::ConvertName(const std::string& raw, const zipfmt::CentralHeader& header)
{
    // The component's directory converts by the same rule (EntryNames.h):
    // the name it lists is the name selected and written here.
    return ConvertEntryName(
        raw, header.flags, options_.nameCodePage, header.HostSystem(),
        static_cast<std::uint8_t>(header.versionMadeBy & 0xFF),
        [this](std::string_view text) {
            const std::string stored(text);
            // Only text with a byte above 127 goes to the code page; plain ASCII comes back
            // unchanged.
            return HasHighBytes(stored) ? codes_.OemToAnsi(stored) : stored;
        },
        [this](std::string_view text) { return codes_.Utf8ToAnsi(std::string(text)); });
}

std::optional<std::string> Selection::EntryName(const CentralEntry& entry, bool warn)
{
    // None when a UTF-8 name has no exact ANSI form; the caller leaves that entry out.
    std::optional<std::string> converted = ConvertName(entry.rawName, entry.header);
    if (!converted)
        return std::nullopt;
    std::string name = std::move(*converted);
    if (CutName(name) && warn)
        channel_.Send(kWarning, " filename too long; truncated");
    return name;
}

// ---- Patterns ------------------------------------------------------------

// The patterns' match states (ZpSpecEntry) start from their texts.
void Selection::StartPatterns()
{
    for (int i = 0; i < options_.specCount; ++i) {
        ZpSpecEntry& spec = options_.specs[i];
        // An empty or missing text starts done: it never matches, is never listed as unmatched,
        // and does not keep PatternsDone false.
        if (spec.Text == nullptr || *spec.Text == '\0')
            spec.MatchState = ZP_MATCH_DONE;
        else
            spec.MatchState = IsWild(spec.Text) ? ZP_MATCH_WILD : ZP_MATCH_PLAIN;
    }
}

bool Selection::Select(const std::string& name)
{
    // With no patterns, every entry is selected.
    if (options_.specCount == 0)
        return true;
    for (int i = 0; i < options_.specCount; ++i) {
        ZpSpecEntry& spec = options_.specs[i];
        if (spec.MatchState == ZP_MATCH_DONE || !MatchesSpec(spec.Text, name))
            continue;
        // A plain name is done; a wildcard goes on matching.
        spec.MatchState = spec.MatchState == ZP_MATCH_PLAIN ? ZP_MATCH_DONE : ZP_MATCH_WILD_MATCHED;
        return true;
    }
    return false;
}

// Every pattern has matched: no need to read on.
bool Selection::PatternsDone() const
{
    for (int i = 0; i < options_.specCount; ++i)
        if (options_.specs[i].MatchState != ZP_MATCH_DONE)
            return false;
    return true;
}

std::vector<std::string> Selection::UnmatchedPatterns() const
{
    std::vector<std::string> unmatched;
    for (int i = 0; i < options_.specCount; ++i) {
        const ZpSpecEntry& spec = options_.specs[i];
        // Only patterns that never matched are listed; DONE and WILD_MATCHED ones matched at least
        // once.
        if (spec.MatchState == ZP_MATCH_PLAIN || spec.MatchState == ZP_MATCH_WILD)
            unmatched.emplace_back(spec.Text);
    }
    return unmatched;
}

// Why a selected entry cannot be acted on (a ZP_SKIP_ reason), or 0.
int Selection::Unsupported(const zipfmt::CentralHeader& h) const
{
    const unsigned version = h.versionNeeded & 0xFF;
    const bool upperTwo = (h.versionNeeded >> 8) == 2;
    // The low byte is the version number, 20 meaning 2.0. With 2 in the upper byte the limit is
    // 42, else 20: 0x0214 passes, 0x002D is refused.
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

bool Selection::PreScan(ArchiveSource& source, const ArchiveLayout& layout)
{
    StartPatterns();
    // An index the scan never reaches, after a stop, a failed read or all patterns done, stays not
    // selected.
    states_.assign(layout.entries, kNotSelected);
    std::uint64_t totalSize = 0;
    std::uint64_t position = layout.directoryStart;
    CentralEntry entry;
    for (std::uint32_t index = 0; index < layout.entries; ++index) {
        if (channel_.Stopped())
            break;
        const CentralRead read = ReadCentralEntry(source, layout, position, entry);
        // A bad or unreadable record ends the scan as fatal; entries selected before it stay
        // selected and the counts are still sent.
        if (read != CentralRead::Ok) {
            channel_.ErrorReport(read == CentralRead::Bad ? report::kCentralBad : report::kReadFailed);
            tally_.Raise(kRunFatal);
            break;
        }
        entry.index = index;
        const std::optional<std::string> name = EntryName(entry, true);
        if (!name) {
            // Never written under a mangled name: left out, and counted.
            channel_.Send(kWarning, Format("entry %u skipped: its UTF-8 name has no form in the ANSI code page",
                                           static_cast<unsigned>(index + 1)));
            ++tally_.skipped;
            continue;
        }
        if (Select(*name)) {
            if (const int reason = Unsupported(entry.header)) {
                states_[index] = kRejected;
                ReportSkipped(channel_, tally_, *name, reason, 0);
            } else {
                states_[index] = kSelected;
                ++selected_;
                totalSize += entry.header.size;
            }
        }
        if (options_.specCount > 0 && PatternsDone())
            break;
    }
    // Checked again after the loop, so a stop seen at the top of the loop ends the scan without
    // sending counts.
    if (channel_.Stopped()) {
        channel_.ErrorReport(report::kAbortedScan);
        return false;
    }

    channel_.ClearArguments();
    // Rejected entries are counted neither here nor in the sizes.
    channel_.Record().Arg1 = selected_;
    channel_.Send(ZP_ACTION_COUNT);
    channel_.ClearArguments();
    channel_.Record().Size = static_cast<std::int64_t>(totalSize);
    channel_.Send(ZP_ACTION_BYTES);
    return true;
}

bool Selection::IsSelected(std::uint32_t index) const
{
    // An index beyond the scanned directory is not selected.
    return index < states_.size() && states_[index] == kSelected;
}

void Selection::CompareLocalName(const CentralEntry& entry, const LocalEntry& local, const std::string& name)
{
    // A local name without an ANSI form becomes empty and so always warns; it is cut like the
    // central name, so two long names that match within 259 characters do not warn.
    std::string localName = ConvertName(local.rawName, entry.header).value_or(std::string());
    CutName(localName);
    if (localName != name)
        channel_.Send(kWarning, Format("Names do not match - using '%s' [local:%s]", name.c_str(), localName.c_str()));
}
