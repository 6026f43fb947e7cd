#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace pravelo::testing {

// The desktop background the X tests share, painted once per run by `paint_test_desktop` (the ctest
// fixture test_desktop). The server paints it itself, so every capture's pixels are known and no window of
// the test has to repaint while a capture waits: smooth ramps and a checkerboard (a shift by one row or
// column, a mirror or a wrong turn shows, and JPEG stays close), a red square at monitor B's top-left corner
// and a blue one at its top-right corner.
inline constexpr QRect kTestMonitorA(0, 0, 1920, 1080);
inline constexpr QRect kTestMonitorB(1920, 200, 1920, 1080);
inline constexpr int kTestMarker = 100;
inline const QColor kTestMarkerLeft(255, 0, 0);
inline const QColor kTestMarkerRight(0, 0, 255);

QImage testDesktop();

// Empty when the root window shows the test desktop, else what is wrong.
QString testDesktopProblem();

} // namespace pravelo::testing
