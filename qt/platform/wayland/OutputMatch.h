#pragma once

#include "imaging/Geometry.h"
#include "qt/platform/wayland/CompositorOutputs.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pravelo {

// A screen as the window system the program's windows go through lists it (Qt's screens).
struct ListedScreen {
    std::string name;
    Rect geometry;
};

// The compositor's output that is `screens[index]`. Qt's Wayland plugin uses the compositor's names;
// XWayland may give names of its own (XWAYLAND0) but places its screens where the compositor places the
// outputs; one that scales X clients itself places them in other units, but in the same order.
std::optional<std::size_t> outputOfScreen(const std::vector<CompositorOutput> &outputs,
                                          const std::vector<ListedScreen> &screens, std::size_t index);

} // namespace pravelo
