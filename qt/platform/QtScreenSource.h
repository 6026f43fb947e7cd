#pragma once

#include "ports/ScreenSource.h"
#include "qt/platform/WindowLocator.h"

namespace pravelo {

// Portable fallback through QScreen for platforms without a direct server copy (slower; Qt's geometry
// in device pixels). Under the offscreen platform it only sees the program's own windows.
class QtScreenSource final : public ScreenSource, public WindowLocator {
public:
    std::vector<Monitor> monitors() override;
    WindowPlace place(const QWidget &window) override;
    void sync() override;
    void grab(const Monitor &monitor, Image &into) override;
};

} // namespace pravelo
