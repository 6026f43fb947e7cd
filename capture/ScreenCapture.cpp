/*
 * Copies the picture of the monitor a window is on, with or without the window itself. The monitor
 * is chosen first, while the window has not yet been hidden; then the window is hidden if asked,
 * the settle time passes and the grab fills the caller's image. A hidden window is shown again
 * when the capture ends, by return or by exception.
 */
#include "capture/ScreenCapture.h"

#include "capture/MonitorChoice.h"
#include "platform/AppError.h"

#include <QWidget>

#include <thread>

namespace pravelo {

namespace {

// Shows the window again however the copy ends.
class HiddenWindow {
public:
    explicit HiddenWindow(QWidget &window) : m_window(window) { m_window.hide(); }
    ~HiddenWindow() { m_window.show(); }
    HiddenWindow(const HiddenWindow &) = delete;
    HiddenWindow &operator=(const HiddenWindow &) = delete;

private:
    QWidget &m_window;
};

} // namespace

ScreenCapture::ScreenCapture(ScreenSource &source, std::chrono::milliseconds settleTime)
    : m_source(source), m_settleTime(settleTime) {}

void ScreenCapture::capture(QWidget &window, bool withWindow, QImage &into,
                            const std::function<void()> &duringWait) {
    const Monitor monitor = monitorOf(window);

    std::optional<HiddenWindow> hidden;
    if (!withWindow) {
        hidden.emplace(window);
        // The display must have taken the window away before the wait starts.
        m_source.sync();
    }
    // Lets the desktop under a hidden window repaint; no events are handled meanwhile.
    const auto settled = std::chrono::steady_clock::now() + m_settleTime;
    // This work counts towards the settle time: of 500 ms, 200 ms of work leaves 300 ms to sleep,
    // and 600 ms leaves none.
    if (duringWait)
        duringWait();
    const auto left = settled - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero())
        std::this_thread::sleep_for(left);
    m_source.grab(monitor, into);
}

Monitor ScreenCapture::monitorOf(const QWidget &window) {
    std::vector<Monitor> monitors = m_source.monitors();
    const WindowPlace place = m_source.place(window);
    std::optional<std::size_t> chosen;
    // The index is checked against the list before use; without a usable one the window's frame
    // decides, as an empty rectangle if unknown.
    if (place.monitor && *place.monitor < monitors.size()) {
        chosen = place.monitor;
    } else {
        std::vector<QRect> bounds;
        bounds.reserve(monitors.size());
        for (const Monitor &monitor : monitors)
            bounds.push_back(monitor.bounds);
        chosen = chooseMonitor(bounds, place.frame.value_or(QRect()));
    }
    if (!chosen)
        throw AppError(QStringLiteral("画面が見つかりません"));
    return std::move(monitors[*chosen]);
}

} // namespace pravelo
