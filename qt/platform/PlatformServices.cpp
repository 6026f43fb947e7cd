#include "qt/platform/PlatformServices.h"

#include "qt/platform/QtClipboard.h"
#include "qt/platform/QtPrinter.h"
#include "qt/platform/QtScreenSource.h"
#include "qt/platform/SessionKind.h"

#ifdef PRAVELO_WITH_X11
#include "qt/platform/x11/XcbScreenSource.h"
#endif
#ifdef PRAVELO_WITH_WAYLAND
#include "qt/platform/wayland/PortalScreenSource.h"
#endif

namespace pravelo {

PlatformServices makePlatformServices() {
    PlatformServices services;
    const SessionKind session = currentSession();
#ifdef PRAVELO_WITH_WAYLAND
    // Also when the window goes through XWayland: X clients see only X windows there.
    if (session == SessionKind::Wayland)
        services.screen = std::make_unique<PortalScreenSource>();
#endif
#ifdef PRAVELO_WITH_X11
    if (!services.screen && session == SessionKind::X11)
        services.screen = XcbScreenSource::fromApplication();
#endif
    if (!services.screen)
        services.screen = std::make_unique<QtScreenSource>();
    services.clipboard = std::make_unique<QtClipboard>();
    services.printer = std::make_unique<QtPrinter>();
    return services;
}

} // namespace pravelo
