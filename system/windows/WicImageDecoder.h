#pragma once

#include "ports/ImageDecoder.h"

#include <memory>

namespace pravelo {

// PNG and JPEG through the system's codecs (Windows Imaging Component), files read as they are decoded. It
// joins the thread that makes it to a single-threaded COM apartment for as long as it lives: make it, use
// it and destroy it on one thread.
class WicImageDecoder final : public ImageDecoder {
public:
    WicImageDecoder();
    ~WicImageDecoder() override;
    WicImageDecoder(const WicImageDecoder &) = delete;
    WicImageDecoder &operator=(const WicImageDecoder &) = delete;

    Size probe(const std::filesystem::path &file) override;
    Image decode(const std::filesystem::path &file) override;

private:
    class Com;
    std::unique_ptr<Com> m_com;
};

} // namespace pravelo
