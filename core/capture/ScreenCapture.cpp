#include "capture/ScreenCapture.h"

#include "base/AppError.h"
#include "capture/MonitorChoice.h"
#include "ports/StripWindow.h"

#include <thread>

namespace pravelo {

namespace {

// The display is woken this long before the copy; its answer takes up to about 2.5 ms after idle.
constexpr std::chrono::microseconds kWakeAhead{4000};

// Shows the window again however the copy ends.
class HiddenWindow {
public:
    explicit HiddenWindow(StripWindow &window) : m_window(window) { m_window.hideStrip(); }
    ~HiddenWindow() { m_window.showStrip(); }
    HiddenWindow(const HiddenWindow &) = delete;
    HiddenWindow &operator=(const HiddenWindow &) = delete;

private:
    StripWindow &m_window;
};

} // namespace

ScreenCapture::ScreenCapture(ScreenSource &source, std::chrono::milliseconds settleTime)
    : m_source(source), m_settleTime(settleTime) {}

void ScreenCapture::capture(StripWindow &window, bool withWindow, Image &into,
                            const std::function<void()> &duringWait) {
    std::optional<Monitor> monitor;
    std::optional<HiddenWindow> hidden;
    if (!withWindow) {
        // Asked before the hide: a hidden window is on no monitor.
        monitor = monitorOf(window);
        hidden.emplace(window);
        // The display must have taken the window away before the wait starts.
        m_source.sync();
    }
    // Lets the desktop under a hidden window repaint; no events are handled meanwhile, so a window that
    // stays shown stays where it is and its monitor can be asked for during the wait.
    const auto settled = std::chrono::steady_clock::now() + m_settleTime;
    if (!monitor)
        monitor = monitorOf(window);
    if (duringWait)
        duringWait();
    // A sleep ends up to a millisecond or two late on a busy or virtual machine; the last stretch is waited
    // awake, so the copy comes at the set time, and the display is woken at its start.
    std::this_thread::sleep_until(settled - kWakeAhead);
    m_source.wake();
    while (std::chrono::steady_clock::now() < settled)
        std::this_thread::yield();
    m_source.grab(*monitor, into);
}

Monitor ScreenCapture::monitorOf(StripWindow &window) {
    std::vector<Monitor> monitors = m_source.monitors();
    const WindowPlace place = window.place();
    std::optional<std::size_t> chosen;
    if (place.monitor && *place.monitor < monitors.size()) {
        chosen = place.monitor;
    } else {
        std::vector<Rect> bounds;
        bounds.reserve(monitors.size());
        for (const Monitor &monitor : monitors)
            bounds.push_back(monitor.bounds);
        chosen = chooseMonitor(bounds, place.frame.value_or(Rect()));
    }
    if (!chosen)
        throw AppError(kNoMonitorMessage);
    return std::move(monitors[*chosen]);
}

} // namespace pravelo
