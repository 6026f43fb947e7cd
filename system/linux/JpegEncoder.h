#pragma once

#include "base/WorkerThread.h"
#include "imaging/Image.h"
#include "ports/ImageEncoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pravelo {

enum class ChromaSubsampling { Yuv420, Yuv444 };

struct JpegSettings {
    int quality = 90;
    // Full-resolution chroma: halved chroma smears coloured text on dark terminals (on the desktop test
    // pictures at q90: 33 dB against 40 dB there, 37 against 42 over the whole picture) for 11 % larger files
    // and about 1.5 times the encoding time (7 against 11 ms at 1920x1080).
    ChromaSubsampling subsampling = ChromaSubsampling::Yuv444;
    // Large pictures are encoded in two halves on two cores, joined at a restart marker; the decoded pixels
    // are the same either way.
    bool twoCores = true;
};

// libjpeg-turbo, kept between pictures: the lower half of a large picture goes to a worker thread that waits
// between pictures instead of a thread started for each one (its stack and allocation arena would be fresh
// memory every time), and the buffer of that half stays warm.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // Starts the worker ahead of the first picture; harmless when it runs already or cannot be started.
    void prepare();
    // Encodes picture as a JPEG file image into out, replacing its contents; out's capacity is reused, so a
    // buffer kept between calls avoids touching fresh memory. Raises AppError on an empty picture or an
    // encoder failure.
    void encode(const Image &picture, std::vector<std::uint8_t> &out, const JpegSettings &settings = {},
                const RowSource &rows = {}, const ByteSink &early = {});

private:
    std::unique_ptr<WorkerThread> m_worker;
    std::vector<std::uint8_t> m_scratch;
};

} // namespace pravelo
