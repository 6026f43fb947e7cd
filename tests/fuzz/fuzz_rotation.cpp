#include "imaging/Image.h"
#include "imaging/RotateKernels.h"
#include "imaging/URotateImage.h"

#include <cstddef>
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

    const std::ptrdiff_t stride = std::ptrdiff_t(w) * 3 + padding;
    // Exactly stride * h bytes, so AddressSanitizer sees any read past the picture.
    std::vector<uint8_t> buffer(size_t(stride) * h);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = pixelBytes ? pixels[i % pixelBytes] : uint8_t(i * 131);
    const pravelo::Image source = pravelo::Image::wrap(buffer.data(), w, h, stride, nullptr);
    if (source.isNull())
        std::abort();

    pravelo::Image destination;
    pravelo::RotateImage(source, destination, angle);
    const pravelo::Size expected = pravelo::rotatedSize(w, h, angle);
    if (destination.isNull() || destination.size() != expected)
        std::abort();

    const int quarter = pravelo::detail::turnFor(angle).quarter;
    if (quarter >= 0) {
        for (int y = 0; y < destination.height(); ++y)
            for (int x = 0; x < destination.width(); ++x) {
                int sx;
                int sy;
                quarterSource(quarter, w, h, x, y, sx, sy);
                if (std::memcmp(destination.row(y) + x * 3, source.row(sy) + sx * 3, 3) != 0)
                    std::abort();
            }
    }

    // Reusing the buffer must give the same bytes, and so must the general loop.
    pravelo::Image again = destination.copy();
    pravelo::RotateImage(source, again, angle);
    pravelo::Image general;
    pravelo::detail::rotateImage(source, general, angle, pravelo::detail::RotatePath::GeneralOnly);
    for (int y = 0; y < destination.height(); ++y) {
        const size_t rowBytes = size_t(destination.width()) * 3;
        if (std::memcmp(again.row(y), destination.row(y), rowBytes) != 0)
            std::abort();
        if (quarter >= 0 && std::memcmp(general.row(y), destination.row(y), rowBytes) != 0)
            std::abort();
    }
    return 0;
}
