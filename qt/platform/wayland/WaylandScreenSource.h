#pragma once

#include "ports/ScreenSource.h"
#include "qt/platform/WindowLocator.h"
#include "qt/platform/wayland/CompositorOutputs.h"
#include "qt/platform/wayland/OutputCopy.h"

#include <memory>
#include <vector>

namespace pravelo {

// The screen of a Wayland desktop. Monitors are the compositor's outputs as it describes them on a connection
// of our own (place, logical size, physical pixels), also while the window goes through XWayland, whose idea
// of the screen is in logical pixels; the window's monitor is the one the compositor put it on, as window
// positions are not known to clients there. Each output is copied by `copy`.
class WaylandScreenSource : public ScreenSource, public WindowLocator {
public:
    // Without `outputs` (no Wayland connection of our own) the layout is Qt's screens, sized by their pixel
    // ratio.
    WaylandScreenSource(std::shared_ptr<CompositorOutputs> outputs, std::unique_ptr<OutputCopy> copy);

    std::vector<Monitor> monitors() override;
    WindowPlace place(const QWidget &window) override;
    void sync() override;
    void grab(const Monitor &monitor, Image &into) override;

    // What the copies go through.
    std::string copyName() const { return m_copy->name(); }

private:
    std::vector<CompositorOutput> currentLayout();

    std::shared_ptr<CompositorOutputs> m_outputs;
    std::unique_ptr<OutputCopy> m_copy;
    std::vector<CompositorOutput> m_layout; // as of the last monitors()
};

} // namespace pravelo
