#pragma once

// What every system's picture encoder promises, checked once (ImageEncoderContract.cpp) against
// makeSystemImageEncoder() of the system built for. Each system's test folder supplies the hooks below from
// its own decoders, so a file is judged by what the system itself reads back.
#include "imaging/Image.h"
#include "ports/ImageEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace pravelo::testing {

// The system's own decoders.
class SystemDecoder {
public:
    virtual ~SystemDecoder() = default;
    // The pixels of a file of `format`; a null picture when the bytes are no such file.
    virtual Image decode(const std::vector<std::uint8_t> &bytes, ImageFormat format) = 0;
};

// Made after the encoder, on the same thread (the Windows encoder's apartment must be the thread's first).
std::unique_ptr<SystemDecoder> makeSystemDecoder();

// False where the system's JPEG encoder takes the quality and chroma options and ignores them (Wine's).
bool systemJpegTakesOptions();

// Pictures the encoders' tests share.
//
// Odd widths pad every row, so an encoder that ignores the stride shifts the rows; 17 rows and more span more
// than one band of rows handed to a codec.
inline const Size kOddSizes[] = {{1, 1}, {3, 2}, {7, 5}, {101, 37}, {255, 17}};

// Every byte drawn at random: only a lossless encoder gives it back.
Image noise(Size size, unsigned seed);
// Smooth content (two levels per pixel at most) that differs per row and column and per channel, which JPEG
// keeps close even with halved chroma.
Image gradient(Size size);
// Alternating blue and red columns over the left 16 columns: halved chroma averages them to purple.
void paintRedBlueColumns(Image &image);
void fill(Image &image, std::uint8_t value);
// Red of the pixel at x, y.
inline int redAt(const Image &image, int x, int y) {
    return image.row(y)[3 * x + 2];
}
// A bench picture (../shared/bench-data beside the checkout) as the system's decoder reads it; a null picture
// when the folder is not there.
Image benchPicture(SystemDecoder &decoder, const char *fileName);
// Decoded JPEG pixels near the picture's: swapped red and blue or shifted rows would be off by far more.
::testing::AssertionResult closePixels(const Image &decoded, const Image &picture);

} // namespace pravelo::testing
