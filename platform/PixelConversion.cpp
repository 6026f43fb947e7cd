/*
 * Turns raw pixel rows of a described layout into a BGR888 image. The target is first made to fit,
 * then each row is either copied byte by byte, for the common 32-bit layout, or taken apart
 * through the channel masks.
 */
#include "platform/PixelConversion.h"

#include "platform/AppError.h"

#include <bit>
#include <cstring>

namespace pravelo {

namespace {

// Distance of the mask's lowest set bit from bit 0: 0xf800 gives 11. A zero mask is caught first,
// as countr_zero would return 32 and shifting by that is undefined.
int shiftOf(std::uint32_t mask) { return mask ? std::countr_zero(mask) : 0; }

// Scales a channel of any width to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask)
        return 0;
    const std::uint32_t value = (pixel & mask) >> shiftOf(mask);
    // Counting bits gives the width only if the mask's bits are contiguous.
    const int width = std::popcount(mask >> shiftOf(mask));
    if (width >= 8)
        return std::uint8_t(value >> (width - 8));
    // Maps the largest value to 255 exactly: with mask 0xf800, 31 becomes 255 and 16 becomes 4080
    // / 31 = 131.
    return std::uint8_t(value * 255u / ((1u << width) - 1u));
}

std::uint32_t loadPixel(const std::uint8_t *p, int bytes, bool lsbFirst) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        // Place of byte i in the value: bytes 12 34 (hex) load as 0x3412 when lsbFirst, else as
        // 0x1234.
        const int b = lsbFirst ? i : bytes - 1 - i;
        v |= std::uint32_t(p[i]) << (8 * b);
    }
    return v;
}

} // namespace

void prepareBgr888(QImage &into, QSize size) {
    // A fitting image is kept with its old pixels, so the caller must overwrite all of them.
    if (into.format() == QImage::Format_BGR888 && into.size() == size && !into.isNull())
        return;
    into = QImage(size, QImage::Format_BGR888);
    // An empty size also yields a null image and ends here.
    if (into.isNull())
        throw AppError(QStringLiteral("画像のメモリーを確保できません (%1 x %2)").arg(size.width()).arg(size.height()));
}

void convertToBgr888(const std::uint8_t *pixels, std::uint32_t bytesPerLine, int width, int height,
                     const PixelLayout &layout, QImage &into) {
    prepareBgr888(into, QSize(width, height));
    const bool commonXrgb = layout.bitsPerPixel == 32 && layout.lsbFirst && layout.redMask == 0xff0000 &&
                            layout.greenMask == 0xff00 && layout.blueMask == 0xff;
    const int bytes = layout.bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        // Widened before multiplying, so that the offset of a late row cannot wrap at 32 bits.
        const std::uint8_t *src = pixels + std::size_t(y) * bytesPerLine;
        std::uint8_t *dst = into.scanLine(y);
        if (commonXrgb) {
            // Bytes already come as B, G, R, X: drop every fourth.
            for (int x = 0; x < width; ++x) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                src += 4;
                dst += 3;
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = loadPixel(src, bytes, layout.lsbFirst);
            dst[0] = channel(p, layout.blueMask);
            dst[1] = channel(p, layout.greenMask);
            dst[2] = channel(p, layout.redMask);
            src += bytes;
            dst += 3;
        }
    }
}

} // namespace pravelo
