#pragma once

#include <cstddef>
#include <cstdint>

namespace pravelo::detail {

// A 24-bit picture in memory; rows are `stride` bytes apart, padding included.
struct ConstPixels {
    const std::uint8_t *bits;
    std::ptrdiff_t stride;
    int width;
    int height;
};

struct Pixels {
    std::uint8_t *bits;
    std::ptrdiff_t stride;
    int width;
    int height;
};

// Cosine and sine of -angle degrees. Whole quarter turns get exact 0 and +-1 and `quarter` 0..3 (in
// clockwise quarter turns); any other angle has `quarter` -1.
struct Turn {
    double c;
    double s;
    int quarter;
};

Turn turnFor(double angle);

// Nearest neighbour at pixel centres: the centre of each destination pixel is turned back into the source
// and the pixel whose cell holds it is copied; black where it falls outside. `dst` has the turned size;
// only its rows firstRow .. endRow - 1 are written (all of them when endRow is -1).
void rotateGeneral(const ConstPixels &src, const Pixels &dst, const Turn &turn, int firstRow = 0,
                   int endRow = -1);

// The same results for whole quarter turns, without any arithmetic per pixel.
void copyRows(const ConstPixels &src, const Pixels &dst);
void rotate90(const ConstPixels &src, const Pixels &dst);
void rotate180(const ConstPixels &src, const Pixels &dst);
void rotate270(const ConstPixels &src, const Pixels &dst);

} // namespace pravelo::detail
