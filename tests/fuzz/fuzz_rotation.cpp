#include "imaging/RotateKernels.h"
#include "imaging/URotateImage.h"

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Source pixel (column, row) of destination pixel (x, y) after `quarter` clockwise quarter turns.
void quarterSource(int quarter, int w, int h, int x, int y, int &sx, int &sy) {
    switch (quarter) {
    case 0:
        sx = x, sy = y;
        break;
    case 1:
        sx = y, sy = h - 1 - x;
        break;
    case 2:
        sx = w - 1 - x, sy = h - 1 - y;
        break;
    default:
        sx = w - 1 - y, sy = x;
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7)
        return 0;
    const int w = 1 + (data[0] | data[1] << 8) % 300;
    const int h = 1 + (data[2] | data[3] << 8) % 300;
    const int16_t rawAngle = int16_t(data[4] | data[5] << 8);
    // Whole degrees most of the time, so the quarter-turn shortcuts get their share.
    float angle = float(rawAngle % 721);
    if (data[6] & 0x80)
        angle += float(data[6] & 0x7f) / 128.0f;
    const int padding = data[6] & 7; // 0: rows exactly 3*w bytes, no slack after the last pixel
    const uint8_t *pixels = data + 7;
    const size_t pixelBytes = size - 7;

    const qsizetype stride = qsizetype(w) * 3 + padding;
    // Exactly stride * h bytes, so AddressSanitizer sees any read past the picture.
    std::vector<uchar> buffer(size_t(stride) * h);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = pixelBytes ? pixels[i % pixelBytes] : uchar(i * 131);
    const QImage source(buffer.data(), w, h, stride, QImage::Format_BGR888);
    if (source.isNull())
        std::abort();

    QImage destination;
    pravelo::RotateImage(source, destination, angle);
    const QSize expected = pravelo::rotatedSize(w, h, angle);
    if (destination.size() != expected || destination.format() != QImage::Format_BGR888)
        std::abort();

    const int quarter = pravelo::detail::turnFor(angle).quarter;
    if (quarter >= 0) {
        for (int y = 0; y < destination.height(); ++y)
            for (int x = 0; x < destination.width(); ++x) {
                int sx;
                int sy;
                quarterSource(quarter, w, h, x, y, sx, sy);
                if (std::memcmp(destination.constScanLine(y) + x * 3, source.constScanLine(sy) + sx * 3, 3) !=
                    0)
                    std::abort();
            }
    }

    // Reusing the buffer must give the same bytes, and so must the general loop.
    QImage again = destination.copy();
    pravelo::RotateImage(source, again, angle);
    QImage general;
    pravelo::detail::rotateImage(source, general, angle, pravelo::detail::RotatePath::GeneralOnly);
    for (int y = 0; y < destination.height(); ++y) {
        const size_t rowBytes = size_t(destination.width()) * 3;
        if (std::memcmp(again.constScanLine(y), destination.constScanLine(y), rowBytes) != 0)
            std::abort();
        if (quarter >= 0 &&
            std::memcmp(general.constScanLine(y), destination.constScanLine(y), rowBytes) != 0)
            std::abort();
    }
    return 0;
}
