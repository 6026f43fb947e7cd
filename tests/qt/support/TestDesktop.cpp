/*
 * Computes the picture the X tests share and checks that the screen shows it. testDesktop() builds
 * it from constants at each call, so painter and tests get equal pixels without sharing a file.
 * testDesktopProblem() compares small screen grabs with the same areas of that picture and stops
 * at the first mismatch.
 */
#include "qt/support/TestDesktop.h"

#include "qt/support/ProgramDriver.h"

#include <QPainter>

#include <cstring>

namespace pravelo::testing {

QImage testDesktop() {
    // Just large enough for monitor B: 1920 + 1920 wide and 200 + 1080 high.
    QImage desktop(3840, 1280, QImage::Format_RGB888);
    for (int y = 0; y < desktop.height(); ++y) {
        uchar *row = desktop.scanLine(y);
        for (int x = 0; x < desktop.width(); ++x) {
            // Integer steps from 0 at x = 0 over 127 at x = 1920 to 255 at x = 3839.
            row[3 * x] = uchar(x * 255 / 3839);
            row[3 * x + 1] = uchar(y * 255 / 1279);
            row[3 * x + 2] = ((x / 32 + y / 32) % 2) ? 210 : 60;
        }
    }
    QPainter painter(&desktop);
    painter.fillRect(QRect(kTestMonitorB.topLeft(), QSize(kTestMarker, kTestMarker)), kTestMarkerLeft);
    // QRect's right edge is inclusive: topRight() is x = 3839, and 99 less puts the square on
    // columns 3740 to 3839.
    painter.fillRect(
        QRect(kTestMonitorB.topRight() - QPoint(kTestMarker - 1, 0), QSize(kTestMarker, kTestMarker)),
        kTestMarkerRight);
    return desktop;
}

namespace {
// Pixels only: a PNG read back from a tool carries a colour space that QImage::operator== would compare.
bool samePixels(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    // Row by row, because scan lines may end in padding bytes that are not part of the picture.
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), std::size_t(x.width()) * 3) != 0)
            return false;
    return true;
}
} // namespace

QString testDesktopProblem() {
    // Two corners of monitor B with their markers and a piece of the ramps: cheap, and no other picture
    // has them.
    const QImage expected = testDesktop();
    // The first probe starts at (1900, 180), so it holds the whole marker and some ramp around it.
    for (const QRect &probe :
         {QRect(kTestMonitorB.topLeft() - QPoint(20, 20), QSize(160, 160)),
          QRect(kTestMonitorB.topRight() - QPoint(159, 20), QSize(160, 160)), QRect(900, 500, 64, 64)}) {
        const QImage seen = grabScreen(probe);
        if (seen.isNull())
            return QStringLiteral("cannot read the screen (import)");
        if (!samePixels(seen, expected.copy(probe)))
            return QStringLiteral("the root window does not show the test desktop at %1,%2; run the X tests "
                                  "through ctest (fixture test_desktop) or run paint_test_desktop first")
                .arg(probe.x())
                .arg(probe.y());
    }
    return {};
}

} // namespace pravelo::testing
