/*
 * Turns a picture of the whole desktop into the image of one monitor, and decides whether the
 * picture's file may be deleted afterwards. monitorArea comes first and gives the rectangle in
 * picture pixels; cutMonitor then takes that rectangle and brings it to the monitor's own size.
 * The functions keep no state between calls.
 */
#include "qt/platform/wayland/PortalPicture.h"

#include "qt/platform/QtImage.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unistd.h>
#include <vector>

namespace pravelo {

QRect monitorArea(const std::vector<QRect> &layout, std::size_t index, QSize picture) {
    if (index >= layout.size() || picture.isEmpty())
        return {};
    // The layout need not start at 0, 0, so positions are taken relative to the bounding
    // rectangle. Monitors of 1920 x 1080 at x 0 and 1280 x 720 at x 1920 span 3200 x 1080; in a
    // 6400 x 2160 picture both scales are 2, and the second monitor becomes 2560 x 1440 at x 3840.
    QRect desktop;
    for (const QRect &monitor : layout)
        desktop |= monitor;
    if (desktop.isEmpty())
        return {};
    const double sx = double(picture.width()) / desktop.width();
    const double sy = double(picture.height()) / desktop.height();
    const QRect &monitor = layout[index];
    // Edges are scaled, not the size, so neighbouring monitors share their border exactly.
    const int left = int(std::lround((monitor.x() - desktop.x()) * sx));
    const int top = int(std::lround((monitor.y() - desktop.y()) * sy));
    const int right = int(std::lround((monitor.x() + monitor.width() - desktop.x()) * sx));
    const int bottom = int(std::lround((monitor.y() + monitor.height() - desktop.y()) * sy));
    const QRect area(QPoint(left, top), QSize(right - left, bottom - top));
    return QRect(QPoint(0, 0), picture).contains(area) ? area : QRect();
}

namespace {

// Each n x n block of `area` to one pixel, its mean rounded to nearest.
void shrinkByBlocks(const QImage &desktop, const QRect &area, int n, Image &into) {
    // Both accepted formats store a pixel as one QRgb, which the cast below relies on. Alpha is
    // ignored.
    const QImage rgb = desktop.format() == QImage::Format_RGB32 || desktop.format() == QImage::Format_ARGB32
                           ? desktop
                           : desktop.convertToFormat(QImage::Format_RGB32);
    const int width = area.width() / n;
    const int height = area.height() / n;
    into.reset({width, height});
    // Adding half the count before dividing rounds to nearest: for n = 2, a sum of 42 gives (42 +
    // 2) / 4 = 11 for a mean of 10.5.
    const unsigned count = unsigned(n * n);
    std::vector<unsigned> sums(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < n; ++dy) {
            const auto *line =
                reinterpret_cast<const QRgb *>(rgb.constScanLine(area.y() + y * n + dy)) + area.x();
            for (int x = 0; x < width; ++x) {
                unsigned *sum = &sums[std::size_t(x) * 3];
                for (int dx = 0; dx < n; ++dx) {
                    const QRgb pixel = line[x * n + dx];
                    sum[0] += unsigned(qBlue(pixel));
                    sum[1] += unsigned(qGreen(pixel));
                    sum[2] += unsigned(qRed(pixel));
                }
            }
        }
        std::uint8_t *out = into.row(y);
        for (std::size_t i = 0; i < sums.size(); ++i)
            out[i] = std::uint8_t((sums[i] + count / 2) / count);
    }
}

} // namespace

void cutMonitor(const QImage &desktop, const QRect &area, QSize ownSize, Image &into) {
    const QRect inside = area & desktop.rect();
    // An empty own size gives n = 0, which avoids a division by zero and skips the block path.
    const int n = ownSize.isEmpty() ? 0 : area.width() / ownSize.width();
    // Block reading goes through raw line pointers, so the area must lie wholly inside the
    // picture. The size comparison rejects remainders: 2561 / 1280 is also 2, but 2561 is not 2 x
    // 1280.
    if (inside == area && n > 1 && area.size() == ownSize * n) {
        shrinkByBlocks(desktop, area, n, into);
        return;
    }
    QImage part = desktop.copy(area);
    if (part.size() != ownSize)
        part = part.scaled(ownSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    into = imageFromQImage(part);
}

bool isServiceScratchFile(const QFileInfo &file, const QStringList &temporaryFolders,
                          const QDateTime &requestStart) {
    // isFile() follows links, so links are ruled out separately.
    if (file.isSymLink() || !file.isFile() || file.ownerId() != ::geteuid())
        return false;
    // Modification times may be kept in whole seconds.
    if (file.lastModified() < requestStart.addSecs(-1))
        return false;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    for (const QString &temporary : temporaryFolders) {
        const QString canonical = QFileInfo(temporary).canonicalFilePath();
        // A folder that does not exist has an empty canonical path, which must not count as equal
        // to another empty one.
        if (!canonical.isEmpty() && canonical == folder)
            return true;
    }
    return false;
}

} // namespace pravelo
