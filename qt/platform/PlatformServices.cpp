#include "qt/platform/PlatformServices.h"

#include "qt/platform/QtClipboard.h"
#include "qt/platform/QtPrinter.h"
#include "qt/platform/QtScreenSource.h"
#include "qt/platform/SessionKind.h"

#ifdef PRAVELO_WITH_X11
#include "qt/platform/x11/XcbScreenSource.h"
#endif
#ifdef PRAVELO_WITH_WAYLAND
#include "qt/platform/wayland/KWinScreenShot.h"
#include "qt/platform/wayland/PortalOutputCopy.h"
#include "qt/platform/wayland/ScreenCopyLog.h"
#include "qt/platform/wayland/WaylandScreenSource.h"
#include "qt/platform/wayland/WlrScreencopy.h"
#endif

namespace pravelo {

namespace {
template <class Source> void useScreen(PlatformServices &services, std::unique_ptr<Source> source) {
    if (!source)
        return;
    services.locator = source.get();
    services.screen = std::move(source);
}

#ifdef PRAVELO_WITH_WAYLAND
// The compositor's own copy of one output where it offers one to every client (wlroots) or to this program
// (KWin, by its desktop entry); otherwise the portal's picture of the whole desktop.
// PRAVELO_SCREEN_COPY=portal keeps to the portal.
std::unique_ptr<WaylandScreenSource> waylandScreen() {
    const std::shared_ptr<CompositorOutputs> outputs = CompositorOutputs::connect();
    const bool portalOnly = qEnvironmentVariable("PRAVELO_SCREEN_COPY") == QLatin1String("portal");
    std::unique_ptr<OutputCopy> copy;
    if (!portalOnly)
        copy = WlrScreencopy::offeredBy(outputs);
    if (!copy && !portalOnly && KWinScreenShot::isOffered())
        copy = std::make_unique<KWinScreenShot>(std::make_unique<PortalOutputCopy>());
    if (!copy)
        copy = std::make_unique<PortalOutputCopy>();
    auto source = std::make_unique<WaylandScreenSource>(outputs, std::move(copy));
    qCInfo(lcScreenCopy).noquote() << QStringLiteral("screen copy: %1; outputs from %2")
                                          .arg(QString::fromStdString(source->copyName()),
                                               outputs
                                                   ? QStringLiteral("the compositor")
                                                   : QStringLiteral("Qt (no Wayland connection of our own)"));
    return source;
}
#endif

} // namespace

PlatformServices makePlatformServices() {
    PlatformServices services;
    const SessionKind session = currentSession();
#ifdef PRAVELO_WITH_WAYLAND
    // Also when the window goes through XWayland: X clients see only X windows there.
    if (session == SessionKind::Wayland)
        useScreen(services, waylandScreen());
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
