// Stand-in for builds without the Shrink and Implode decoders: such entries
// are then reported as using a method no decoder handles.
#include "worker/engine/entry_decoder.h"

std::unique_ptr<EntryDecoder> MakeLegacyDecoder(std::uint16_t)
{
    return nullptr;
}
