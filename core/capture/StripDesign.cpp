/*
 * Looks up menu rows by action and value, and finds the run of radio items around a given row.
 */
#include "capture/StripDesign.h"

namespace pravelo {

std::optional<std::size_t> menuItemFor(MenuAction action, int value) {
    for (std::size_t i = 0; i < kMenuItems.size(); ++i)
        if (kMenuItems[i].action == action && kMenuItems[i].value == value)
            return i;
    return std::nullopt;
}

// Only neighbours are walked, so a group's radio items must stand side by side: 6 (pmSave) gives
// {5, 7}.
std::pair<std::size_t, std::size_t> radioGroupOf(std::size_t item) {
    const auto inGroup = [item](std::size_t i) {
        return kMenuItems[i].radio && kMenuItems[i].group == kMenuItems[item].group;
    };
    std::size_t first = item;
    while (first > 0 && inGroup(first - 1))
        --first;
    std::size_t last = item;
    while (last + 1 < kMenuItems.size() && inGroup(last + 1))
        ++last;
    return {first, last};
}

} // namespace pravelo
