#include "output/PngKernels.h"

#include "base/CpuFeatures.h"

#include <algorithm>
#include <zlib.h>

#ifdef PRAVELO_SIMD_X86
#include <immintrin.h>
#endif

namespace pravelo {

namespace {

constexpr std::uint32_t kAdlerBase = 65521;

// out[i] = the pixel-swapped (BGR to RGB) difference of cur and prev over `bytes`, a multiple of 3.
void subtractSwappedScalar(std::uint8_t *out, const std::uint8_t *cur, const std::uint8_t *prev,
                           std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += 3) {
        out[i] = std::uint8_t(cur[i + 2] - prev[i + 2]);
        out[i + 1] = std::uint8_t(cur[i + 1] - prev[i + 1]);
        out[i + 2] = std::uint8_t(cur[i] - prev[i]);
    }
}

#ifdef PRAVELO_SIMD_X86
// Five pixels per step; each 16-byte store runs one byte into the next pixel, which the next step writes
// again. The last steps are left to the scalar loop so that nothing is read or written past `bytes`.
__attribute__((target("ssse3"))) void subtractSwappedSsse3(std::uint8_t *out, const std::uint8_t *cur,
                                                           const std::uint8_t *prev, std::size_t bytes) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 15) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_shuffle_epi8(_mm_sub_epi8(a, b), swap));
    }
    subtractSwappedScalar(out + i, cur + i, prev + i, bytes - i);
}

// Sixteen bytes per step: their sum through psadbw, their sum weighted 16 .. 1 through pmaddubsw; blocks
// short enough that no lane overflows before the sums are reduced.
__attribute__((target("ssse3"))) std::uint32_t adler32Ssse3(std::uint32_t adler, const std::uint8_t *data,
                                                            std::size_t size) {
    constexpr std::size_t kMaxSteps = 5552 / 16;
    std::uint32_t s1 = adler & 0xFFFF;
    std::uint32_t s2 = adler >> 16;
    const __m128i weights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    const auto sumOf = [](__m128i v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return std::uint64_t(std::uint32_t(_mm_cvtsi128_si32(v)));
    };
    while (size >= 16) {
        const std::size_t steps = std::min(size / 16, kMaxSteps);
        __m128i sums = zero, earlierSums = zero, weighted = zero;
        for (std::size_t k = 0; k < steps; ++k, data += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data));
            earlierSums = _mm_add_epi32(earlierSums, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(bytes, weights), ones));
        }
        size -= steps * 16;
        s2 = std::uint32_t((s2 + std::uint64_t(s1) * 16 * steps + 16 * sumOf(earlierSums) + sumOf(weighted)) %
                           kAdlerBase);
        s1 = std::uint32_t((s1 + sumOf(sums)) % kAdlerBase);
    }
    for (; size > 0; --size) {
        s1 += *data++;
        s2 += s1;
    }
    return (s2 % kAdlerBase) << 16 | (s1 % kAdlerBase);
}
#endif

void subtractSwapped(std::uint8_t *out, const std::uint8_t *cur, const std::uint8_t *prev,
                     std::size_t bytes) {
#ifdef PRAVELO_SIMD_X86
    if (simdLevel() >= SimdLevel::Ssse3) {
        subtractSwappedSsse3(out, cur, prev, bytes);
        return;
    }
#endif
    subtractSwappedScalar(out, cur, prev, bytes);
}

} // namespace

void filterPngRow(std::uint8_t *out, const std::uint8_t *bgr, const std::uint8_t *above, int width) {
    const std::size_t bytes = 3 * std::size_t(width);
    if (above) {
        out[0] = 2;
        subtractSwapped(out + 1, bgr, above, bytes);
        return;
    }
    out[0] = 1;
    out[1] = bgr[2];
    out[2] = bgr[1];
    out[3] = bgr[0];
    subtractSwapped(out + 4, bgr + 3, bgr, bytes - 3);
}

std::uint32_t adler32Of(std::uint32_t adler, const std::uint8_t *data, std::size_t size) {
#ifdef PRAVELO_SIMD_X86
    if (simdLevel() >= SimdLevel::Ssse3)
        return adler32Ssse3(adler, data, size);
#endif
    return std::uint32_t(adler32_z(adler, data, size));
}

} // namespace pravelo
