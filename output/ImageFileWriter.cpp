#include "output/ImageFileWriter.h"

#include "platform/linux/PngEncoder.h"
#include "platform/AtomicFile.h"

namespace pravelo {

ImageFileWriter::ImageFileWriter() = default;

ImageFileWriter::~ImageFileWriter() = default;

void ImageFileWriter::prepare(const QString &path) {
    m_prepared = std::make_unique<AtomicFile>(path);
    m_jpeg.prepare();
}

void ImageFileWriter::discardPrepared() {
    m_prepared.reset();
}

void ImageFileWriter::write(const QImage &picture, const QString &path, ImageFormat format,
                            const RowSource &rows) {
    // Whatever happens below, a prepared file is used at most once.
    std::unique_ptr<AtomicFile> file = std::move(m_prepared);
    if (!file || file->path() != path)
        file = std::make_unique<AtomicFile>(path);
    switch (format) {
    case ImageFormat::Jpeg:
        // The file takes the data while the rest is encoded, and the system starts putting it on disk.
        m_jpeg.encode(picture, m_buffer, {}, rows,
                      [&file](std::size_t offset, const std::uint8_t *data, std::size_t size) {
                          file->writeAhead(offset, data, size);
                      });
        break;
    case ImageFormat::Png:
        if (rows)
            rows(0, picture.height());
        encodePng(picture, m_buffer);
        break;
    }
    file->commit(m_buffer.data(), m_buffer.size());
}

void writeImageFile(const QImage &picture, const QString &path, ImageFormat format) {
    ImageFileWriter writer;
    writer.write(picture, path, format);
}

} // namespace pravelo
