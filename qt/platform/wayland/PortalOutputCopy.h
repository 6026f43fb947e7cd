#pragma once

#include "qt/platform/wayland/OutputCopy.h"
#include "qt/platform/wayland/PortalScreenshot.h"

namespace pravelo {

// An output cut out of the desktop portal's picture of the whole layout. The portal gives the layout at a
// scale of its own (sway and GNOME at the largest output scale), so an output at a lower scale is only as
// exact as the compositor drew it into that picture.
class PortalOutputCopy : public OutputCopy {
public:
    explicit PortalOutputCopy(PortalScreenshot screenshot = PortalScreenshot());

    std::string name() const override;
    void copy(const std::vector<CompositorOutput> &layout, std::size_t index, Image &into) override;

private:
    PortalScreenshot m_screenshot;
};

} // namespace pravelo
