#pragma once

#include "output/ImageFormat.h"
#include "platform/linux/JpegEncoder.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace pravelo {

class AtomicFile;

// Encodes a picture and writes it atomically. Keeping one writer between captures keeps its encode buffer
// and its encoder's worker warm; fresh memory costs more here than the encoding itself.
class ImageFileWriter {
public:
    ImageFileWriter();
    ~ImageFileWriter();

    // Does what does not need the picture while the caller waits for it: opens the temporary file for
    // `path` and wakes the encoder. Never raises: a failure is met again, and reported, by write().
    void prepare(const QString &path);
    // Removes a prepared temporary file that no write will use.
    void discardPrepared();
    // Replaces path only once the whole file is on disk; on failure raises AppError and leaves path as it
    // was. With `rows`, the picture's pixels are written by it while the file is encoded.
    void write(const QImage &picture, const QString &path, ImageFormat format, const RowSource &rows = {});

private:
    JpegEncoder m_jpeg;
    std::unique_ptr<AtomicFile> m_prepared;
    std::vector<std::uint8_t> m_buffer;
};

// The same with a buffer of its own, for one-off writes.
void writeImageFile(const QImage &picture, const QString &path, ImageFormat format);

} // namespace pravelo
