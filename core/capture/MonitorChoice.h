#pragma once

#include "imaging/Geometry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace pravelo {

// The monitor that holds the largest part of the window (ties: the earlier one); a window on no
// monitor goes to the monitor nearest to its centre. Nothing only when there is no monitor.
std::optional<std::size_t> chooseMonitor(const std::vector<Rect> &monitors, const Rect &window);

} // namespace pravelo
