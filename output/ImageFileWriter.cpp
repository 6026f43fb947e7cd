#include "output/ImageFileWriter.h"

#include "platform/AtomicFile.h"
#include "output/JpegEncoder.h"
#include "output/PngEncoder.h"

namespace pravelo {

void ImageFileWriter::write(const QImage &picture, const QString &path, ImageFormat format) {
    switch (format) {
    case ImageFormat::Jpeg:
        encodeJpeg(picture, m_buffer, m_scratch);
        break;
    case ImageFormat::Png:
        encodePng(picture, m_buffer);
        break;
    }
    writeFileAtomically(path, m_buffer.data(), m_buffer.size());
}

void writeImageFile(const QImage &picture, const QString &path, ImageFormat format) {
    ImageFileWriter writer;
    writer.write(picture, path, format);
}

} // namespace pravelo
