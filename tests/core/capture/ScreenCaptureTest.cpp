/*
 * Drives the capture with a fake screen and a fake strip window that record what is asked of them.
 * A capture picks the monitor, hides the window if it is not wanted in the picture, waits the
 * settle time, copies the monitor's rectangle and shows the window again. The fakes' callbacks
 * look at the window and the clock in the middle of that sequence. Apart from the test about the
 * wait itself, the settle time is zero.
 */
#include "capture/ScreenCapture.h"
#include "base/AppError.h"
#include "support/Fakes.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace pravelo;
using pravelo::testing::FakeScreenSource;
using pravelo::testing::FakeStripWindow;
using pravelo::testing::filledImage;

namespace {

// Two monitors of different colours; B lies 20 rows lower, as on the test server.
FakeScreenSource twoMonitors() {
    FakeScreenSource source;
    // The desktop is the 80 by 50 box around both. The corners above B and below A belong to no
    // monitor and stay black.
    source.monitorList = {{"A", Rect{0, 0, 40, 30}}, {"B", Rect{40, 20, 40, 30}}};
    source.desktop = filledImage(Size{80, 50}, 0, 0, 0);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x) {
            // Three bytes a pixel in the order blue, green, red.
            std::uint8_t *p = source.desktop.row(y) + 3 * x;
            if (Rect{0, 0, 40, 30}.contains({x, y}))
                p[2] = 255; // red
            else if (Rect{40, 20, 40, 30}.contains({x, y}))
                p[1] = 255; // green
        }
    return source;
}

TEST(ScreenCapture, CopiesTheOwnRectangleOfTheWindowsMonitor) {
    FakeScreenSource source = twoMonitors();
    FakeStripWindow window;
    window.frame = Rect{45, 25, 20, 5};
    Image raw;
    ScreenCapture(source, std::chrono::milliseconds(0)).capture(window, true, raw);
    ASSERT_EQ(source.grabs.size(), 1u);
    EXPECT_EQ(source.grabs[0], (Rect{40, 20, 40, 30}));
    EXPECT_EQ(raw.size(), (Size{40, 30}));
    const std::uint8_t *first = raw.row(0);
    // Green proves the offset in both directions: desktop row 0 is red over A and black above B.
    EXPECT_EQ((std::vector<int>{first[0], first[1], first[2]}), (std::vector<int>{0, 255, 0}))
        << "monitor B's first row, not desktop row 0";
}

TEST(ScreenCapture, AMonitorNamedByTheSystemWinsOverTheFrame) {
    struct Row {
        const char *name;
        // Index into the two monitors of the fake; 5 is out of range and must be ignored rather
        // than used.
        std::optional<std::size_t> named;
        Rect expected;
    };
    // Where only the compositor knows the window's place, its frame reads as 0,0: on monitor A.
    const Row rows[] = {{"compositor names B", 1, Rect{40, 20, 40, 30}},
                        {"no name: the frame decides", std::nullopt, Rect{0, 0, 40, 30}},
                        {"a monitor gone since: the frame decides", 5, Rect{0, 0, 40, 30}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeScreenSource source = twoMonitors();
        FakeStripWindow window;
        window.frame = Rect{0, 0, 20, 5};
        window.namedMonitor = row.named;
        Image raw;
        ScreenCapture(source, std::chrono::milliseconds(0)).capture(window, true, raw);
        ASSERT_EQ(source.grabs.size(), 1u);
        EXPECT_EQ(source.grabs[0], row.expected);
    }
}

TEST(ScreenCapture, HidesTheWindowDuringTheCopyOnlyWhenAsked) {
    for (const bool withWindow : {true, false}) {
        SCOPED_TRACE(withWindow ? "with window" : "without window");
        FakeScreenSource source = twoMonitors();
        FakeStripWindow window;
        window.frame = Rect{5, 5, 20, 5};
        // Read inside the copy, because the window is visible again by the time capture returns.
        bool visibleDuringGrab = false;
        source.onGrab = [&] { visibleDuringGrab = window.visible; };
        Image raw;
        ScreenCapture(source, std::chrono::milliseconds(0)).capture(window, withWindow, raw);
        EXPECT_EQ(visibleDuringGrab, withWindow);
        // A window that stays visible has nothing to send, so no sync is expected then.
        EXPECT_EQ(source.syncs, withWindow ? 0 : 1) << "a hide must reach the server before the wait";
        EXPECT_TRUE(window.visible);
    }
}

// Work done inside the settle time happens after the hide has reached the server and before the copy, and
// does not shorten the wait: the copy still comes the whole settle time after the hide.
TEST(ScreenCapture, WorkDuringTheWaitRunsAfterTheHideAndKeepsTheWholeWait) {
    using Clock = std::chrono::steady_clock;
    // Long enough that a copy made straight after the work, at about 30 ms, would clearly miss the
    // bound.
    constexpr auto settle = std::chrono::milliseconds(60);
    FakeScreenSource source = twoMonitors();
    FakeStripWindow window;
    window.frame = Rect{5, 5, 20, 5};
    std::vector<std::string> order;
    bool hiddenDuringWork = false;
    // Both time points start at the clock's epoch, so a callback that never ran would fail the
    // lower bounds too.
    Clock::time_point grabbedAt;
    Clock::time_point wokenAt;
    source.onWake = [&] {
        order.push_back("wake");
        wokenAt = Clock::now();
    };
    source.onGrab = [&] {
        order.push_back("grab");
        grabbedAt = Clock::now();
    };
    Image raw;
    // Taken before the window is hidden, so a copy that comes the whole settle time after the hide
    // cannot fall below the bound measured from here.
    const auto start = Clock::now();
    ScreenCapture(source, settle).capture(window, false, raw, [&] {
        // The work tells from the sync count whether the hide was already sent, and puts that into
        // the order checked below.
        order.push_back(source.syncs == 1 ? "work after sync" : "work before sync");
        hiddenDuringWork = !window.visible;
        // Uses up half of the wait; the rest must still pass before the copy.
        std::this_thread::sleep_for(settle / 2);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"work after sync", "wake", "grab"}));
    EXPECT_TRUE(hiddenDuringWork);
    EXPECT_GE(grabbedAt - start, settle);
    // Only lower bounds: a busy machine may wake the thread late, never early. The order above puts the wake
    // before the copy.
    EXPECT_GE(wokenAt - start, settle - std::chrono::milliseconds(5))
        << "the display is woken near the end of the wait";
}

// The window has to come back on the way out of an exception as well, or a failed copy would leave
// the user without it.
TEST(ScreenCapture, AFailedCopyStillShowsTheWindowAgain) {
    FakeScreenSource source = twoMonitors();
    source.failure = "grab failed";
    FakeStripWindow window;
    Image raw;
    EXPECT_THROW(ScreenCapture(source, std::chrono::milliseconds(0)).capture(window, false, raw), AppError);
    EXPECT_TRUE(window.visible);
}

// The fake starts without monitors, so there is no rectangle to copy even though the window has a
// frame.
TEST(ScreenCapture, NoMonitorIsAClearError) {
    FakeScreenSource source;
    FakeStripWindow window;
    Image raw;
    try {
        ScreenCapture(source, std::chrono::milliseconds(0)).capture(window, true, raw);
        // Reached only if nothing was thrown. Another exception type is not caught here and fails
        // the test as well.
        FAIL() << "expected an error";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), "画面が見つかりません");
    }
}

} // namespace
