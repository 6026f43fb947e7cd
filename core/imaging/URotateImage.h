#pragma once

#include "imaging/Geometry.h"
#include "imaging/Image.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace pravelo {

// Size of the picture that holds `w` x `h` turned by `angle` degrees (rounded half to even).
// Throws AppError when that size does not fit an int.
Size rotatedSize(int w, int h, double angle);

// Turns `source` clockwise by `angle` degrees around its centre into `destination` (resized and
// overwritten), nearest neighbour, black outside. Reuses destination's pixels when it already has that size
// and nothing else shares them; throws AppError when the result is too big to hold.
void RotateImage(const Image &source, Image &destination, float angle);

namespace detail {
enum class RotatePath { Fastest, GeneralOnly };
} // namespace detail

// RotateImage a band of rows at a time, so that each band can be used while it is still in the cache, on
// any thread: rows() over ranges that do not overlap may run at once.
class BandedRotation {
public:
    // Sizes `destination` as RotateImage does and throws as it does; the pixels come from rows(). Both
    // pictures must outlive this object and stay untouched meanwhile.
    BandedRotation(const Image &source, Image &destination, float angle,
                   detail::RotatePath path = detail::RotatePath::Fastest);
    int height() const { return m_height; }
    // Writes rows first .. first + count - 1 of the result.
    void rows(int first, int count) const;

private:
    Image m_source; // keeps the source's pixels alive, even when the destination was the source
    const std::uint8_t *m_in = nullptr;
    std::ptrdiff_t m_inStride = 0;
    int m_inWidth = 0;
    int m_inHeight = 0;
    std::uint8_t *m_out = nullptr;
    std::ptrdiff_t m_outStride = 0;
    int m_width = 0;
    int m_height = 0;
    double m_c = 1;
    double m_s = 0;
    int m_quarter = 0; // 0..3, or -1 for the general turn
};

namespace detail {

// RotateImage with a choice of path, so the quarter-turn shortcuts can be checked against the general loop.
void rotateImage(const Image &source, Image &destination, float angle, RotatePath path);

// Largest width or height handled: a row of it, counted in bits as QImage counts, still fits an int, so a
// front end can wrap the result without copying; the general turn's fixed point relies on it too.
constexpr int kMaxSide = (std::numeric_limits<int>::max() - 31) / 24;

} // namespace detail

} // namespace pravelo
