/*
 * Converts raw pixel rows of varying layouts into the 24-bit blue, green, red form of Image. The
 * whole-picture call prepares the target and then converts from row 0; the row call fills part of
 * a target prepared beforehand, so a picture can arrive in strips. Both end in one loop that takes
 * a fast path for the common 32-bit layout and otherwise extracts each channel by its mask.
 */
#include "imaging/PixelConversion.h"

#include "base/AppError.h"
#include "base/CpuFeatures.h"

#include <bit>
#include <cstring>
#include <new>
#include <string>

#ifdef PRAVELO_SIMD_X86
#include <immintrin.h>
#endif

namespace pravelo {

namespace {

// countr_zero of 0 is 32, and shifting a 32-bit value by that much is undefined, so an empty mask
// gives 0.
int shiftOf(std::uint32_t mask) {
    return mask ? std::countr_zero(mask) : 0;
}

// Scales a channel of any width to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask)
        return 0;
    const std::uint32_t value = (pixel & mask) >> shiftOf(mask);
    const int width = std::popcount(mask >> shiftOf(mask));
    // Wide channels keep their top 8 bits: 1023 of a 10-bit channel becomes 255. Narrow ones are
    // stretched so that full stays full: in 5 bits, 31 becomes 255 and 16 becomes 131.
    if (width >= 8)
        return std::uint8_t(value >> (width - 8));
    return std::uint8_t(value * 255u / ((1u << width) - 1u));
}

// The bytes 12 34 (hex) give 3412 with the low byte first and 1234 otherwise, so the masks apply
// to the same value whatever the machine's own byte order.
std::uint32_t loadPixel(const std::uint8_t *p, int bytes, bool lsbFirst) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const int b = lsbFirst ? i : bytes - 1 - i;
        v |= std::uint32_t(p[i]) << (8 * b);
    }
    return v;
}

void dropFourthScalar(const std::uint8_t *src, std::uint8_t *dst, int width) {
    for (int x = 0; x < width; ++x) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        src += 4;
        dst += 3;
    }
}

#ifdef PRAVELO_SIMD_X86
// Sixteen pixels per step. Each 16-byte store runs four bytes into the next pixels, which the following store
// writes again; the block's last store is narrowed to its 12 bytes unless two more pixels of the row follow.
__attribute__((target("ssse3"))) void dropFourthSsse3(const std::uint8_t *src, std::uint8_t *dst, int width) {
    // Moves the 12 colour bytes of four pixels to the front; an index of -1 writes a zero.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)), pack);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16)), pack);
        const __m128i c =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 32)), pack);
        const __m128i d =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 48)), pack);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 12), b);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 24), c);
        // The full store ends at byte 52 of a block of 48. One further pixel offers only 3 bytes,
        // so two are needed to hold the 4 extra; without them the store could run past the end of
        // the row.
        if (x + 18 <= width) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 36), d);
        } else {
            // Eight bytes and then four make exactly the 12 that belong to the last four pixels.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 36), d);
            const int last = _mm_cvtsi128_si32(_mm_srli_si128(d, 8));
            std::memcpy(dst + 44, &last, 4);
        }
        src += 64;
        dst += 48;
    }
    // src and dst have already moved past the finished blocks, so this takes the remaining 0 to 15
    // pixels, or the whole of a narrow row.
    dropFourthScalar(src, dst, width - x);
}
#endif

} // namespace

// Both ways an allocation can fail, and an empty size, end in a null picture and so in one error
// that names the size.
void prepareBgr888(Image &into, Size size) {
    try {
        into.reset(size);
    } catch (const std::bad_alloc &) {
        into.clear();
    } catch (const AppError &) {
        into.clear();
    }
    if (into.isNull())
        throw AppError("画像のメモリーを確保できません (" + std::to_string(size.width) + " x " +
                       std::to_string(size.height) + ")");
}

void convertToBgr888(const std::uint8_t *pixels, std::uint32_t bytesPerLine, int width, int height,
                     const PixelLayout &layout, Image &into) {
    prepareBgr888(into, Size{width, height});
    convertRowsToBgr888(pixels, bytesPerLine, height, layout, into, 0);
}

// Needs a target that is already allocated, with firstRow + height within its rows; neither is
// checked here. The width comes from the target, so each source row must hold at least that many
// pixels.
void convertRowsToBgr888(const std::uint8_t *pixels, std::uint32_t bytesPerLine, int height,
                         const PixelLayout &layout, Image &into, int firstRow) {
    if (height <= 0)
        return;
    convertRows(pixels, bytesPerLine, into.row(firstRow), into.stride(), into.width(), height, layout);
}

void convertRows(const std::uint8_t *pixels, std::uint32_t bytesPerLine, std::uint8_t *out,
                 std::ptrdiff_t outStride, int width, int height, const PixelLayout &layout) {
    // All conditions must hold, since only then do the bytes in memory already lie in the target's
    // order. Any other depth, byte order or mask takes the per-pixel path.
    const bool commonXrgb = layout.bitsPerPixel == 32 && layout.lsbFirst && layout.redMask == 0xff0000 &&
                            layout.greenMask == 0xff00 && layout.blueMask == 0xff;
#ifdef PRAVELO_SIMD_X86
    // Asked once before the loop, as the instruction set must be confirmed on the running machine
    // before the SSSE3 routine is called.
    const bool ssse3 = simdLevel() >= SimdLevel::Ssse3;
#endif
    const int bytes = layout.bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        // Widened before multiplying, so the offset of a late row in a large picture is not cut to
        // 32 bits.
        const std::uint8_t *src = pixels + std::size_t(y) * bytesPerLine;
        std::uint8_t *dst = out + y * outStride;
        if (commonXrgb) {
            // Bytes already come as B, G, R, X: drop every fourth.
#ifdef PRAVELO_SIMD_X86
            if (ssse3) {
                dropFourthSsse3(src, dst, width);
                continue;
            }
#endif
            dropFourthScalar(src, dst, width);
            continue;
        }
        // Only width * 3 bytes of each row are written; the padding up to outStride is left alone.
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
