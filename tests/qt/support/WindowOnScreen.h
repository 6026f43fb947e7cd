#pragma once

#include "ports/ScreenSource.h"
#include "qt/platform/QtGeometry.h"
#include "qt/platform/QtImage.h"
#include "qt/platform/WindowLocator.h"
#include "qt/support/ProgramDriver.h"

#include <QTest>
#include <QWidget>

namespace pravelo::testing {

// The frame the system reports for `window` (empty when it reports none).
inline QRect placedFrame(WindowLocator &locator, const QWidget &window) {
    return toQRect(locator.place(window).frame.value_or(Rect{}));
}

// Waits until the server shows `window` as it paints itself: exposed, placed, and the pixels of its client
// area on the screen equal to its own rendering. Mapped is not yet painted, and a capture taken in between
// would hold a half-drawn strip.
inline bool waitUntilShown(QWidget &window, ScreenSource &source, int timeoutMs = 10000) {
    if (!QTest::qWaitForWindowExposed(&window, timeoutMs))
        return false;
    const QString id = QString::number(window.winId());
    Image grabbed;
    return QTest::qWaitFor(
        [&] {
            source.sync();
            const QRect client = clientGeometryOf(id);
            if (client.isEmpty())
                return false;
            source.grab(Monitor{"", toRect(client)}, grabbed); // any rectangle of the X desktop
            const QImage onScreen = toQImage(grabbed);
            const QImage painted = window.grab().toImage().convertToFormat(onScreen.format());
            return painted.size() == onScreen.size() && painted == onScreen;
        },
        timeoutMs);
}

} // namespace pravelo::testing
