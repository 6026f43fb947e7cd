#pragma once

#include "ports/ScreenSource.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>

namespace pravelo {

// Monitors as EnumDisplayMonitors lists them and copies with BitBlt, in physical pixels (the manifest makes
// the program per-monitor DPI aware). A copy lands in a top-down 24-bit DIB section, whose rows are an
// Image's rows: the picture wraps the section, and the next copy reuses it once nothing else holds the
// picture.
class GdiScreenSource final : public ScreenSource {
public:
    GdiScreenSource();
    ~GdiScreenSource() override;
    GdiScreenSource(const GdiScreenSource &) = delete;
    GdiScreenSource &operator=(const GdiScreenSource &) = delete;

    // The window whose monitor prepare() readies a copy for: the strip.
    void setWindow(HWND window) { m_window = window; }
    // Where the system says `window` is: its outer frame, and the monitor it is on as an index into
    // monitors().
    WindowPlace place(HWND window) const;

    std::vector<Monitor> monitors() override;
    void sync() override;
    void prepare() override;
    void grab(const Monitor &monitor, Image &into) override;

    struct Dib;

private:
    HWND m_window = nullptr;
    std::shared_ptr<Dib> m_ready; // made by prepare(), no picture holds it yet
    std::weak_ptr<Dib> m_lent;    // the section the last picture wraps
};

} // namespace pravelo
