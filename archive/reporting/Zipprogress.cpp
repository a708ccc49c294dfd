#include "archive/reporting/Zipprogress.h"

#include <limits>

namespace {

// Above this length a hundredth of it is at least 2148, so done / (length /
// 100) loses less than half a percent, and the product done * 100 of the
// other branch could pass 32 bits for any done count up to the length.
constexpr std::uint32_t kSplitLength = 214747;

std::int32_t Saturate(std::uint64_t value)
{
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value > top ? top : value);
}

} // namespace

std::int32_t TProgressDetails::GetItemPerCent() const
{
    if (CurrentLength == 0 || CurrentDone == 0)
        return 0;
    if (CurrentLength > kSplitLength)
        return Saturate(CurrentDone / (CurrentLength / 100));
    // Done can run past the length (a sub-task counts steps); the 64-bit
    // product keeps the figure honest instead of wrapping.
    return Saturate(std::uint64_t{CurrentDone} * 100 / CurrentLength);
}

std::int32_t TProgressDetails::GetTotalPerCent() const
{
    if (BatchLength <= 0 || BatchDone <= 0)
        return 0;
    return Saturate(static_cast<std::uint64_t>(BatchDone * 100 / BatchLength));
}

void TProgressDetails::Reset()
{
    *this = TProgressDetails();
}
