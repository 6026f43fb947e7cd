#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace pravelo {

enum class ChromaSubsampling { Yuv420, Yuv444 };

struct JpegSettings {
    int quality = 90;
    ChromaSubsampling subsampling = ChromaSubsampling::Yuv420;
};

// Encodes picture as a JPEG file image into out, replacing its contents; out's capacity is reused, so a
// buffer kept between calls avoids touching fresh memory. BGR888 rows are fed as they are; other formats
// are converted first. Raises AppError on an empty picture or an encoder failure.
void encodeJpeg(const QImage &picture, std::vector<std::uint8_t> &out, const JpegSettings &settings = {});

} // namespace pravelo
