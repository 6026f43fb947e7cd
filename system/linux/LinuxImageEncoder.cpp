/*
 * Hands a picture to one of two encoders kept as members, chosen by `format`, with `rows` and
 * `early` passed through. prepare() readies both, as the format is known only at encode().
 */
#include "system/linux/LinuxImageEncoder.h"

namespace pravelo {

void LinuxImageEncoder::prepare() {
    m_jpeg.prepare();
    m_png.prepare();
}

void LinuxImageEncoder::encode(const Image &picture, ImageFormat format, std::vector<std::uint8_t> &out,
                               const RowSource &rows, const ByteSink &early) {
    switch (format) {
    case ImageFormat::Jpeg:
        m_jpeg.encode(picture, out, JpegSettings{}, rows, early);
        break;
    case ImageFormat::Png:
        m_png.encode(picture, out, rows, early);
        break;
    }
}

std::unique_ptr<ImageEncoder> makeSystemImageEncoder() {
    return std::make_unique<LinuxImageEncoder>();
}

} // namespace pravelo
