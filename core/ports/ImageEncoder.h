#pragma once

#include "imaging/Image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pravelo {

enum class ImageFormat { Jpeg, Png };

// Writes rows first .. first + count - 1 of the picture being encoded just before they are encoded, on the
// thread that encodes them, so that each band is encoded while it is still in the cache. Must not throw.
using RowSource = std::function<void(int first, int count)>;

// Receives runs of the file's bytes, one after the other, while the rest is still being encoded; the headers,
// which may still change, never. The whole file is in `out` at the end all the same. Must not throw.
using ByteSink = std::function<void(std::size_t offset, const std::uint8_t *data, std::size_t size)>;

// The encoders of the system built for: its JPEG codec, and PNG through the core's own writer. Kept between
// pictures: its buffers and threads stay warm.
class ImageEncoder {
public:
    virtual ~ImageEncoder() = default;

    // Readies what the next picture needs (a worker thread) while the caller waits for the pixels; harmless
    // when it is ready already or cannot be readied.
    virtual void prepare() {}
    // Encodes picture as a file image of `format` into out, replacing its contents; out's capacity is reused.
    // With `rows`, every row is written by it before it is read. `early`, when given, may receive bytes ahead
    // of the end. Raises AppError on an empty picture or an encoder failure.
    virtual void encode(const Image &picture, ImageFormat format, std::vector<std::uint8_t> &out,
                        const RowSource &rows = {}, const ByteSink &early = {}) = 0;
};

// The encoder of the system built for; the front end makes one and hands it to what writes pictures.
std::unique_ptr<ImageEncoder> makeSystemImageEncoder();

} // namespace pravelo
