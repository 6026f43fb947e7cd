#pragma once

#include "output/PngWriter.h"
#include "ports/ImageEncoder.h"

#include <memory>

namespace pravelo {

// JPEG (quality 0.9, full-resolution chroma) through the system's codec (Windows Imaging Component); PNG
// through the core's writer on two cores, the same file as on Linux (WIC's PNG encoder has no speed setting
// and takes several times as long). It joins the thread that makes it to a single-threaded COM apartment
// for as long as it lives: make it, use it and destroy it on that thread (the window thread).
class WicImageEncoder final : public ImageEncoder {
public:
    WicImageEncoder();
    ~WicImageEncoder() override;
    WicImageEncoder(const WicImageEncoder &) = delete;
    WicImageEncoder &operator=(const WicImageEncoder &) = delete;

    // Loads the codecs' factory and starts the PNG writer's worker ahead of the first picture.
    void prepare() override;
    // `early` is used for PNG only: the system's JPEG encoder hands over the file when it is whole.
    void encode(const Image &picture, ImageFormat format, std::vector<std::uint8_t> &out,
                const RowSource &rows = {}, const ByteSink &early = {}) override;

private:
    class Com;
    std::unique_ptr<Com> m_com;
    PngWriter m_png;
};

} // namespace pravelo
