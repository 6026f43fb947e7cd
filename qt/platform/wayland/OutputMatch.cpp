/*
 * Finds which compositor output a listed screen corresponds to, as an index into the outputs. It
 * tries the evidence from strongest to weakest: an equal name, an equal top-left corner, then the
 * same rank in reading order. When none of them settles the matter the result is empty, so callers
 * must handle a screen without an output.
 */
#include "qt/platform/wayland/OutputMatch.h"

#include <algorithm>
#include <numeric>

namespace pravelo {

namespace {

// Indices in reading order: by top edge, then left edge.
template <class Item, class Place>
std::vector<std::size_t> readingOrder(const std::vector<Item> &items, Place place) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Rect ra = place(items[a]), rb = place(items[b]);
        return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
    });
    return order;
}

} // namespace

std::optional<std::size_t> outputOfScreen(const std::vector<CompositorOutput> &outputs,
                                          const std::vector<ListedScreen> &screens, std::size_t index) {
    if (index >= screens.size())
        return std::nullopt;
    const ListedScreen &screen = screens[index];
    const auto byName = std::find_if(outputs.begin(), outputs.end(), [&](const CompositorOutput &output) {
        return output.name == screen.name;
    });
    // An empty name is no evidence: it would match the first unnamed output.
    if (!screen.name.empty() && byName != outputs.end())
        return std::size_t(byName - outputs.begin());
    const auto byPlace = std::find_if(outputs.begin(), outputs.end(), [&](const CompositorOutput &output) {
        return output.logical.topLeft() == screen.geometry.topLeft();
    });
    // Outputs that mirror each other share a corner, so a corner shared by two or more decides
    // nothing.
    const bool placeIsUnique = byPlace != outputs.end() &&
                               std::count_if(outputs.begin(), outputs.end(), [&](const CompositorOutput &o) {
                                   return o.logical.topLeft() == screen.geometry.topLeft();
                               }) == 1;
    if (placeIsUnique)
        return std::size_t(byPlace - outputs.begin());
    // Ranks correspond only between lists of equal length. With screens at x 0 and 3840 and
    // outputs at x 0 and 1920, screen 1 matches no corner but has rank 1, which gives the output
    // at 1920.
    if (screens.size() != outputs.size())
        return std::nullopt;
    const auto screenOrder = readingOrder(screens, [](const ListedScreen &s) { return s.geometry; });
    const auto outputOrder = readingOrder(outputs, [](const CompositorOutput &o) { return o.logical; });
    const auto rank = std::find(screenOrder.begin(), screenOrder.end(), index) - screenOrder.begin();
    return outputOrder[std::size_t(rank)];
}

} // namespace pravelo
