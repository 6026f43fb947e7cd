/*
 * Runs outputOfScreen over one table of Qt screen lists against a fixed pair of compositor
 * outputs, and compares the output index it returns with the expected one, or with nothing where
 * no output fits.
 */
#include "qt/platform/wayland/OutputMatch.h"

#include <gtest/gtest.h>

using namespace pravelo;

TEST(OutputMatch, FindsTheCompositorsOutputOfAScreenQtLists) {
    // The classroom laptop: panel at scale 2 (1920x1080 pixels, 960x540 in the layout) right of the
    // projector.
    const std::vector<CompositorOutput> outputs{
        {"HDMI-A-1", {0, 0, 1920, 1080}, {1920, 1080}, 1, 0},
        {"eDP-1", {1920, 0, 960, 540}, {1920, 1080}, 2, 0},
    };
    struct Row {
        const char *name;
        std::vector<ListedScreen> screens;
        // Counts in `screens`, while `expected` counts in `outputs`. The two orders may differ: in
        // the row with another order, screen 1 sits at 0,0 and so is output 0.
        std::size_t index;
        std::optional<std::size_t> expected;
    };
    // In the row with screens in pixels neither name nor place fits, but both lists hold two
    // entries. The screen at x 3840 is the second from the left, so it gets output 1 although Qt
    // lists it first.
    const Row rows[] = {
        {"Qt's Wayland plugin: the compositor's names",
         {{"HDMI-A-1", {0, 0, 1920, 1080}}, {"eDP-1", {1920, 0, 960, 540}}},
         1,
         1},
        {"names win over places", {{"eDP-1", {0, 0, 1920, 1080}}, {"HDMI-A-1", {1920, 0, 960, 540}}}, 0, 1},
        {"XWayland's own names, its screens where the outputs are",
         {{"XWAYLAND0", {0, 0, 1920, 1080}}, {"XWAYLAND1", {1920, 0, 960, 540}}},
         1,
         1},
        {"XWayland listing the screens in another order",
         {{"XWAYLAND1", {1920, 0, 960, 540}}, {"XWAYLAND0", {0, 0, 1920, 1080}}},
         1,
         0},
        {"X clients scaled by the compositor: screens in pixels, matched by order",
         {{"XWAYLAND1", {3840, 0, 1920, 1080}}, {"XWAYLAND0", {0, 0, 3840, 2160}}},
         0,
         1},
        {"one screen listed, found by its place", {{"XWAYLAND0", {0, 0, 1920, 1080}}}, 0, 0},
        {"a screen at no output's place, counts differing",
         {{"XWAYLAND5", {5000, 0, 800, 600}},
          {"XWAYLAND0", {0, 0, 1920, 1080}},
          {"XWAYLAND1", {1920, 0, 960, 540}}},
         0,
         std::nullopt},
        {"index past Qt's list", {{"eDP-1", {1920, 0, 960, 540}}}, 1, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(outputOfScreen(outputs, row.screens, row.index), row.expected) << row.name;
}
