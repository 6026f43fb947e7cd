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

namespace {
template <class Source> void useScreen(PlatformServices &services, std::unique_ptr<Source> source) {
    if (!source)
        return;
    services.locator = source.get();
    services.screen = std::move(source);
}
} // namespace

PlatformServices makePlatformServices() {
    PlatformServices services;
    const SessionKind session = currentSession();
#ifdef PRAVELO_WITH_WAYLAND
    // Also when the window goes through XWayland: X clients see only X windows there.
    if (session == SessionKind::Wayland)
        useScreen(services, std::make_unique<PortalScreenSource>());
#endif
#ifdef PRAVELO_WITH_X11
    if (!services.screen && session == SessionKind::X11)
        useScreen(services, XcbScreenSource::fromApplication());
#endif
    if (!services.screen)
        useScreen(services, std::make_unique<QtScreenSource>());
    services.clipboard = std::make_unique<QtClipboard>();
    services.printer = std::make_unique<QtPrinter>();
    return services;
}

} // namespace pravelo
