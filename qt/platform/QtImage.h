#pragma once

#include "imaging/Image.h"

#include <QImage>

namespace pravelo {

// A Format_BGR888 QImage over the picture's own bytes; it keeps them alive for as long as Qt holds any copy,
// so the Image counts as shared meanwhile. Read-only: Qt copies the pixels before any write.
QImage toQImage(const Image &picture);

// A picture of its own with the QImage's pixels, converted to 24-bit BGR.
Image imageFromQImage(const QImage &picture);

} // namespace pravelo
