#pragma once

#include <cstddef>
#include <cstdint>

namespace pravelo {

// The PNG writer's passes over every byte, vectorised where simdLevel() allows.

// One row as PNG stores it into out[0, 1 + 3 * width): the filter type, then red, green and blue of each
// pixel of `bgr` (blue, green, red) minus the same byte of the pixel above (Up, type 2) or, when `above` is
// null, of the pixel to the left (Sub, type 1). Writes nothing past that.
void filterPngRow(std::uint8_t *out, const std::uint8_t *bgr, const std::uint8_t *above, int width);

// Adler-32 (RFC 1950) of data[0, size) continued from `adler` (1 for none yet), as zlib's adler32 computes
// it.
std::uint32_t adler32Of(std::uint32_t adler, const std::uint8_t *data, std::size_t size);

} // namespace pravelo
