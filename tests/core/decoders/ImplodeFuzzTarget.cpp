// Fuzz target of the Implode decoder (input layout in FuzzInput.h).
#include "tests/core/decoders/FuzzTarget.h"
#include "core/decoders/inflate_implode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzOneInput<ImplodeDecoder>(data, size);
}
