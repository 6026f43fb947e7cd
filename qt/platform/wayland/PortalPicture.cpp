#include "qt/platform/wayland/PortalPicture.h"

#include "qt/platform/QtImage.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <unistd.h>

namespace pravelo {

QRect monitorArea(const std::vector<QRect> &layout, std::size_t index, QSize picture) {
    if (index >= layout.size() || picture.isEmpty())
        return {};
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

void cutMonitor(const QImage &desktop, const QRect &area, QSize ownSize, Image &into) {
    QImage part = desktop.copy(area);
    if (part.size() != ownSize)
        part = part.scaled(ownSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    into = imageFromQImage(part);
}

bool isServiceScratchFile(const QFileInfo &file, const QStringList &temporaryFolders,
                          const QDateTime &requestStart) {
    if (file.isSymLink() || !file.isFile() || file.ownerId() != ::geteuid())
        return false;
    // Modification times may be kept in whole seconds.
    if (file.lastModified() < requestStart.addSecs(-1))
        return false;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    for (const QString &temporary : temporaryFolders) {
        const QString canonical = QFileInfo(temporary).canonicalFilePath();
        if (!canonical.isEmpty() && canonical == folder)
            return true;
    }
    return false;
}

} // namespace pravelo
