/*
 * Creates, wraps, copies and resets pictures whose pixels are held through a shared owner. A
 * picture either owns a buffer allocated here or borrows pixels kept alive by someone else's
 * handle; the rest of the class treats both alike.
 */
#include "imaging/Image.h"

#include "base/AppError.h"

#include <cstring>
#include <limits>
#include <new>

namespace pravelo {

Image::Image(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    const std::ptrdiff_t stride = strideFor(width);
    // Dividing the limit by the stride tests the byte count without computing a product that could
    // overflow.
    if (std::size_t(height) > std::numeric_limits<std::ptrdiff_t>::max() / std::size_t(stride))
        throw AppError("メモリーが不足しています");
    // Not value-initialised: every caller writes every pixel, and zeroing a 4K frame costs a millisecond.
    std::shared_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::size_t(stride) * std::size_t(height)]);
    m_bits = buffer.get();
    m_owner = std::move(buffer);
    m_width = width;
    m_height = height;
    m_stride = stride;
}

Image Image::wrap(std::uint8_t *bits, int width, int height, std::ptrdiff_t stride,
                  std::shared_ptr<void> keepAlive) {
    Image image;
    if (!bits || width <= 0 || height <= 0)
        return image;
    image.m_owner = std::move(keepAlive);
    image.m_bits = bits;
    image.m_width = width;
    image.m_height = height;
    image.m_stride = stride;
    return image;
}

// Goes row by row because a wrapped picture may have another stride than the new one; padding
// bytes are not copied.
Image Image::copy() const {
    Image result(m_width, m_height);
    const std::size_t rowBytes = std::size_t(m_width) * 3;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(result.row(y), row(y), rowBytes);
    return result;
}

void Image::reset(Size size) {
    // The buffer is kept only when size, sole ownership and stride all match. Otherwise the old
    // one is let go before the new one is allocated, so both need not fit in memory at once, and a
    // failed allocation leaves a null picture.
    if (m_bits && size == this->size() && m_owner.use_count() == 1 && m_stride == strideFor(size.width))
        return;
    *this = Image();
    *this = Image(size.width, size.height);
}

} // namespace pravelo
