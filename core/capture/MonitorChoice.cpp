/*
 * Picks a monitor for a window in two passes: by shared area first, then, when no monitor shares
 * any, by distance from the window's centre. It works on rectangles alone and returns an index
 * into the caller's list.
 */
#include "capture/MonitorChoice.h"

#include <cstdint>
#include <limits>

namespace pravelo {

namespace {

std::int64_t overlapArea(const Rect &a, const Rect &b) {
    const Rect common = a.intersected(b);
    // Widened before the multiplication, so that the product is computed in 64 bits.
    return common.isEmpty() ? 0 : std::int64_t(common.width) * common.height;
}

// Squared distance from a point to the nearest pixel of a rectangle (0 inside).
std::int64_t distanceSquared(const Rect &rect, Point p) {
    const std::int64_t dx = p.x < rect.left()    ? rect.left() - p.x
                            : p.x > rect.right() ? p.x - rect.right()
                                                 : 0;
    const std::int64_t dy = p.y < rect.top()      ? rect.top() - p.y
                            : p.y > rect.bottom() ? p.y - rect.bottom()
                                                  : 0;
    // Squares order the same way as distances, so no root is needed: 30 across and 40 down give
    // 2500.
    return dx * dx + dy * dy;
}

} // namespace

std::optional<std::size_t> chooseMonitor(const std::vector<Rect> &monitors, const Rect &window) {
    if (monitors.empty())
        return std::nullopt;
    std::size_t best = 0;
    std::int64_t bestArea = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t area = overlapArea(monitors[i], window);
        // Strictly greater, so an equal area keeps the earlier monitor and an area of zero never
        // counts as a match.
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    if (bestArea > 0)
        return best;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t distance = distanceSquared(monitors[i], window.center());
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace pravelo
