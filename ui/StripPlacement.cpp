#include "ui/StripPlacement.h"

#include "capture/MonitorChoice.h"

#include <QRegion>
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
    const QRect target = monitors[*chooseMonitor(monitors, frame)];
    return {fitInto(frame.x(), frame.width(), target.x(), target.width()),
            fitInto(frame.y(), frame.height(), target.y(), target.height())};
}

} // namespace pravelo
