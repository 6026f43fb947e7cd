#include "qt/ui/StripPlacement.h"

#include "capture/MonitorChoice.h"
#include "qt/platform/QtGeometry.h"

#include <QPointF>
#include <QRegion>
#include <QSizeF>
#include <algorithm>

namespace pravelo {

namespace {

// The nearest start that keeps [start, start + length) inside [low, low + room); a window longer than the
// room keeps its start edge (its title and button side) visible.
int fitInto(int start, int length, int low, int room) {
    return std::max(low, std::min(start, low + room - length));
}

} // namespace

QPoint keptOnMonitors(const QRect &frame, const std::vector<QRect> &monitors) {
    QRegion visible;
    for (const QRect &monitor : monitors)
        visible += monitor;
    if (monitors.empty() || QRegion(frame).subtracted(visible).isEmpty())
        return frame.topLeft();
    std::vector<Rect> bounds;
    for (const QRect &monitor : monitors)
        bounds.push_back(toRect(monitor));
    const QRect target = monitors[*chooseMonitor(bounds, toRect(frame))];
    return {fitInto(frame.x(), frame.width(), target.x(), target.width()),
            fitInto(frame.y(), frame.height(), target.y(), target.height())};
}

std::optional<QRect> unscaledGeometryMended(const QRect &geometry, QSize wanted, const QRect &screen,
                                            qreal ratio) {
    if (ratio <= 1 || geometry.size() == wanted || QSizeF(geometry.size()) != QSizeF(wanted) * ratio)
        return std::nullopt;
    // A monitor keeps its top-left corner at every scale; the rest of it is scaled from there.
    const QPointF offset = QPointF(geometry.topLeft() - screen.topLeft()) / ratio;
    return QRect(screen.topLeft() + offset.toPoint(), wanted);
}

} // namespace pravelo
