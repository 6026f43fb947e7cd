#include "imaging/RotateKernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace pravelo::detail {

namespace {

// Source coordinates in 32.32 fixed point. Sides are at most kMaxSide (< 2^27), so every coordinate met,
// inside the source or not, stays far below 2^62. Stepping adds integers, so it never drifts; the only error
// is the rounding of c and s to 2^-32, under W * 2^-33 at the end of a row, which moves a sample across a
// pixel border only when the exact coordinate is that close to it.
constexpr double kOne = 4294967296.0;
constexpr int kFraction = 32;

int64_t floorDiv(int64_t n, int64_t d) { // d > 0
    const int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

int64_t ceilDiv(int64_t n, int64_t d) {
    return -floorDiv(-n, d);
} // d > 0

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

void rotateGeneral(const ConstPixels &src, const Pixels &dst, const Turn &turn) {
    const int64_t stepX = std::llround(turn.c * kOne);
    const int64_t stepY = std::llround(turn.s * kOne);
    const int64_t limitX = int64_t(src.width) << kFraction;
    const int64_t limitY = int64_t(src.height) << kFraction;
    const double firstDx = 0.5 - dst.width / 2.0;
    const double srcCx = src.width / 2.0;
    const double srcCy = src.height / 2.0;
    const size_t rowBytes = size_t(dst.width) * 3;

    for (int y = 0; y < dst.height; ++y) {
        uchar *row = dst.bits + y * dst.stride;
        const double dy = y + 0.5 - dst.height / 2.0;
        // Each row starts from a fresh double, so rounding cannot build up from row to row.
        const int64_t startX = std::llround((firstDx * turn.c - dy * turn.s + srcCx) * kOne);
        const int64_t startY = std::llround((firstDx * turn.s + dy * turn.c + srcCy) * kOne);
        int64_t lo = 0;
        int64_t hi = dst.width;
        clip(startX, stepX, limitX, lo, hi);
        clip(startY, stepY, limitY, lo, hi);
        if (lo >= hi) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        std::memset(row, 0, size_t(lo) * 3);
        int64_t sx = startX + lo * stepX;
        int64_t sy = startY + lo * stepY;
        uchar *d = row + lo * 3;
        uchar *const end = row + hi * 3;
        for (; d != end; d += 3) {
            const uchar *p = src.bits + (sy >> kFraction) * src.stride + (sx >> kFraction) * 3;
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            sx += stepX;
            sy += stepY;
        }
        std::memset(end, 0, rowBytes - size_t(hi) * 3);
    }
}

} // namespace pravelo::detail
