#pragma once

#include "platform/Clipboard.h"
#include "platform/Printer.h"
#include "platform/ScreenSource.h"

#include <memory>

namespace pravelo {

// The real services of the platform the application runs on.
struct PlatformServices {
    std::unique_ptr<ScreenSource> screen;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<Printer> printer;
};

// The one place that picks the backends; needs the application object.
PlatformServices makePlatformServices();

} // namespace pravelo
