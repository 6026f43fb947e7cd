/*
 * Feeds keptOnMonitors a table of window frames and monitor sets and compares the top left corner
 * it gives back with the expected one; no real window or screen takes part.
 */
#include "ui/StripPlacement.h"

#include <gtest/gtest.h>

using namespace pravelo;

namespace {

// Two 1920x1080 monitors side by side, the right one 200 rows lower, as in the test servers.
const QRect kA(0, 0, 1920, 1080);
// Covers x 1920 to 3839 and y 200 to 1279, so the 200 rows above it belong to no monitor.
const QRect kB(1920, 200, 1920, 1080);

struct Row {
    const char *name;
    QRect frame;
    std::vector<QRect> monitors;
    QPoint expected;
};

TEST(StripPlacement, KeepsTheWindowWhollyOnAMonitor) {
    // Moved corners follow from the sizes: a 500x60 window against the right edge of kA starts at
    // 1920 - 500 = 1420, against its bottom at 1080 - 60 = 1020. In the gap row, y 150 to 209 has
    // only its last 10 rows on kB, so the top moves to 200.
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

} // namespace
