#pragma once

#include "output/ImageFormat.h"
#include "ports/ImageEncoder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace pravelo {

class AtomicFile;

// Encodes a picture and writes it atomically. Keeping one writer between captures keeps its encode buffer
// warm; fresh memory costs more here than the encoding itself.
class ImageFileWriter {
public:
    explicit ImageFileWriter(ImageEncoder &encoder);
    ~ImageFileWriter();
    ImageFileWriter(const ImageFileWriter &) = delete;
    ImageFileWriter &operator=(const ImageFileWriter &) = delete;

    // Does what does not need the picture while the caller waits for it: opens the temporary file for
    // `path` and readies the encoder. Never raises: a failure is met again, and reported, by write().
    void prepare(const std::filesystem::path &path);
    // Readies, once, what the first write of a picture like `sample` would set up for itself: the
    // encoder's worker and code paths (by encoding `sample` into memory) and the memory of the encode
    // buffer. Never raises.
    void warmUp(const Image &sample) noexcept;
    // Removes a prepared temporary file that no write will use.
    void discardPrepared();
    // Replaces path only once the whole file is on disk; on failure raises AppError and leaves path as it
    // was. With `rows`, the picture's pixels are written by it while the file is encoded.
    void write(const Image &picture, const std::filesystem::path &path, ImageFormat format,
               const RowSource &rows = {});

private:
    ImageEncoder &m_encoder;
    std::unique_ptr<AtomicFile> m_prepared;
    std::vector<std::uint8_t> m_buffer;
};

} // namespace pravelo
