/*
 * Picks the implementation behind each platform service, preferring the XCB screen source where it
 * is built in.
 */
#include "platform/PlatformServices.h"

#include "platform/QtClipboard.h"
#include "platform/QtPrinter.h"
#include "platform/QtScreenSource.h"

#ifdef PRAVELO_WITH_X11
#include "platform/x11/XcbScreenSource.h"
#endif

namespace pravelo {

PlatformServices makePlatformServices() {
    PlatformServices services;
#ifdef PRAVELO_WITH_X11
    services.screen = XcbScreenSource::fromApplication();
#endif
    // Reached with a null screen in builds without X11 and when fromApplication() gives none, so
    // Qt's source covers both.
    if (!services.screen)
        services.screen = std::make_unique<QtScreenSource>();
    services.clipboard = std::make_unique<QtClipboard>();
    services.printer = std::make_unique<QtPrinter>();
    return services;
}

} // namespace pravelo
