/*
 * Lists the outputs of a Wayland desktop, finds the one a window is on, and hands the copying of
 * an output to the OutputCopy it was given. monitors() stores the layout that place() and grab()
 * then work from, so it must be called before them and again when the outputs change. The layout
 * comes from the compositor's own list if there is one, otherwise from Qt's screens.
 */
#include "qt/platform/wayland/WaylandScreenSource.h"

#include "base/AppError.h"
#include "qt/platform/QtGeometry.h"
#include "qt/platform/wayland/OutputMatch.h"
#include "qt/platform/wayland/ScreenCopyLog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>

// The warning threshold keeps info and debug messages off until a logging rule enables them.
Q_LOGGING_CATEGORY(lcScreenCopy, "pravelo.screencopy", QtWarningMsg)

namespace pravelo {

namespace {

// Keeps the order of QGuiApplication::screens(), because place() uses an index from that list to
// pick an entry here.
std::vector<ListedScreen> qtScreens() {
    std::vector<ListedScreen> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.push_back({screen->name().toStdString(), toRect(screen->geometry())});
    return screens;
}

} // namespace

WaylandScreenSource::WaylandScreenSource(std::shared_ptr<CompositorOutputs> outputs,
                                         std::unique_ptr<OutputCopy> copy)
    : m_outputs(std::move(outputs)), m_copy(std::move(copy)) {}

std::vector<CompositorOutput> WaylandScreenSource::currentLayout() {
    // The outputs pointer may be null; the rest of the method then builds an equivalent list from
    // Qt's screens.
    if (m_outputs)
        return m_outputs->outputs();
    std::vector<CompositorOutput> layout;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        // The pixel size uses the exact ratio, but the scale field is rounded to a whole number:
        // at 1.25, a width of 1536 becomes 1920 pixels while the scale becomes 1. The pixel size
        // is therefore the one to rely on for fractional scales.
        layout.push_back(CompositorOutput{
            screen->name().toStdString(), toRect(geometry),
            Size{int(std::lround(geometry.width() * ratio)), int(std::lround(geometry.height() * ratio))},
            int(std::lround(ratio)), 0});
    }
    return layout;
}

std::vector<Monitor> WaylandScreenSource::monitors() {
    m_layout = currentLayout();
    std::vector<Monitor> monitors;
    for (const CompositorOutput &output : m_layout)
        monitors.push_back(Monitor{output.name, output.logical, double(output.scale)});
    return monitors;
}

WindowPlace WaylandScreenSource::place(const QWidget &window) {
    WindowPlace place;
    const QWindow *handle = window.window()->windowHandle();
    QScreen *screen = handle ? handle->screen() : window.screen();
    const qsizetype index = QGuiApplication::screens().indexOf(screen);
    // Qt's list and the compositor's may differ in order and names, so the index is translated
    // into one for m_layout, which is also the order monitors() returned. Before the first
    // monitors() call the layout is empty and no monitor is found.
    if (index >= 0)
        place.monitor = outputOfScreen(m_layout, qtScreens(), std::size_t(index));
    return place;
}

// A round trip to the display server the window goes through: the compositor has the hide before the settle
// wait starts.
void WaylandScreenSource::sync() {
    QGuiApplication::sync();
}

void WaylandScreenSource::grab(const Monitor &monitor, Image &into) {
    // Both name and bounds must match the stored layout, so a monitor from an outdated listing
    // ends in the error below. The whole layout is passed on because a copy cut from a desktop
    // picture needs the other outputs to locate its part.
    for (std::size_t i = 0; i < m_layout.size(); ++i)
        if (m_layout[i].name == monitor.name && m_layout[i].logical == monitor.bounds)
            return m_copy->copy(m_layout, i, into);
    throw AppError(screenCopyFailure(QStringLiteral("%1, %2, %3 x %4")
                                         .arg(monitor.bounds.x)
                                         .arg(monitor.bounds.y)
                                         .arg(monitor.bounds.width)
                                         .arg(monitor.bounds.height)
                                         .toStdString()));
}

} // namespace pravelo
