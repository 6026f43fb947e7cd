#pragma once

#include "imaging/Image.h"

#include <cstddef>
#include <cstdint>

namespace pravelo {

// How the display server packs one pixel of a screen image.
struct PixelLayout {
    int bitsPerPixel = 32; // 16, 24 or 32
    std::uint32_t redMask = 0xff0000;
    std::uint32_t greenMask = 0x00ff00;
    std::uint32_t blueMask = 0x0000ff;
    bool lsbFirst = true;
};

// Writes `width` x `height` server pixels into `into` (resized when needed) in one pass.
void convertToBgr888(const std::uint8_t *pixels, std::uint32_t bytesPerLine, int width, int height,
                     const PixelLayout &layout, Image &into);

// Writes `height` server rows into rows firstRow.. of `into`, which prepareBgr888 has already sized.
void convertRowsToBgr888(const std::uint8_t *pixels, std::uint32_t bytesPerLine, int height,
                         const PixelLayout &layout, Image &into, int firstRow);

// The same into any 24-bit B, G, R rows `outStride` bytes apart; writes exactly width * 3 bytes of each row.
void convertRows(const std::uint8_t *pixels, std::uint32_t bytesPerLine, std::uint8_t *out,
                 std::ptrdiff_t outStride, int width, int height, const PixelLayout &layout);

// Makes `into` a picture of `size` that nothing else shares, keeping its buffer when it already is one.
// Throws AppError when it cannot be held.
void prepareBgr888(Image &into, Size size);

} // namespace pravelo
