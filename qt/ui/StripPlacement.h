#pragma once

#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

namespace pravelo {

// Where a window's outer frame goes after the monitors changed: left where it is while every pixel of it is
// on some monitor; otherwise moved whole onto the monitor that holds most of it (the nearest one when none
// does), as little as it takes. With no monitor at all it stays.
QPoint keptOnMonitors(const QRect &frame, const std::vector<QRect> &monitors);

// A window of fixed size `wanted` whose geometry came out as its pixels taken for device-independent ones
// (seen with Qt on X11 when a window's first place falls on a monitor of another scale): the geometry it has
// on `screen` (device-independent, scale `ratio`), which puts it where it is. Nothing for any other geometry.
std::optional<QRect> unscaledGeometryMended(const QRect &geometry, QSize wanted, const QRect &screen,
                                            qreal ratio);

} // namespace pravelo
