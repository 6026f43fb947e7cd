#include "base/CpuFeatures.h"
#include "imaging/RotateKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#ifdef PRAVELO_SIMD_X86
#include <immintrin.h>
#endif

namespace pravelo::detail {

namespace {

// Source coordinates in 32.32 fixed point. Sides are at most kMaxSide (< 2^27), so every coordinate met,
// inside the source or not, stays far below 2^62. Stepping adds integers, so it never drifts; the only error
// is the rounding of c and s to 2^-32, under W * 2^-33 at the end of a row, which moves a sample across a
// pixel border only when the exact coordinate is that close to it.
constexpr double kOne = 4294967296.0;
constexpr int kFraction = 32;
constexpr int64_t kOne64 = int64_t(1) << kFraction;
constexpr int kBandRows = 8;
constexpr int kBlockColumns = 256;

// Both round for a positive divisor d, whatever the sign of n.
int64_t floorDiv(int64_t n, int64_t d) {
    const int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

int64_t ceilDiv(int64_t n, int64_t d) {
    return -floorDiv(-n, d);
}

// Narrows [lo, hi) to the x where 0 <= start + x * step < limit. The test is linear in integers, so the
// columns that pass form one run and the loop over it needs no bounds test.
void clip(int64_t start, int64_t step, int64_t limit, int64_t &lo, int64_t &hi) {
    int64_t first;
    int64_t last;
    if (step > 0) {
        first = ceilDiv(-start, step);
        last = floorDiv(limit - 1 - start, step);
    } else if (step < 0) {
        first = ceilDiv(start - limit + 1, -step);
        last = floorDiv(start, -step);
    } else {
        if (start >= 0 && start < limit)
            return;
        hi = lo;
        return;
    }
    lo = std::max(lo, first);
    hi = std::min(hi, last + 1);
    if (hi < lo)
        hi = lo;
}

struct Span {
    int64_t startX;
    int64_t startY;
    int64_t lo; // [lo, hi): columns whose sample lies in the source
    int64_t hi;
    int64_t lastRowLo; // [lastRowLo, lastRowHi): those that sample the source's last row
    int64_t lastRowHi;
};

struct Sampler {
    const std::uint8_t *bits;
    std::ptrdiff_t stride;
    int64_t stepX;
    int64_t stepY;

    const std::uint8_t *at(int64_t sx, int64_t sy) const {
        return bits + (sy >> kFraction) * stride + (sx >> kFraction) * 3;
    }

    // Moves each pixel as one 4-byte load and store: the load's extra byte is the next source pixel or row
    // padding (never past the buffer, as the last row goes through copyExact), the store's lands on the next
    // destination pixel, written right after. Only the run's last pixel is stored as exactly 3 bytes.
    void copyWide(const Span &span, std::uint8_t *row, int64_t from, int64_t to) const {
        if (from >= to)
            return;
        int64_t sx = span.startX + from * stepX;
        int64_t sy = span.startY + from * stepY;
        std::uint8_t *d = row + from * 3;
        std::uint8_t *const last = row + (to - 1) * 3;
        for (; d != last; d += 3, sx += stepX, sy += stepY) {
            uint32_t pixel;
            std::memcpy(&pixel, at(sx, sy), 4);
            std::memcpy(d, &pixel, 4);
        }
        std::memcpy(d, at(sx, sy), 3);
    }

    void copyExact(const Span &span, std::uint8_t *row, int64_t from, int64_t to) const {
        int64_t sx = span.startX + from * stepX;
        int64_t sy = span.startY + from * stepY;
        for (std::uint8_t *d = row + from * 3, *end = row + to * 3; d != end;
             d += 3, sx += stepX, sy += stepY)
            std::memcpy(d, at(sx, sy), 3);
    }
};

#ifdef PRAVELO_SIMD_X86
// Eight pixels per step through a gather. Offsets are 32-bit, so only for sources under 2 GiB. The
// accumulators hold 32.32 values in 64-bit lanes, even pixels in one register and odd ones in the other,
// so that the integer parts interleave back into pixel order with one blend.
__attribute__((target("avx2"))) void copyWideAvx2(const Sampler &sampler, const Span &span, std::uint8_t *row,
                                                  int64_t from, int64_t to) {
    const int64_t stepX = sampler.stepX;
    const int64_t stepY = sampler.stepY;
    int64_t x = from;
    if (to - x >= 8) {
        const int64_t sx0 = span.startX + x * stepX;
        const int64_t sy0 = span.startY + x * stepY;
        __m256i sxEven = _mm256_setr_epi64x(sx0, sx0 + 2 * stepX, sx0 + 4 * stepX, sx0 + 6 * stepX);
        __m256i sxOdd = _mm256_add_epi64(sxEven, _mm256_set1_epi64x(stepX));
        __m256i syEven = _mm256_setr_epi64x(sy0, sy0 + 2 * stepY, sy0 + 4 * stepY, sy0 + 6 * stepY);
        __m256i syOdd = _mm256_add_epi64(syEven, _mm256_set1_epi64x(stepY));
        const __m256i stepX8 = _mm256_set1_epi64x(8 * stepX);
        const __m256i stepY8 = _mm256_set1_epi64x(8 * stepY);
        const __m256i stride = _mm256_set1_epi32(int(sampler.stride));
        const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1,
                                                2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
        const int *base = reinterpret_cast<const int *>(sampler.bits);
        for (; to - x >= 8; x += 8) {
            const __m256i ix = _mm256_blend_epi32(_mm256_srli_epi64(sxEven, kFraction), sxOdd, 0xAA);
            const __m256i iy = _mm256_blend_epi32(_mm256_srli_epi64(syEven, kFraction), syOdd, 0xAA);
            const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(iy, stride),
                                                    _mm256_add_epi32(ix, _mm256_add_epi32(ix, ix)));
            const __m256i pixels = _mm256_i32gather_epi32(base, offset, 1);
            const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, narrow), join);
            std::uint8_t *d = row + x * 3;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(packed));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 16), _mm256_extracti128_si256(packed, 1));
            sxEven = _mm256_add_epi64(sxEven, stepX8);
            sxOdd = _mm256_add_epi64(sxOdd, stepX8);
            syEven = _mm256_add_epi64(syEven, stepY8);
            syOdd = _mm256_add_epi64(syOdd, stepY8);
        }
    }
    sampler.copyWide(span, row, x, to);
}
#endif

} // namespace

Turn turnFor(double angle) {
    double a = std::fmod(angle, 360.0);
    if (a < 0)
        a += 360.0;
    if (a >= 360.0) // a tiny negative angle plus 360 rounds to 360
        a -= 360.0;
    // sin and cos of pi/2 are only close to 0 and 1; right angles need exact values for exact sizes and
    // copies.
    if (a == 0.0)
        return {1.0, 0.0, 0};
    if (a == 90.0)
        return {0.0, -1.0, 1};
    if (a == 180.0)
        return {-1.0, 0.0, 2};
    if (a == 270.0)
        return {0.0, 1.0, 3};
    const double t = -a * std::numbers::pi / 180.0;
    return {std::cos(t), std::sin(t), -1};
}

void rotateGeneral(const ConstPixels &src, const Pixels &dst, const Turn &turn, int firstRow, int endRow) {
    if (endRow < 0)
        endRow = dst.height;
    const int64_t stepX = std::llround(turn.c * kOne);
    const int64_t stepY = std::llround(turn.s * kOne);
    const int64_t limitX = int64_t(src.width) << kFraction;
    const int64_t limitY = int64_t(src.height) << kFraction;
    const int64_t lastRowY = int64_t(src.height - 1) << kFraction;
    const double firstDx = 0.5 - dst.width / 2.0;
    const double srcCx = src.width / 2.0;
    const double srcCy = src.height / 2.0;
    const Sampler sampler{src.bits, src.stride, stepX, stepY};
#ifdef PRAVELO_SIMD_X86
    const bool gather = simdLevel() >= SimdLevel::Avx2 && src.stride * src.height <= INT32_MAX;
#endif

    Span spans[kBandRows];
    for (int y0 = firstRow; y0 < endRow; y0 += kBandRows) {
        const int rows = std::min(kBandRows, endRow - y0);
        for (int i = 0; i < rows; ++i) {
            Span &span = spans[i];
            const double dy = y0 + i + 0.5 - dst.height / 2.0;
            // Each row starts from a fresh double, so rounding cannot build up from row to row.
            span.startX = std::llround((firstDx * turn.c - dy * turn.s + srcCx) * kOne);
            span.startY = std::llround((firstDx * turn.s + dy * turn.c + srcCy) * kOne);
            span.lo = 0;
            span.hi = dst.width;
            clip(span.startX, stepX, limitX, span.lo, span.hi);
            clip(span.startY, stepY, limitY, span.lo, span.hi);
            span.lastRowLo = span.lo;
            span.lastRowHi = span.hi;
            clip(span.startY - lastRowY, stepY, kOne64, span.lastRowLo, span.lastRowHi);
            std::uint8_t *row = dst.bits + (y0 + i) * dst.stride;
            std::memset(row, 0, size_t(span.lo) * 3);
            std::memset(row + span.hi * 3, 0, size_t(dst.width - span.hi) * 3);
        }
        // A turned row walks across many source rows; blocks of a band keep those few in cache for the
        // rows below.
        for (int64_t bx = 0; bx < dst.width; bx += kBlockColumns) {
            for (int i = 0; i < rows; ++i) {
                const Span &span = spans[i];
                const int64_t lo = std::max(span.lo, bx);
                const int64_t hi = std::min(span.hi, bx + kBlockColumns);
                if (lo >= hi)
                    continue;
                const int64_t lastLo = std::clamp(span.lastRowLo, lo, hi);
                const int64_t lastHi = std::clamp(span.lastRowHi, lastLo, hi);
                std::uint8_t *row = dst.bits + (y0 + i) * dst.stride;
#ifdef PRAVELO_SIMD_X86
                if (gather) {
                    copyWideAvx2(sampler, span, row, lo, lastLo);
                    sampler.copyExact(span, row, lastLo, lastHi);
                    copyWideAvx2(sampler, span, row, lastHi, hi);
                    continue;
                }
#endif
                sampler.copyWide(span, row, lo, lastLo);
                sampler.copyExact(span, row, lastLo, lastHi);
                sampler.copyWide(span, row, lastHi, hi);
            }
        }
    }
}

} // namespace pravelo::detail
