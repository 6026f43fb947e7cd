/*
 * Pins down where a picture and its caption line land on a printed page, in whole pixels. Tables
 * of named rows feed printTargetRect, captionSpace and printPageLayout and compare the results
 * exactly, so a change in truncation or in the order of the scaling steps shows up as a difference
 * of one. Two sweeps then run a grid of picture sizes through the two layout functions and check
 * only that the results stay on the page and do not overlap. Right and bottom lie one past the
 * last pixel, so a width is right minus left.
 */
#include "output/PrintLayout.h"

#include <gtest/gtest.h>
#include <ostream>

namespace pravelo {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrintRect; inside the unnamed namespace below it would not be found.
void PrintTo(const PrintRect &rect, std::ostream *os) {
    *os << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << ")";
}

void PrintTo(const PageLayout &layout, std::ostream *os) {
    *os << "picture ";
    PrintTo(layout.picture, os);
    *os << " caption ";
    PrintTo(layout.caption, os);
}

namespace {

struct LayoutRow {
    const char *what;
    int angle;
    Size page;
    Size picture;
    PrintRect expected;
};

// Both pages have sides in the ratio 5:7, so a picture of 480 x 672 fills the portrait one with no
// slack on either side.
const Size a4Portrait{4800, 6720};
const Size a4Landscape{6720, 4800};

void check(const LayoutRow &row) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(printTargetRect(row.angle, row.page, row.picture), row.expected);
}

// At 0 and 180 the picture is scaled to the page's width before the margins apply: 1920 x 1080
// becomes 4800 x 2700, and 2700 - 225 = 2475. At 90 and 270 it is scaled to the page's height:
// 1080 x 1920 becomes 3780 x 6720, and 3780 + 338 = 4118.
TEST(PrintLayout, RightAnglesUseTheMarginTable) {
    // The margins are fixed pixel counts that do not scale with the page. In the last row 1000 x
    // 800 gives 800 - 225 = 575, the page's own height, so touching the edge does not yet start
    // the shrinking.
    const LayoutRow rows[] = {
        {"16:9 at 0: full width, 400 off the left, 225 off the bottom",
         0,
         a4Portrait,
         {1920, 1080},
         {400, 0, 4800, 2475}},
        {"180 lays out like 0", 180, a4Portrait, {1920, 1080}, {400, 0, 4800, 2475}},
        {"16:9 at 270: full height, 600 in on the left, 338 out on the right",
         270,
         a4Portrait,
         {1080, 1920},
         {600, 0, 4118, 6720}},
        {"90 lays out like 270", 90, a4Portrait, {1080, 1920}, {600, 0, 4118, 6720}},
        {"-90 counts as 270", -90, a4Portrait, {1080, 1920}, {600, 0, 4118, 6720}},
        {"450 counts as 90", 450, a4Portrait, {1080, 1920}, {600, 0, 4118, 6720}},
        {"360 counts as 0", 360, a4Portrait, {1920, 1080}, {400, 0, 4800, 2475}},
        {"-180 counts as 180", -180, a4Portrait, {1920, 1080}, {400, 0, 4800, 2475}},
        {"truncation, not rounding: 1000 * 4800/1366 = 3513.9",
         0,
         a4Portrait,
         {1366, 1000},
         {400, 0, 4800, 3288}},
        {"16:9 at 270 on a landscape page fits as it is",
         270,
         a4Landscape,
         {1080, 1920},
         {600, 0, 3038, 4800}},
        {"16:9 at 0 on a landscape page fits as it is", 0, a4Landscape, {1920, 1080}, {400, 0, 6720, 3555}},
        {"rectangle exactly as tall as the page stays", 0, {1000, 575}, {1000, 800}, {400, 0, 1000, 575}},
    };
    for (const LayoutRow &row : rows)
        check(row);
}

// The margins come first and the overflow is judged afterwards. For 1024 x 1280 at 270 the scaled
// width is 5376, the right edge lies at 5376 + 338 = 5714, and the rectangle is 5114 wide where
// only 4200 remain. Both sides shrink by the same factor, so the height drops to 5518.
TEST(PrintLayout, RectanglePastThePageShrinksAboutItsTopLeftCorner) {
    // The last row starts from a height of 4800 * 1000000000, far beyond 32 bits, so the
    // arithmetic needs a wider type. Its width then truncates to 0 and is raised to 1.
    const LayoutRow rows[] = {
        // 5114 x 6720 scaled by 4200 / 5114.
        {"5:4 monitor at 270 runs past the right edge", 270, a4Portrait, {1024, 1280}, {600, 0, 4800, 5518}},
        {"4:3 monitor at 270 runs past the right edge", 270, a4Portrait, {768, 1024}, {600, 0, 4800, 5907}},
        // 4400 x 8308 scaled by 6720 / 8308.
        {"portrait monitor at 0 runs past the bottom", 0, a4Portrait, {1080, 1920}, {400, 0, 3958, 6720}},
        {"5:4 monitor at 0 on a landscape page runs past the bottom",
         0,
         a4Landscape,
         {1280, 1024},
         {400, 0, 6289, 4800}},
        {"absurdly tall picture keeps at least a pixel of width",
         0,
         a4Portrait,
         {1, 1000000000},
         {400, 0, 401, 6720}},
    };
    for (const LayoutRow &row : rows)
        check(row);
}

// When the margins leave nothing, they are dropped and the whole picture is fitted from 0, 0. 1920
// x 90 scales to 4800 x 225, the cut would leave a height of 0, and so the uncut rectangle is the
// answer. A page of width 400 counts as no room too, since 400 - 400 is 0.
TEST(PrintLayout, WithoutRoomForTheTableThePictureIsFittedAtTopLeft) {
    const LayoutRow rows[] = {
        {"very wide picture at 0 leaves no height after the 225 cut",
         0,
         a4Portrait,
         {1920, 90},
         {0, 0, 4800, 225}},
        {"page narrower than the 600 margin at 270", 270, {500, 700}, {1080, 1920}, {0, 0, 393, 700}},
        {"page narrower than the 400 margin at 0", 0, {300, 400}, {1920, 1080}, {0, 0, 300, 168}},
        {"page exactly as wide as the margin", 0, {400, 400}, {1920, 1080}, {0, 0, 400, 225}},
    };
    for (const LayoutRow &row : rows)
        check(row);
}

// No margins apply off the quarter turns; the picture is scaled until one side meets the page.
// 1080 x 3840 is limited by the height, so its width is 6720 * 1080 / 3840 = 1890. The sliver's
// height truncates to 0 and is raised to 1.
TEST(PrintLayout, OtherAnglesFitThePictureAtTopLeft) {
    const LayoutRow rows[] = {
        {"45, wide picture fills the width", 45, a4Portrait, {1920, 1080}, {0, 0, 4800, 2700}},
        {"1, tall picture fills the height", 1, a4Portrait, {1080, 3840}, {0, 0, 1890, 6720}},
        {"-45, picture of the page's proportions fills the page",
         -45,
         a4Portrait,
         {480, 672},
         {0, 0, 4800, 6720}},
        {"271, small picture is enlarged", 271, a4Portrait, {10, 10}, {0, 0, 4800, 4800}},
        {"sliver keeps a pixel of height", 45, {100, 100}, {100000, 1}, {0, 0, 100, 1}},
    };
    for (const LayoutRow &row : rows)
        check(row);
}

// A zero or negative side, of page or picture, has to be caught before anything is divided by it,
// at quarter turns and at other angles alike.
TEST(PrintLayout, NothingToPrintGivesAnEmptyRectangle) {
    const LayoutRow rows[] = {
        {"empty picture", 0, a4Portrait, {0, 0}, {}},
        {"picture without height", 270, a4Portrait, {1080, 0}, {}},
        {"empty page", 0, {0, 0}, {1920, 1080}, {}},
        {"page without width", 270, {0, 6720}, {1080, 1920}, {}},
        {"negative sizes", 45, {-5, 10}, {10, -5}, {}},
    };
    for (const LayoutRow &row : rows)
        check(row);
}

TEST(PrintLayout, StaysOnThePageForAnyPictureAndAngle) {
    // The small pages cross the limits of the margins: 601 leaves a single column beside the 600
    // margin, and 1 x 1 has no room for a margin at all.
    const Size pages[] = {a4Portrait, a4Landscape, {767, 1097}, {601, 601}, {1, 1}};
    const int angles[] = {0, 90, 180, 270, 30, -90};
    for (const Size page : pages) {
        for (const int angle : angles) {
            // Starting at 1, the steps give 13 widths and 15 heights, 195 pictures for each page
            // and angle.
            for (int width = 1; width <= 4000; width += 333) {
                for (int height = 1; height <= 4000; height += 271) {
                    const PrintRect rect = printTargetRect(angle, page, {width, height});
                    SCOPED_TRACE(::testing::Message()
                                 << "angle " << angle << " page " << page.width << "x" << page.height
                                 << " picture " << width << "x" << height);
                    // One check per row, so that every row off the page is listed once.
                    EXPECT_TRUE(!rect.isEmpty() && rect.left >= 0 && rect.top >= 0 &&
                                rect.right <= page.width && rect.bottom <= page.height)
                        << "rect " << rect.left << "," << rect.top << " to " << rect.right << ","
                        << rect.bottom;
                }
            }
        }
    }
}

// Millimetres are converted at 25.4 to the inch and rounded to the nearest pixel: at 600 dpi 1 mm
// is 23.6, so 24, and 3.5 mm is 82.7, so 83. At 1 dpi both would round to 0 and are held at 1. A
// resolution of 0 or less gives the default value, which asks for no line.
TEST(CaptionSpace, IsThreeAndAHalfMillimetresOneBelowThePicture) {
    struct Row {
        int dpi;
        CaptionSpace expected;
    };
    const Row rows[] = {
        {1200, {47, 165}}, {600, {24, 83}}, {300, {12, 41}}, {96, {4, 13}}, {1, {1, 1}}, {0, {}}, {-300, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.dpi);
        EXPECT_EQ(captionSpace(row.dpi), row.expected);
    }
}

struct CaptionRow {
    const char *what;
    int angle;
    Size page;
    Size picture;
    CaptionSpace caption;
    // An empty caption beside a real picture means that the line was not asked for or was given
    // up; the picture has precedence.
    PageLayout expected;
};

// 600 dpi: a gap of 24 and a line of 83, 107 in all.
const CaptionSpace at600{24, 83};

// The line runs from the picture's left edge to the page's right edge. If the picture's bottom
// plus gap and line passes the page, the picture is scaled to the rows left over: 6720 - 107 =
// 6613, so a width of 3518 becomes 3461.
TEST(PrintPageLayout, TheLineGoesUnderThePictureWhichShrinksWhereThereIsNoRoom) {
    // The portrait monitor row fixes the order of the steps. Its width is first cut to 3558 for
    // the page, and that whole number is scaled by 6613 / 6720 to 3501, so the right edge is 3901.
    // Scaling the unshrunk 4400 x 8308 straight to 6613 rows would give 3902.
    const CaptionRow rows[] = {
        {"portrait page, 16:9 at 0: room below, the picture stays",
         0,
         a4Portrait,
         {1920, 1080},
         at600,
         {{400, 0, 4800, 2475}, {400, 2499, 4800, 2582}}},
        // 3518 x 6720 scaled by 6613 / 6720.
        {"portrait page, 16:9 at 270 fills the height: shrinks by the line",
         270,
         a4Portrait,
         {1080, 1920},
         at600,
         {{600, 0, 4061, 6613}, {600, 6637, 4800, 6720}}},
        {"landscape page, 16:9 at 270 fills the height: shrinks by the line",
         270,
         a4Landscape,
         {1080, 1920},
         at600,
         {{600, 0, 2983, 4693}, {600, 4717, 6720, 4800}}},
        {"landscape page, 16:9 at 0: room below",
         0,
         a4Landscape,
         {1920, 1080},
         at600,
         {{400, 0, 6720, 3555}, {400, 3579, 6720, 3662}}},
        {"portrait monitor at 0, already shrunk to the page, shrinks further",
         0,
         a4Portrait,
         {1080, 1920},
         at600,
         {{400, 0, 3901, 6613}, {400, 6637, 4800, 6720}}},
        {"picture of the page's proportions fills the page at another angle",
         45,
         a4Portrait,
         {480, 672},
         at600,
         {{0, 0, 4723, 6613}, {0, 6637, 4800, 6720}}},
        {"exactly the room the line needs is left",
         0,
         {1000, 700},
         {1000, 800},
         {20, 105},
         {{400, 0, 1000, 575}, {400, 595, 1000, 700}}},
        {"one row short of that room",
         0,
         {1000, 699},
         {1000, 800},
         {20, 105},
         {{400, 0, 998, 574}, {400, 594, 1000, 699}}},
        {"page too low for a line and a picture: the picture alone",
         45,
         {1000, 100},
         {10, 10},
         at600,
         {{0, 0, 100, 100}, {}}},
        {"page exactly as low as the line: the picture alone",
         45,
         {1000, 107},
         {10, 10},
         at600,
         {{0, 0, 107, 107}, {}}},
        {"a pixel of picture and the line",
         45,
         {1000, 108},
         {10, 10},
         at600,
         {{0, 0, 1, 1}, {0, 25, 1000, 108}}},
        {"no line asked for: as printTargetRect",
         270,
         a4Portrait,
         {1080, 1920},
         {},
         {{600, 0, 4118, 6720}, {}}},
        {"nothing to print", 0, a4Portrait, {0, 0}, at600, {}},
    };
    for (const CaptionRow &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(printPageLayout(row.angle, row.page, row.picture, row.caption), row.expected);
    }
}

TEST(PrintPageLayout, TheLineNeverCoversThePictureAndBothStayOnThePage) {
    // Every page is higher than the 107 rows that the largest caption takes, so a line is expected
    // each time; the lowest page leaves 13 rows for the picture.
    const Size pages[] = {a4Portrait, a4Landscape, {767, 1097}, {601, 601}, {200, 120}};
    const int angles[] = {0, 90, 180, 270, 30};
    // With a gap of 0 the line may start on the very row where the picture ends.
    const CaptionSpace captions[] = {at600, captionSpace(96), {0, 1}};
    for (const Size page : pages) {
        for (const int angle : angles) {
            for (const CaptionSpace caption : captions) {
                for (int width = 1; width <= 4000; width += 333) {
                    for (int height = 1; height <= 4000; height += 271) {
                        const PageLayout layout = printPageLayout(angle, page, {width, height}, caption);
                        const PrintRect &p = layout.picture;
                        const PrintRect &c = layout.caption;
                        SCOPED_TRACE(::testing::Message()
                                     << "angle " << angle << " page " << page.width << "x" << page.height
                                     << " picture " << width << "x" << height << " line " << caption.height);
                        EXPECT_TRUE(!p.isEmpty() && p.left >= 0 && p.top >= 0 && p.right <= page.width &&
                                    p.bottom <= page.height);
                        EXPECT_TRUE(!c.isEmpty() && c.top >= p.bottom + caption.gap &&
                                    c.height() == caption.height && c.left == p.left &&
                                    c.right == page.width && c.bottom <= page.height)
                            << "caption " << c.left << "," << c.top << " to " << c.right << "," << c.bottom
                            << ", picture to " << p.right << "," << p.bottom;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace pravelo
