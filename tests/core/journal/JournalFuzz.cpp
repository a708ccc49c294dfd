// Fuzz target: any bytes as a commit journal. Whatever the input, the
// reader may not crash or read outside it, and what it takes must be what
// the recovery may act on: plain local paths with their side files beside
// them, nothing with a NUL or a control character, each target once; and
// written out again, the entries read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/journal/Journal.h"

namespace {

constexpr std::string_view kHeader = "fuzzed journal 1";

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const journal::Reading r = journal::Read(bytes, kHeader);
    if (r.status != journal::Reading::Status::Whole) {
        Require(r.entries.empty());
        return 0;
    }
    for (const journal::Entry& e : r.entries) {
        Require(journal::IsPlainLocalPath(e.target));
        Require(journal::IsSideName(e.staged, e.target, journal::kStagedMark));
        Require(journal::IsSideName(e.aside, e.target, journal::kAsideMark));
        for (const std::string* field : {&e.target, &e.staged, &e.aside})
            for (const char c : *field)
                Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    const journal::Reading again = journal::Read(journal::Write(kHeader, r.entries), kHeader);
    Require(again.status == journal::Reading::Status::Whole && again.ignored.empty());
    Require(again.entries.size() == r.entries.size());
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const journal::Entry& a = r.entries[i];
        const journal::Entry& b = again.entries[i];
        Require(a.target == b.target && a.staged == b.staged && a.aside == b.aside && a.existed == b.existed &&
                a.attributes == b.attributes);
    }
    return 0;
}
