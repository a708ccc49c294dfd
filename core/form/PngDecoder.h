// A small PNG decoder over zlib for the pictures of form descriptions.
//
// Why our own and not the platform's codec (WIC): zlib is linked anyway, the
// result is the same under every Windows version and under Wine, no COM
// apartment has to be entered on the window thread at start-up, and the
// decoder can be tested natively with damaged files. It reads what pictures
// of a form need: non-interlaced images of 8 bits per sample in any of the
// five colour types (grey, RGB, palette with optional tRNS transparency,
// grey with alpha, RGBA). Other images are refused with a clear error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/Exception.h"

// A picture that cannot be decoded.
class EInvalidGraphic : public Exception {
    using Exception::Exception;
};

namespace png {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // straight (not premultiplied) alpha, rows top down
};

// The largest side accepted; the form's pictures are logos.
constexpr uint32_t kMaxSide = 4096;

Bitmap Decode(const uint8_t* data, size_t size);

} // namespace png
