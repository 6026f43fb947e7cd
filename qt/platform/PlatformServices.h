#pragma once

#include "ports/Clipboard.h"
#include "ports/ScreenSource.h"
#include "qt/platform/QtPrinter.h"
#include "qt/platform/WindowLocator.h"

#include <memory>

namespace pravelo {

// The real services of the platform the application runs on.
struct PlatformServices {
    std::unique_ptr<ScreenSource> screen;
    WindowLocator *locator = nullptr; // the screen source's own idea of where a window is
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<QtPrinter> printer;
};

// The one place that picks the backends; needs the application object.
PlatformServices makePlatformServices();

} // namespace pravelo
