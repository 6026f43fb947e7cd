#include "imaging/URotateImage.h"

#include "imaging/RotateKernels.h"
#include "platform/AppError.h"

#include <cmath>
#include <limits>

namespace pravelo {

namespace {

AppError tooBig(int w, int h) {
    return AppError(
        QStringLiteral(
            "画像が大きすぎて回転できません (%1 x %2)\nThe picture is too big to rotate (%1 x %2).")
            .arg(w)
            .arg(h));
}

} // namespace

QSize rotatedSize(int w, int h, double angle) {
    const detail::Turn turn = detail::turnFor(angle);
    // nearbyint rounds half to even in the default rounding mode.
    const double width = std::nearbyint(std::fabs(w * turn.c) + std::fabs(h * turn.s));
    const double height = std::nearbyint(std::fabs(w * turn.s) + std::fabs(h * turn.c));
    constexpr double kIntMax = std::numeric_limits<int>::max();
    if (!(width <= kIntMax && height <= kIntMax))
        throw tooBig(w, h);
    return QSize(int(width), int(height));
}

void RotateImage(const QImage &source, QImage &destination, float angle) {
    detail::rotateImage(source, destination, angle, detail::RotatePath::Fastest);
}

namespace detail {

void rotateImage(const QImage &source, QImage &destination, float angle, RotatePath path) {
    if (!std::isfinite(angle))
        throw AppError(
            QStringLiteral("回転角度が正しくありません (%1)\nThe rotation angle is not valid (%1).")
                .arg(double(angle)));
    if (source.isNull()) {
        destination = QImage();
        return;
    }
    const int w = source.width();
    const int h = source.height();
    const QSize size = rotatedSize(w, h, angle);
    // Checked before any allocation, so an absurd request fails at once instead of after a conversion.
    if (w > kMaxSide || h > kMaxSide || size.width() > kMaxSide || size.height() > kMaxSide)
        throw tooBig(w, h);

    QImage converted;
    const QImage *src = &source;
    if (source.format() != QImage::Format_BGR888) {
        converted = source.convertToFormat(QImage::Format_BGR888);
        if (converted.isNull())
            throw tooBig(w, h);
        src = &converted;
    }

    // A shared destination would be copied by bits() only to be overwritten, and one that shares the
    // source's pixels would be read while written: both get a fresh buffer instead.
    const bool reuse = destination.format() == QImage::Format_BGR888 && destination.size() == size &&
                       destination.isDetached() && destination.constBits() != src->constBits();
    QImage fresh;
    if (!reuse) {
        fresh = QImage(size, QImage::Format_BGR888);
        if (fresh.isNull())
            throw tooBig(w, h);
    }
    QImage &out = reuse ? destination : fresh;

    const ConstPixels in{src->constBits(), src->bytesPerLine(), w, h};
    const Pixels to{out.bits(), out.bytesPerLine(), size.width(), size.height()};
    const Turn turn = turnFor(angle);
    switch (path == RotatePath::Fastest ? turn.quarter : -1) {
    case 0:
        copyRows(in, to);
        break;
    case 1:
        rotate90(in, to);
        break;
    case 2:
        rotate180(in, to);
        break;
    case 3:
        rotate270(in, to);
        break;
    default:
        rotateGeneral(in, to, turn);
        break;
    }
    if (!reuse)
        destination = std::move(fresh);
}

} // namespace detail

} // namespace pravelo
