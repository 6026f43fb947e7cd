#pragma once

#include "output/ImageFormat.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

namespace pravelo {

// Encodes a picture and writes it atomically. Keeping one writer between captures keeps its encode buffer
// warm; fresh memory costs more here than the encoding itself.
class ImageFileWriter {
public:
    // Replaces path only once the whole file is on disk; on failure raises AppError and leaves path as it
    // was.
    void write(const QImage &picture, const QString &path, ImageFormat format);

private:
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_scratch;
};

// The same with a buffer of its own, for one-off writes.
void writeImageFile(const QImage &picture, const QString &path, ImageFormat format);

} // namespace pravelo
