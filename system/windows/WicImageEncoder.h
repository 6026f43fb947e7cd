#pragma once

#include "ports/ImageEncoder.h"

#include <memory>

namespace pravelo {

// JPEG (quality 0.9, full-resolution chroma) and PNG through the system's codecs (Windows Imaging
// Component), so that the program ships no codec of its own. It joins the thread that makes it to a
// single-threaded COM apartment for as long as it lives: make it, use it and destroy it on that thread
// (the window thread).
class WicImageEncoder final : public ImageEncoder {
public:
    WicImageEncoder();
    ~WicImageEncoder() override;
    WicImageEncoder(const WicImageEncoder &) = delete;
    WicImageEncoder &operator=(const WicImageEncoder &) = delete;

    // Loads the codecs' factory ahead of the first picture.
    void prepare() override;
    // `early` is not used: the system's encoders hand over the file when it is whole.
    void encode(const Image &picture, ImageFormat format, std::vector<std::uint8_t> &out,
                const RowSource &rows = {}, const ByteSink &early = {}) override;

private:
    class Com;
    std::unique_ptr<Com> m_com;
};

} // namespace pravelo
