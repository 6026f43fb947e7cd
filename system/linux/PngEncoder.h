#pragma once

#include "imaging/Image.h"

#include <cstdint>
#include <vector>

namespace pravelo {

struct PngSettings {
    // zlib level 1 with the Up filter: screenshots compress nearly as well as with the slow defaults.
    int compressionLevel = 1;
};

// Encodes picture as a PNG file image into out, replacing its contents and reusing its capacity. Raises
// AppError on an empty picture or an encoder failure.
void encodePng(const Image &picture, std::vector<std::uint8_t> &out, const PngSettings &settings = {});

} // namespace pravelo
