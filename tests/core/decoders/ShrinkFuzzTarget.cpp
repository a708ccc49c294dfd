// Fuzz target of the Shrink decoder (input layout in FuzzInput.h).
#include "tests/core/decoders/FuzzTarget.h"
#include "core/decoders/inflate_shrink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzOneInput<ShrinkDecoder>(data, size);
}
