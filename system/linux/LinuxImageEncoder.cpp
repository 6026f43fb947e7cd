#include "system/linux/LinuxImageEncoder.h"

#include "system/linux/PngEncoder.h"

namespace pravelo {

void LinuxImageEncoder::prepare() {
    m_jpeg.prepare();
}

void LinuxImageEncoder::encode(const Image &picture, ImageFormat format, std::vector<std::uint8_t> &out,
                               const RowSource &rows, const ByteSink &early) {
    switch (format) {
    case ImageFormat::Jpeg:
        m_jpeg.encode(picture, out, JpegSettings{}, rows, early);
        break;
    case ImageFormat::Png:
        if (rows)
            rows(0, picture.height());
        encodePng(picture, out);
        break;
    }
}

std::unique_ptr<ImageEncoder> makeSystemImageEncoder() {
    return std::make_unique<LinuxImageEncoder>();
}

} // namespace pravelo
