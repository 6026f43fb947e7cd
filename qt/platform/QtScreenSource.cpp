/*
 * Lists Qt's screens as monitors in device pixels, places a window in the same coordinates and
 * copies a screen's picture. A monitor carries no handle back to its QScreen, so grab recomputes
 * the rectangles that monitors reported and looks for an equal one. Both must therefore go through
 * toDevice.
 */
#include "qt/platform/QtScreenSource.h"

#include "base/AppError.h"
#include "qt/platform/QtGeometry.h"
#include "qt/platform/QtImage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace pravelo {

namespace {

QRect toDevice(const QRect &logical, const QScreen *screen) {
    // A screen's device rectangle keeps its logical origin; only the extent scales.
    const qreal ratio = screen->devicePixelRatio();
    const QRect geometry = screen->geometry();
    // With a ratio of 1.5 and a screen at (1920, 0), a 400 x 200 rectangle at (2020, 100) has
    // offset (100, 100) and becomes 600 x 300 at (2070, 150).
    const QPoint offset = logical.topLeft() - geometry.topLeft();
    return QRect(geometry.topLeft() + QPoint(qRound(offset.x() * ratio), qRound(offset.y() * ratio)),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

} // namespace

std::vector<Monitor> QtScreenSource::monitors() {
    std::vector<Monitor> result;
    for (QScreen *screen : QGuiApplication::screens())
        result.push_back(Monitor{screen->name().toStdString(), toRect(toDevice(screen->geometry(), screen)),
                                 screen->devicePixelRatio()});
    return result;
}

WindowPlace QtScreenSource::place(const QWidget &window) {
    const QWidget *top = window.window();
    QScreen *screen = top->screen();
    // Without a screen there is no ratio to apply, so the frame stays in logical pixels.
    return WindowPlace{toRect(screen ? toDevice(top->frameGeometry(), screen) : top->frameGeometry()),
                       std::nullopt};
}

void QtScreenSource::sync() {
    QGuiApplication::sync();
}

void QtScreenSource::grab(const Monitor &monitor, Image &into) {
    const QRect area = toQRect(monitor.bounds);
    for (QScreen *screen : QGuiApplication::screens()) {
        // A monitor whose screen has since moved, been resized or gone matches nothing and ends in
        // the error below, as does an empty picture.
        if (toDevice(screen->geometry(), screen) != area)
            continue;
        const QImage shot = screen->grabWindow(0).toImage();
        if (shot.isNull())
            break;
        into = imageFromQImage(shot);
        return;
    }
    throw AppError(screenCopyFailure(QStringLiteral("%1, %2, %3 x %4")
                                         .arg(area.x())
                                         .arg(area.y())
                                         .arg(area.width())
                                         .arg(area.height())
                                         .toStdString()));
}

} // namespace pravelo
