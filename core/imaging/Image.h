#pragma once

#include "imaging/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pravelo {

// A picture of 24-bit pixels, three bytes each in the order blue, green, red, row 0 at the top; rows are
// stride() bytes apart (a multiple of 4, as a Windows DIB and QImage both want). Copies share the pixels:
// a front end or the clipboard keeps a picture without copying it. Write only to a picture nothing else
// shares (isShared() false), or to one made for the purpose.
class Image {
public:
    Image() = default;
    // Uninitialised pixels. Throws AppError when the size is too large to hold.
    Image(int width, int height);
    Image(Size size) : Image(size.width, size.height) {}

    // Pixels someone else owns; `keepAlive` holds them for as long as any copy of this Image lives.
    static Image wrap(std::uint8_t *bits, int width, int height, std::ptrdiff_t stride,
                      std::shared_ptr<void> keepAlive);

    bool isNull() const { return !m_bits; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    Size size() const { return {m_width, m_height}; }
    std::ptrdiff_t stride() const { return m_stride; }
    std::size_t byteCount() const { return std::size_t(m_stride) * std::size_t(m_height); }

    std::uint8_t *bits() { return m_bits; }
    const std::uint8_t *bits() const { return m_bits; }
    std::uint8_t *row(int y) { return m_bits + std::ptrdiff_t(y) * m_stride; }
    const std::uint8_t *row(int y) const { return m_bits + std::ptrdiff_t(y) * m_stride; }

    // True while another Image (a clipboard, a front end's wrapper) holds the same pixels.
    bool isShared() const { return m_owner.use_count() > 1; }
    // A copy of the pixels of its own.
    Image copy() const;
    // Makes this a picture of `size` that nothing else shares, keeping the buffer when it already is one.
    void reset(Size size);
    void clear() { *this = Image(); }

    // Bytes of a row of `width` pixels with its padding.
    static std::ptrdiff_t strideFor(int width) {
        return (std::ptrdiff_t(width) * 3 + 3) & ~std::ptrdiff_t(3);
    }

private:
    std::shared_ptr<void> m_owner;
    std::uint8_t *m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::ptrdiff_t m_stride = 0;
};

} // namespace pravelo
