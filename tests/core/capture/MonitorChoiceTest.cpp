/*
 * Runs one table of monitor layouts and window rectangles through the choice of a monitor. The
 * largest shared area wins, a tie goes to the monitor listed first, and a window touching none
 * goes to the nearest.
 */
#include "capture/MonitorChoice.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

using pravelo::chooseMonitor;
using pravelo::Rect;

namespace {

struct Row {
    const char *name;
    std::vector<Rect> monitors;
    Rect window;
    // Index into this row's own list, so the same window gives 0 or 1 depending on the listing
    // order.
    std::optional<std::size_t> expected;
};

const Rect kLeft{0, 0, 1920, 1080};
const Rect kRightLow{1920, 200, 1920, 1080}; // the test server's monitor B
const Rect kBelow{0, 1080, 1920, 1080};

// A window at x 1800, 500 wide, has 120 columns on the left monitor and 380 on the right; at 1600
// it is 320 to 180, and at 1670 exactly 250 each. The window in the gap ends at y 80, 120 rows
// above the right monitor but 580 columns away from the left one.
const Row kRows[] = {
    {"window inside the left monitor", {kLeft, kRightLow}, Rect{100, 100, 500, 60}, 0},
    {"window inside the right monitor", {kLeft, kRightLow}, Rect{2000, 400, 500, 60}, 1},
    {"right-to-left listing still picks the monitor holding the window",
     {kRightLow, kLeft},
     Rect{100, 100, 500, 60},
     1},
    {"right-to-left listing, window on the right", {kRightLow, kLeft}, Rect{2000, 400, 500, 60}, 0},
    {"window flush on right monitor's left edge", {kLeft, kRightLow}, Rect{1920, 300, 500, 60}, 1},
    {"window flush on the desktop's left edge", {kLeft, kRightLow}, Rect{0, 0, 500, 60}, 0},
    {"window mostly on the right monitor", {kLeft, kRightLow}, Rect{1800, 300, 500, 60}, 1},
    {"window mostly on the left monitor", {kLeft, kRightLow}, Rect{1600, 300, 500, 60}, 0},
    {"window across both, equal parts: the earlier monitor",
     {kLeft, Rect{1920, 0, 1920, 1080}},
     Rect{1670, 300, 500, 60},
     0},
    {"monitors stacked vertically, window on the lower one", {kLeft, kBelow}, Rect{100, 1500, 500, 60}, 1},
    {"window in the gap above offset monitor B goes to the nearest",
     {kLeft, kRightLow},
     Rect{2500, 20, 500, 60},
     1},
    {"window off every monitor to the left", {kLeft, kRightLow}, Rect{-900, 500, 500, 60}, 0},
    {"window far right of everything", {kLeft, kRightLow}, Rect{5000, 500, 500, 60}, 1},
    {"one monitor", {kLeft}, Rect{5000, 5000, 10, 10}, 0},
    {"no monitor at all", {}, Rect{0, 0, 500, 60}, std::nullopt},
};

TEST(MonitorChoice, PicksTheMonitorHoldingMostOfTheWindow) {
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chooseMonitor(row.monitors, row.window), row.expected);
    }
}

} // namespace
