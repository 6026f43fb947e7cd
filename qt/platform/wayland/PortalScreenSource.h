#pragma once

#include "platform/ScreenSource.h"
#include "qt/platform/WindowLocator.h"
#include "qt/platform/wayland/PortalScreenshot.h"

#include <QSize>
#include <vector>

namespace pravelo {

// The screen of a Wayland desktop, copied through the desktop portal. Monitors are Qt's screens in logical
// coordinates (those the compositor uses); the window's monitor is the one the compositor put it on, as
// window positions are not known to clients there.
class PortalScreenSource : public ScreenSource, public WindowLocator {
public:
    explicit PortalScreenSource(PortalScreenshot screenshot = PortalScreenshot());

    std::vector<Monitor> monitors() override;
    WindowPlace place(const QWidget &window) override;
    void sync() override;
    void grab(const Monitor &monitor, Image &into) override;

private:
    PortalScreenshot m_screenshot;
    std::vector<Monitor> m_layout;   // as of the last monitors()
    std::vector<QSize> m_pixelSizes; // each monitor's own size in pixels
};

} // namespace pravelo
