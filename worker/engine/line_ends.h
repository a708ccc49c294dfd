// Line-end conversion of text entries: CR LF, a lone CR and a lone LF all
// become CR LF. Fed in pieces; a CR at the end of one piece is matched with
// an LF at the start of the next.
#pragma once

#include <cstddef>
#include <cstdint>

class LineEndConverter {
public:
    // Converts size bytes of in into out, which must hold 2 x size bytes;
    // returns the bytes written.
    std::size_t Convert(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t c = in[i];
            if (c == '\r') {
                out[n++] = '\r';
                out[n++] = '\n';
                afterCr_ = true;
            } else if (c == '\n') {
                if (!afterCr_) {
                    out[n++] = '\r';
                    out[n++] = '\n';
                }
                afterCr_ = false;
            } else {
                out[n++] = c;
                afterCr_ = false;
            }
        }
        return n;
    }

private:
    bool afterCr_ = false;
};
