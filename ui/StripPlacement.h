#pragma once

#include <QPoint>
#include <QRect>
#include <vector>

namespace pravelo {

// Where a window's outer frame goes after the monitors changed: left where it is while every pixel of it is
// on some monitor; otherwise moved whole onto the monitor that holds most of it (the nearest one when none
// does), as little as it takes. With no monitor at all it stays.
QPoint keptOnMonitors(const QRect &frame, const std::vector<QRect> &monitors);

} // namespace pravelo
