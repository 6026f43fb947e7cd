/*
 * Offers Qt's screens as monitors and copies one of them out of a desktop portal screenshot.
 * monitors() records the layout and the pixel sizes, and grab() looks its monitor up in that
 * record, so monitors() has to run first and again after the screens change. The two vectors are
 * filled together and share their indices.
 */
#include "qt/platform/wayland/PortalScreenSource.h"

#include "platform/AppError.h"
#include "qt/platform/QtGeometry.h"
#include "qt/platform/wayland/PortalPicture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace pravelo {

PortalScreenSource::PortalScreenSource(PortalScreenshot screenshot) : m_screenshot(std::move(screenshot)) {}

std::vector<Monitor> PortalScreenSource::monitors() {
    m_layout.clear();
    m_pixelSizes.clear();
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        m_layout.push_back(Monitor{screen->name().toStdString(), toRect(geometry)});
        // The geometry is in logical units, so the ratio restores the pixels: 1536 x 864 at 1.25
        // gives 1920 x 1080. Rounding matters because a fractional product can land just below the
        // whole number.
        const qreal ratio = screen->devicePixelRatio();
        m_pixelSizes.emplace_back(int(std::lround(geometry.width() * ratio)),
                                  int(std::lround(geometry.height() * ratio)));
    }
    return m_layout;
}

WindowPlace PortalScreenSource::place(const QWidget &window) {
    WindowPlace place;
    // A widget has no window handle until its native window is created; until then the widget's
    // own screen is used.
    const QWindow *handle = window.window()->windowHandle();
    QScreen *screen = handle ? handle->screen() : window.screen();
    const qsizetype index = QGuiApplication::screens().indexOf(screen);
    // The index counts in Qt's screen list, which is the order monitors() returned as long as the
    // screens have not changed since. A screen that is not in the list leaves the monitor at its
    // default.
    if (index >= 0)
        place.monitor = std::size_t(index);
    return place;
}

// A round trip to the display server: the compositor has the hide before the settle wait starts.
void PortalScreenSource::sync() {
    QGuiApplication::sync();
}

void PortalScreenSource::grab(const Monitor &monitor, Image &into) {
    std::vector<QRect> layout;
    // One past the end stands for "not found". Name and bounds must both match, so a monitor that
    // has moved or been resized since it was listed is refused before a screenshot is taken.
    std::size_t index = m_layout.size();
    for (std::size_t i = 0; i < m_layout.size(); ++i) {
        layout.push_back(toQRect(m_layout[i].bounds));
        if (m_layout[i].name == monitor.name && m_layout[i].bounds == monitor.bounds)
            index = i;
    }
    const QString where = QStringLiteral("%1, %2, %3 x %4")
                              .arg(monitor.bounds.x)
                              .arg(monitor.bounds.y)
                              .arg(monitor.bounds.width)
                              .arg(monitor.bounds.height);
    if (index == m_layout.size())
        throw AppError(screenCopyFailure(where.toStdString()));
    const QImage desktop = m_screenshot.take();
    const QRect part = monitorArea(layout, index, desktop.size());
    if (part.isEmpty())
        throw AppError(screenCopyFailure(
            QStringLiteral("%1: スクリーンショットの大きさ %2 x %3 が画面の配置と合いません")
                .arg(where)
                .arg(desktop.width())
                .arg(desktop.height())
                .toStdString()));
    cutMonitor(desktop, part, m_pixelSizes[index], into);
}

} // namespace pravelo
