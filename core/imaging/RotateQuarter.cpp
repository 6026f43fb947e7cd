#include "base/CpuFeatures.h"
#include "imaging/RotateKernels.h"

#include <algorithm>
#include <cstring>

#ifdef PRAVELO_SIMD_X86
#include <immintrin.h>
#endif

namespace pravelo::detail {

namespace {

// Source pixel of destination pixel (x, y) for a quarter turn clockwise (90) or anticlockwise (270).
template <bool Clockwise> const std::uint8_t *quarterSource(const ConstPixels &src, int x, int y) {
    return Clockwise ? src.bits + (src.height - 1 - x) * src.stride + y * 3
                     : src.bits + x * src.stride + (src.width - 1 - y) * 3;
}

template <bool Clockwise>
void turnQuarterScalar(const ConstPixels &src, const Pixels &dst, int x0, int x1, int y0, int y1) {
    const std::ptrdiff_t step = Clockwise ? -src.stride : src.stride;
    for (int y = y0; y < y1; ++y) {
        std::uint8_t *d = dst.bits + y * dst.stride + x0 * 3;
        const std::uint8_t *s = quarterSource<Clockwise>(src, x0, y);
        for (int x = x0; x < x1; ++x, d += 3, s += step)
            std::memcpy(d, s, 3);
    }
}

void reverseRowScalar(const std::uint8_t *lastSrcPixel, std::uint8_t *d, int count) {
    for (int x = 0; x < count; ++x, d += 3, lastSrcPixel -= 3)
        std::memcpy(d, lastSrcPixel, 3);
}

#ifdef PRAVELO_SIMD_X86

bool haveSsse3() {
    return simdLevel() >= SimdLevel::Ssse3;
}

// 4x4 block: four source rows of four pixels in, four destination rows of four pixels out. `widen` spreads
// 12 bytes (at byte 0 or 4 of the load) into four 32-bit lanes, in destination row order.
__attribute__((target("ssse3"))) inline void transposeBlock(const std::uint8_t *s0, std::ptrdiff_t srcStep,
                                                            std::uint8_t *d, std::ptrdiff_t dstStride,
                                                            __m128i widen, bool wideStore) {
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i r0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s0)), widen);
    const __m128i r1 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s0 + srcStep)), widen);
    const __m128i r2 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s0 + 2 * srcStep)), widen);
    const __m128i r3 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s0 + 3 * srcStep)), widen);
    const __m128i a01lo = _mm_unpacklo_epi32(r0, r1);
    const __m128i a01hi = _mm_unpackhi_epi32(r0, r1);
    const __m128i a23lo = _mm_unpacklo_epi32(r2, r3);
    const __m128i a23hi = _mm_unpackhi_epi32(r2, r3);
    const __m128i t[4] = {
        _mm_shuffle_epi8(_mm_unpacklo_epi64(a01lo, a23lo), narrow),
        _mm_shuffle_epi8(_mm_unpackhi_epi64(a01lo, a23lo), narrow),
        _mm_shuffle_epi8(_mm_unpacklo_epi64(a01hi, a23hi), narrow),
        _mm_shuffle_epi8(_mm_unpackhi_epi64(a01hi, a23hi), narrow),
    };
    for (int j = 0; j < 4; ++j) {
        std::uint8_t *row = d + j * dstStride;
        if (wideStore) {
            // The 4 bytes past the block land on pixels a later block of this row overwrites.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row), t[j]);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row), t[j]);
            const int last = _mm_cvtsi128_si32(_mm_srli_si128(t[j], 8));
            std::memcpy(row + 8, &last, 4);
        }
    }
}

// Stripes of four destination rows across the whole width, in 4x4 blocks transposed in registers with the
// 24-bit pixels widened to 32 bits. A stripe reads four columns down the source; the cache lines it pulls in
// stay in L2 for the next stripes, which read the neighbouring columns, and the four destination rows are
// written as long runs. (Square tiles of 16 to 128 pixels measured slower here.)
template <bool Clockwise>
__attribute__((target("ssse3"))) void turnQuarterSsse3(const ConstPixels &src, const Pixels &dst) {
    const int blockRows = dst.height / 4 * 4;
    const int blockCols = dst.width / 4 * 4;
    // Destination rows y0..y0+3 come from source columns c..c+3. A 16-byte load starts at column c
    // (forward) when 16 bytes fit in the row there, else 4 bytes before it (backward).
    auto firstColumn = [&](int y0) { return Clockwise ? y0 : src.width - 4 - y0; };
    auto canLoad = [&](int c) { return c >= 2 || c + 6 <= src.width; };
    int simdRows = 0;
    while (simdRows < blockRows && canLoad(firstColumn(simdRows)))
        simdRows += 4;
    // Block rows stop at the first whose columns cannot be loaded either way; the scalar loop does the rest.
    const std::ptrdiff_t srcStep = Clockwise ? -src.stride : src.stride;

    for (int y0 = 0; y0 < simdRows; y0 += 4) {
        const int c = firstColumn(y0);
        const bool forward = c + 6 <= src.width;
        const int o = forward ? 0 : 4;
        // Clockwise: pixel j of the load goes to row y0+j; anticlockwise: to row y0+3-j.
        const __m128i widen = Clockwise ? _mm_setr_epi8(o + 0, o + 1, o + 2, -1, o + 3, o + 4, o + 5, -1,
                                                        o + 6, o + 7, o + 8, -1, o + 9, o + 10, o + 11, -1)
                                        : _mm_setr_epi8(o + 9, o + 10, o + 11, -1, o + 6, o + 7, o + 8, -1,
                                                        o + 3, o + 4, o + 5, -1, o + 0, o + 1, o + 2, -1);
        std::uint8_t *dRow = dst.bits + y0 * dst.stride;
        for (int x0 = 0; x0 < blockCols; x0 += 4) {
            const int srcRow = Clockwise ? src.height - 1 - x0 : x0;
            const std::uint8_t *s = src.bits + srcRow * src.stride + c * 3 - o;
            transposeBlock(s, srcStep, dRow + x0 * 3, dst.stride, widen, x0 + 6 <= dst.width);
        }
    }
    // Right-hand columns after the blocks (this also repairs the pixels wide stores ran over), then the
    // bottom rows.
    turnQuarterScalar<Clockwise>(src, dst, blockCols, dst.width, 0, simdRows);
    turnQuarterScalar<Clockwise>(src, dst, 0, dst.width, simdRows, dst.height);
}

// Five pixels (15 bytes) per step, loaded from one byte before them so the load stays inside the row.
__attribute__((target("ssse3"))) void reverseRowSsse3(const std::uint8_t *srcRow, std::uint8_t *d,
                                                      int width) {
    const __m128i reverse = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -1);
    int x = 0;
    // Needs source pixel w-5-x >= 1 for the byte before, and a destination pixel after the block for the
    // 16th byte stored.
    for (; x + 6 <= width; x += 5) {
        const std::uint8_t *s = srcRow + (width - 5 - x) * 3 - 1;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + x * 3), _mm_shuffle_epi8(v, reverse));
    }
    reverseRowScalar(srcRow + (width - 1 - x) * 3, d + x * 3, width - x);
}

#endif

} // namespace

void copyRows(const ConstPixels &src, const Pixels &dst) {
    for (int y = 0; y < dst.height; ++y)
        std::memcpy(dst.bits + y * dst.stride, src.bits + y * src.stride, size_t(dst.width) * 3);
}

void rotate90(const ConstPixels &src, const Pixels &dst) {
#ifdef PRAVELO_SIMD_X86
    if (haveSsse3())
        return turnQuarterSsse3<true>(src, dst);
#endif
    turnQuarterScalar<true>(src, dst, 0, dst.width, 0, dst.height);
}

void rotate270(const ConstPixels &src, const Pixels &dst) {
#ifdef PRAVELO_SIMD_X86
    if (haveSsse3())
        return turnQuarterSsse3<false>(src, dst);
#endif
    turnQuarterScalar<false>(src, dst, 0, dst.width, 0, dst.height);
}

void rotate180(const ConstPixels &src, const Pixels &dst) {
#ifdef PRAVELO_SIMD_X86
    const bool ssse3 = haveSsse3();
#endif
    for (int y = 0; y < dst.height; ++y) {
        const std::uint8_t *srcRow = src.bits + (src.height - 1 - y) * src.stride;
        std::uint8_t *d = dst.bits + y * dst.stride;
#ifdef PRAVELO_SIMD_X86
        if (ssse3) {
            reverseRowSsse3(srcRow, d, dst.width);
            continue;
        }
#endif
        reverseRowScalar(srcRow + (dst.width - 1) * 3, d, dst.width);
    }
}

} // namespace pravelo::detail
