#include "output/ImageFormat.h"

namespace pravelo {

std::optional<ImageFormat> formatForFileName(const QString &name) {
    // Only the last path component counts: a folder "x.png" does not make its files PNG.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const QStringView fileName = QStringView(name).mid(slash + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QStringView extension = fileName.mid(dot + 1);
    if (extension.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0 ||
        extension.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0)
        return ImageFormat::Jpeg;
    if (extension.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0)
        return ImageFormat::Png;
    return std::nullopt;
}

} // namespace pravelo
