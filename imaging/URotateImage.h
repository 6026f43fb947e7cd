#pragma once

#include <QImage>
#include <QSize>

namespace pravelo {

// Size of the picture that holds `w` x `h` turned by `angle` degrees (rounded half to even).
QSize rotatedSize(int w, int h, double angle);

// Turns `source` clockwise by `angle` degrees around its centre into `destination`
// (QImage::Format_BGR888, resized and overwritten), nearest neighbour, black outside.
void RotateImage(const QImage &source, QImage &destination, float angle);

} // namespace pravelo
