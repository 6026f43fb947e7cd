/*
 * Checks chooseMonitor() against a table of monitor layouts and window positions. A single test
 * walks the rows and compares the index returned with the expected one, covering windows inside
 * one monitor, across two, outside all of them, and an empty list.
 */
#include "capture/MonitorChoice.h"

#include <gtest/gtest.h>

using pravelo::chooseMonitor;

namespace {

struct Row {
    const char *name;
    std::vector<QRect> monitors;
    QRect window;
    // An index into this row's own list, not a fixed monitor: reversing the list turns 0 into 1
    // for the same window. nullopt means there was nothing to choose from.
    std::optional<std::size_t> expected;
};

const QRect kLeft(0, 0, 1920, 1080);
const QRect kRightLow(1920, 200, 1920, 1080); // the test server's monitor B
const QRect kBelow(0, 1080, 1920, 1080);

// The overlaps decide the spanning rows: a 500 wide window at x 1800 has 120 columns on the left
// monitor and 380 on the right, at 1600 it has 320 and 180, and at 1670 it has 250 on each.
const Row kRows[] = {
    {"window inside the left monitor", {kLeft, kRightLow}, QRect(100, 100, 500, 60), 0},
    {"window inside the right monitor", {kLeft, kRightLow}, QRect(2000, 400, 500, 60), 1},
    {"right-to-left listing still picks the monitor holding the window",
     {kRightLow, kLeft},
     QRect(100, 100, 500, 60),
     1},
    {"right-to-left listing, window on the right", {kRightLow, kLeft}, QRect(2000, 400, 500, 60), 0},
    {"window flush on right monitor's left edge", {kLeft, kRightLow}, QRect(1920, 300, 500, 60), 1},
    {"window flush on the desktop's left edge", {kLeft, kRightLow}, QRect(0, 0, 500, 60), 0},
    {"window mostly on the right monitor", {kLeft, kRightLow}, QRect(1800, 300, 500, 60), 1},
    {"window mostly on the left monitor", {kLeft, kRightLow}, QRect(1600, 300, 500, 60), 0},
    {"window across both, equal parts: the earlier monitor",
     {kLeft, QRect(1920, 0, 1920, 1080)},
     QRect(1670, 300, 500, 60),
     0},
    {"monitors stacked vertically, window on the lower one", {kLeft, kBelow}, QRect(100, 1500, 500, 60), 1},
    {"window in the gap above offset monitor B goes to the nearest",
     {kLeft, kRightLow},
     QRect(2500, 20, 500, 60),
     1},
    {"window off every monitor to the left", {kLeft, kRightLow}, QRect(-900, 500, 500, 60), 0},
    {"window far right of everything", {kLeft, kRightLow}, QRect(5000, 500, 500, 60), 1},
    {"one monitor", {kLeft}, QRect(5000, 5000, 10, 10), 0},
    {"no monitor at all", {}, QRect(0, 0, 500, 60), std::nullopt},
};

TEST(MonitorChoice, PicksTheMonitorHoldingMostOfTheWindow) {
    for (const Row &row : kRows) {
        // Adds the row's name to a failure; the loop still goes on to the remaining rows.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chooseMonitor(row.monitors, row.window), row.expected);
    }
}

} // namespace
