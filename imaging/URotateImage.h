#pragma once

#include <QImage>
#include <QSize>

#include <limits>

namespace pravelo {

// Size of the picture that holds `w` x `h` turned by `angle` degrees (rounded half to even).
// Throws AppError when that size does not fit an int.
QSize rotatedSize(int w, int h, double angle);

// Turns `source` clockwise by `angle` degrees around its centre into `destination`
// (QImage::Format_BGR888, resized and overwritten), nearest neighbour, black outside.
// Reuses destination's pixels when it already has that size and format; throws AppError when the
// result is too big for memory or for QImage.
void RotateImage(const QImage &source, QImage &destination, float angle);

namespace detail {

enum class RotatePath { Fastest, GeneralOnly };

// RotateImage with a choice of path, so the quarter-turn shortcuts can be checked against the general loop.
void rotateImage(const QImage &source, QImage &destination, float angle, RotatePath path);

// Largest width or height handled: a 24-bit row of it still fits QImage's int arithmetic.
constexpr int kMaxSide = (std::numeric_limits<int>::max() - 31) / 24;

} // namespace detail

} // namespace pravelo
