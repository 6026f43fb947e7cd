#include "output/ImageFileWriter.h"

#include "base/AtomicFile.h"

namespace pravelo {

ImageFileWriter::ImageFileWriter(ImageEncoder &encoder) : m_encoder(encoder) {}

ImageFileWriter::~ImageFileWriter() = default;

void ImageFileWriter::prepare(const std::filesystem::path &path) {
    m_prepared = std::make_unique<AtomicFile>(path);
    m_encoder.prepare();
}

void ImageFileWriter::warmUp(const Image &sample) noexcept {
    try {
        m_encoder.prepare();
        // A screen's JPEG at q90 takes about a byte a pixel; touching that much now spares the first
        // backup its page faults.
        m_buffer.resize(std::size_t(sample.width()) * std::size_t(sample.height()));
        m_encoder.encode(sample, ImageFormat::Jpeg, m_buffer);
        m_buffer.clear();
    } catch (...) {
        // The first write meets the failure again and reports it.
    }
}

void ImageFileWriter::discardPrepared() {
    m_prepared.reset();
}

void ImageFileWriter::write(const Image &picture, const std::filesystem::path &path, ImageFormat format,
                            const RowSource &rows) {
    // Whatever happens below, a prepared file is used at most once.
    std::unique_ptr<AtomicFile> file = std::move(m_prepared);
    if (!file || file->path() != path)
        file = std::make_unique<AtomicFile>(path);
    // The file takes what the encoder hands over early, and the system starts putting it on disk.
    m_encoder.encode(picture, format, m_buffer, rows,
                     [&file](std::size_t offset, const std::uint8_t *data, std::size_t size) {
                         file->writeAhead(offset, data, size);
                     });
    file->commit(m_buffer.data(), m_buffer.size());
}

} // namespace pravelo
