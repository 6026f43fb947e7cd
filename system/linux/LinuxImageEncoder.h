#pragma once

#include "output/PngWriter.h"
#include "ports/ImageEncoder.h"
#include "system/linux/JpegEncoder.h"

namespace pravelo {

// JPEG through libjpeg-turbo on two cores (4:4:4, quality 90), PNG through the core's writer on two cores.
class LinuxImageEncoder final : public ImageEncoder {
public:
    void prepare() override;
    void encode(const Image &picture, ImageFormat format, std::vector<std::uint8_t> &out,
                const RowSource &rows = {}, const ByteSink &early = {}) override;

private:
    JpegEncoder m_jpeg;
    PngWriter m_png;
};

} // namespace pravelo
