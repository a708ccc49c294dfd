// The Shrink and Implode decoders behind the engine's decoder interface.
#include "worker/engine/entry_decoder.h"

#include "core/decoders/inflate_implode.h"
#include "core/decoders/inflate_shrink.h"
#include "core/zip/ZipRecords.h"

namespace {

// Both decoders answer with the engine's results and take its calls.
template <class Decoder>
class LegacyAdapter final : public EntryDecoder {
public:
    Result Init(std::uint16_t flags, std::uint64_t size) override { return d_.Init(flags, size); }
    Result Decode(const std::uint8_t* in, std::size_t inLength, std::size_t& consumed, std::uint8_t* out,
                  std::size_t outCapacity, std::size_t& produced) override
    {
        return d_.Decode(in, inLength, consumed, out, outCapacity, produced);
    }

private:
    Decoder d_;
};

} // namespace

std::unique_ptr<EntryDecoder> MakeLegacyDecoder(std::uint16_t method)
{
    if (method == zipfmt::kShrunk)
        return std::make_unique<LegacyAdapter<ShrinkDecoder>>();
    if (method == zipfmt::kImploded)
        return std::make_unique<LegacyAdapter<ImplodeDecoder>>();
    return nullptr;
}
