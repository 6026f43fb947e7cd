#include "output/ImageFileWriter.h"

#include "platform/AtomicFile.h"

namespace pravelo {

ImageFileWriter::ImageFileWriter(ImageEncoder &encoder) : m_encoder(encoder) {}

ImageFileWriter::~ImageFileWriter() = default;

void ImageFileWriter::prepare(const std::filesystem::path &path) {
    m_prepared = std::make_unique<AtomicFile>(path);
    m_encoder.prepare();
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
