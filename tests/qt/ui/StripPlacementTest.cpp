/*
 * Checks two placement functions on plain rectangles, so no window is opened and no screen is
 * asked. The first table gives keptOnMonitors a frame and the monitors present, and expects the
 * top left corner the frame should have. The second gives unscaledGeometryMended a geometry and a
 * scale, and expects either a mended rectangle or nothing. The rows do not depend on each other.
 */
#include "qt/ui/StripPlacement.h"

#include <gtest/gtest.h>

using namespace pravelo;

namespace {

// Two 1920x1080 monitors side by side, the right one 200 rows lower, as in the test servers.
const QRect kA(0, 0, 1920, 1080);
// Covers x 1920 to 3839 and y 200 to 1279, so rows 0 to 199 above it belong to no monitor.
const QRect kB(1920, 200, 1920, 1080);

// Only a position is expected, as the frame keeps its size: 500 wide against a right edge at 1920
// gives x = 1920 - 500 = 1420.
struct Row {
    const char *name;
    QRect frame;
    std::vector<QRect> monitors;
    QPoint expected;
};

TEST(StripPlacement, KeepsTheWindowWhollyOnAMonitor) {
    const Row rows[] = {
        {"wholly on a monitor that remains: not moved", {100, 100, 500, 60}, {kA, kB}, {100, 100}},
        {"across the border of two monitors, every pixel shown: not moved",
         {1700, 300, 500, 60},
         {kA, kB},
         {1700, 300}},
        {"on a mirrored pair (same rectangle twice): not moved", {100, 100, 500, 60}, {kA, kA}, {100, 100}},
        {"its monitor gone: onto the right edge of the one left", {2500, 600, 500, 60}, {kA}, {1420, 600}},
        {"its monitor gone, below the one left: into its bottom right corner",
         {3000, 1200, 500, 60},
         {kA},
         {1420, 1020}},
        {"half off after the resolution dropped: pulled back in",
         {1700, 100, 500, 60},
         {QRect(0, 0, 1920, 1080)},
         {1420, 100}},
        {"partly in the gap above the lower monitor: into the one holding most",
         {2000, 150, 500, 60},
         {kA, kB},
         {2000, 200}},
        {"off every monitor: onto the nearest", {-900, 500, 500, 60}, {kA, kB}, {0, 500}},
        {"wider than the monitor: its left edge shown",
         {100, 100, 900, 60},
         {QRect(0, 0, 800, 600)},
         {0, 100}},
        {"no monitor at all: left where it is", {2500, 600, 500, 60}, {}, {2500, 600}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(keptOnMonitors(row.frame, row.monitors), row.expected);
    }
}

// A result is expected only when the geometry is exactly the wanted 500x40 multiplied by a scale
// other than 1.
TEST(StripPlacement, GeometryTakenUnscaledIsMendedInPlace) {
    struct Case {
        const char *name;
        QRect geometry;
        qreal ratio;
        std::optional<QRect> expected;
    };
    // Monitor B at scale 2: 960x540 device-independent pixels from its corner at 1920,200.
    const QRect b(1920, 200, 960, 540);
    // First row: the corner lies 480,360 from the monitor's corner, halved to 240,180, which gives
    // 1920 + 240 = 2160 and 200 + 180 = 380.
    const Case cases[] = {
        {"pixels taken as they are at scale 2: halved from the monitor's corner",
         {2400, 560, 1000, 80},
         2,
         QRect(2160, 380, 500, 40)},
        {"the right size: left alone", {2160, 380, 500, 40}, 2, std::nullopt},
        {"scale 1: nothing to mend", {2400, 560, 1000, 80}, 1, std::nullopt},
        {"some other size (a window manager's resize): left alone", {2400, 560, 700, 80}, 2, std::nullopt},
        {"scale 1.5", {2400, 560, 750, 60}, 1.5, QRect(2240, 440, 500, 40)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unscaledGeometryMended(c.geometry, QSize(500, 40), b, c.ratio), c.expected) << c.name;
}

} // namespace
