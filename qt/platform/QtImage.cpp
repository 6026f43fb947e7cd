/*
 * toQImage() shares the pixels of an Image with Qt, while imageFromQImage() copies them; a null
 * picture stays null either way.
 */
#include "qt/platform/QtImage.h"

#include "base/AppError.h"

#include <cstring>
#include <string>

namespace pravelo {

QImage toQImage(const Image &picture) {
    if (picture.isNull())
        return QImage();
    // This heap copy keeps the shared pixels alive after `picture` is gone, until Qt's cleanup
    // deletes it.
    auto *owner = new Image(picture);
    QImage wrapped(
        picture.bits(), picture.width(), picture.height(), picture.stride(), QImage::Format_BGR888,
        [](void *held) { delete static_cast<Image *>(held); }, owner);
    // Qt refuses sizes its int arithmetic cannot hold, and then never calls the cleanup.
    if (wrapped.isNull())
        delete owner;
    return wrapped;
}

Image imageFromQImage(const QImage &picture) {
    if (picture.isNull())
        return Image();
    const QImage bgr =
        picture.format() == QImage::Format_BGR888 ? picture : picture.convertToFormat(QImage::Format_BGR888);
    if (bgr.isNull())
        throw AppError("画像のメモリーを確保できません (" + std::to_string(picture.width()) + " x " +
                       std::to_string(picture.height()) + ")");
    Image result(bgr.width(), bgr.height());
    // Rows are copied singly and without padding: QImage aligns lines to 4 bytes, so 5 pixels are
    // 15 bytes in a 16-byte line.
    const std::size_t rowBytes = std::size_t(bgr.width()) * 3;
    for (int y = 0; y < bgr.height(); ++y)
        std::memcpy(result.row(y), bgr.constScanLine(y), rowBytes);
    return result;
}

} // namespace pravelo
