#include "imaging/URotateImage.h"

#include "base/AppError.h"
#include "imaging/RotateKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

namespace pravelo {

namespace {

AppError tooBig(int w, int h) {
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    return AppError("画像が大きすぎて回転できません (" + size + ")\nThe picture is too big to rotate (" +
                    size + ").");
}

// Only angles that are not finite reach the message; written as Qt wrote them there.
std::string angleText(float angle) {
    if (std::isnan(angle))
        return "nan";
    return angle < 0 ? "-inf" : "inf";
}

} // namespace

Size rotatedSize(int w, int h, double angle) {
    const detail::Turn turn = detail::turnFor(angle);
    // nearbyint rounds half to even in the default rounding mode.
    const double width = std::nearbyint(std::fabs(w * turn.c) + std::fabs(h * turn.s));
    const double height = std::nearbyint(std::fabs(w * turn.s) + std::fabs(h * turn.c));
    constexpr double kIntMax = std::numeric_limits<int>::max();
    if (!(width <= kIntMax && height <= kIntMax))
        throw tooBig(w, h);
    return Size{int(width), int(height)};
}

void RotateImage(const Image &source, Image &destination, float angle) {
    detail::rotateImage(source, destination, angle, detail::RotatePath::Fastest);
}

BandedRotation::BandedRotation(const Image &source, Image &destination, float angle,
                               detail::RotatePath path) {
    using namespace detail;
    if (!std::isfinite(angle)) {
        const std::string text = angleText(angle);
        throw AppError("回転角度が正しくありません (" + text + ")\nThe rotation angle is not valid (" + text +
                       ").");
    }
    if (source.isNull()) {
        destination = Image();
        return;
    }
    const int w = source.width();
    const int h = source.height();
    const Size size = rotatedSize(w, h, angle);
    // Checked before any allocation, so an absurd request fails at once.
    if (w > kMaxSide || h > kMaxSide || size.width > kMaxSide || size.height > kMaxSide)
        throw tooBig(w, h);

    // The copy held here makes a destination that shares the source's pixels (or is the source) count as
    // shared, so it gets a fresh buffer instead of being read while written; so does one that a clipboard
    // or a front end still holds.
    m_source = source;
    try {
        destination.reset(size);
    } catch (const std::bad_alloc &) {
        throw tooBig(w, h);
    }
    m_in = m_source.bits();
    m_inStride = m_source.stride();
    m_inWidth = w;
    m_inHeight = h;
    m_out = destination.bits();
    m_outStride = destination.stride();
    m_width = size.width;
    m_height = size.height;
    const Turn turn = turnFor(angle);
    m_c = turn.c;
    m_s = turn.s;
    m_quarter = path == RotatePath::Fastest ? turn.quarter : -1;
}

void BandedRotation::rows(int first, int count) const {
    using namespace detail;
    first = std::max(first, 0);
    const int end = std::min(first + std::max(count, 0), m_height);
    if (first >= end)
        return;
    const int n = end - first;
    const Pixels to{m_out + first * m_outStride, m_outStride, m_width, n};
    // For the quarter turns a band of result rows comes from a band of source columns (90, 270) or rows
    // (0, 180), which the kernels take as a picture of its own.
    switch (m_quarter) {
    case 0:
        copyRows(ConstPixels{m_in + first * m_inStride, m_inStride, m_inWidth, n}, to);
        break;
    case 1:
        rotate90(ConstPixels{m_in + first * 3, m_inStride, n, m_inHeight}, to);
        break;
    case 2:
        rotate180(ConstPixels{m_in + (m_inHeight - end) * m_inStride, m_inStride, m_inWidth, n}, to);
        break;
    case 3:
        rotate270(ConstPixels{m_in + (m_inWidth - end) * 3, m_inStride, n, m_inHeight}, to);
        break;
    default:
        rotateGeneral(ConstPixels{m_in, m_inStride, m_inWidth, m_inHeight},
                      Pixels{m_out, m_outStride, m_width, m_height}, Turn{m_c, m_s, -1}, first, end);
        break;
    }
}

namespace detail {

void rotateImage(const Image &source, Image &destination, float angle, RotatePath path) {
    const BandedRotation turn(source, destination, angle, path);
    turn.rows(0, turn.height());
}

} // namespace detail

} // namespace pravelo
