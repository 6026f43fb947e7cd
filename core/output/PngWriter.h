#pragma once

#include "base/WorkerThread.h"
#include "imaging/Image.h"
#include "ports/ImageEncoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pravelo {

// Writes a picture as a plain PNG file (8-bit RGB, no interlace) with the same bytes on every system: rows
// filtered Up (the first row of each band Sub), compressed by DeflateBand in two bands on two cores that
// form one zlib stream. Kept between pictures: its worker thread and buffers stay warm.
class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    // Starts the worker ahead of the first picture; harmless when it runs already or cannot be started.
    void prepare();
    // Encodes picture as a PNG file image into out, replacing its contents and reusing its capacity; `rows`
    // and `early` as ImageEncoder::encode takes them (early bytes are whole IDAT chunks of the upper band).
    // Raises AppError on an empty picture or when memory runs out.
    void encode(const Image &picture, std::vector<std::uint8_t> &out, const RowSource &rows = {},
                const ByteSink &early = {});

private:
    struct Band;
    WorkerThread m_worker;
    std::unique_ptr<Band> m_upper;
    std::unique_ptr<Band> m_lower;
};

} // namespace pravelo
