#pragma once

#include "base/WorkerThread.h"
#include "ports/ImageDecoder.h"

#include <cstdint>

namespace pravelo {

// PNG through libpng, JPEG through libjpeg-turbo; files are read as they are decoded.
class LinuxImageDecoder final : public ImageDecoder {
public:
    Size probe(const std::filesystem::path &file) override;
    Image decode(const std::filesystem::path &file) override;

    // The same for bytes in memory, read by the same code (the fuzzer's way in).
    static Size probeBytes(const std::uint8_t *data, std::size_t size);
    static Image decodeBytes(const std::uint8_t *data, std::size_t size);

private:
    WorkerThread m_helper; // the lower half of the program's own large PNG files
};

} // namespace pravelo
