#pragma once

#include "imaging/Image.h"

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace pravelo::bench {

// Folder of the shared desktop pictures; PRAVELO_BENCH_DATA overrides the one set at build time.
inline QString benchDataDir() {
    const QByteArray fromEnv = qgetenv("PRAVELO_BENCH_DATA");
    return fromEnv.isEmpty() ? QStringLiteral(PRAVELO_BENCH_DATA_DIR) : QString::fromLocal8Bit(fromEnv);
}

// Loads one picture in `format`, or ends the run: figures without their input mean nothing.
inline QImage loadBenchImage(const QString &fileName, QImage::Format format) {
    const QString path = benchDataDir() + QLatin1Char('/') + fileName;
    QImage image(path);
    if (image.isNull()) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
        std::exit(1);
    }
    return image.convertToFormat(format);
}

// The core's picture over the same pixels (QImage::Format_BGR888), for as long as `picture` keeps them.
inline Image borrowedImage(const QImage &picture) {
    return Image::wrap(const_cast<uchar *>(picture.constBits()), picture.width(), picture.height(),
                       picture.bytesPerLine(), nullptr);
}

} // namespace pravelo::bench
