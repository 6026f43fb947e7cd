/*
 * Carries rectangles over by width and height, because QRect's right() and bottom() lie one short
 * of the true edge.
 */
#pragma once

#include "imaging/Geometry.h"

#include <QRect>
#include <QSize>

namespace pravelo {

inline Rect toRect(const QRect &r) {
    return {r.x(), r.y(), r.width(), r.height()};
}
inline QRect toQRect(const Rect &r) {
    return QRect(r.x, r.y, r.width, r.height);
}
inline QSize toQSize(const Size &s) {
    return QSize(s.width, s.height);
}

} // namespace pravelo
