// 面付け: 1, 2 or 4 pictures a page, each with room for its name-and-time line.
#include "collect/PageCells.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pravelo {

// GoogleTest finds this by the namespace of its argument, so it must stay outside the unnamed
// namespace below. With it a failed comparison shows the four edges.
void PrintTo(const PrintRect &rect, std::ostream *os) {
    *os << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << ")";
}

namespace {

// The two pictures have the same sides swapped, so any difference between their cells comes from
// the orientation alone.
const Size a4Portrait{4800, 6720};
const Size portraitPicture{1080, 1920}; // a landscape screen turned by 270
const Size landscapePicture{1920, 1080};

// With a gap of 236 a column is (4800 - 236) / 2 = 2282 wide and the second one starts at 2282 +
// 236 = 2518. A row is (6720 - 236) / 2 = 3242 high and the second starts at 3478. Cells come left
// to right, then down.
TEST(PageCells, CutsThePageIntoCellsWithAGapBetween) {
    struct Row {
        const char *what;
        int perPage;
        Size page;
        Size picture;
        std::vector<PrintRect> expected;
    };
    // The picture's shape matters in the rows for two: portrait pictures split the width,
    // landscape ones the height.
    const Row rows[] = {
        {"one: the whole page, as a single press prints it",
         1,
         a4Portrait,
         portraitPicture,
         {{0, 0, 4800, 6720}}},
        {"any other number counts as one", 3, a4Portrait, portraitPicture, {{0, 0, 4800, 6720}}},
        {"two portrait pictures side by side",
         2,
         a4Portrait,
         portraitPicture,
         {{0, 0, 2282, 6720}, {2518, 0, 4800, 6720}}},
        {"two landscape pictures one above the other",
         2,
         a4Portrait,
         landscapePicture,
         {{0, 0, 4800, 3242}, {0, 3478, 4800, 6720}}},
        {"four in two rows of two",
         4,
         a4Portrait,
         portraitPicture,
         {{0, 0, 2282, 3242}, {2518, 0, 4800, 3242}, {0, 3478, 2282, 6720}, {2518, 3478, 4800, 6720}}},
        {"an empty page has no cells", 4, {0, 6720}, portraitPicture, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The gap is given as a plain number, so these rows do not depend on cellGap.
        EXPECT_EQ(pageCells(row.perPage, row.page, row.picture, 236), row.expected);
    }
}

TEST(PageCells, EachCellHoldsItsPictureAndLineInsideIt) {
    const CaptionSpace caption = captionSpace(600);
    for (const int perPage : {1, 2, 4}) {
        for (const Size picture : {portraitPicture, landscapePicture}) {
            SCOPED_TRACE("per page " + std::to_string(perPage) + ", picture " +
                         std::to_string(picture.width) + "x" + std::to_string(picture.height));
            for (const PrintRect &cell : pageCells(perPage, a4Portrait, picture, cellGap(600))) {
                const PageLayout layout = cellLayout(cell, 270, picture, caption);
                // Emptiness is ruled out first, because an empty rectangle could pass the edge
                // checks below without holding anything.
                ASSERT_FALSE(layout.picture.isEmpty());
                ASSERT_FALSE(layout.caption.isEmpty());
                for (const PrintRect &part : {layout.picture, layout.caption}) {
                    EXPECT_GE(part.left, cell.left);
                    EXPECT_GE(part.top, cell.top);
                    EXPECT_LE(part.right, cell.right);
                    EXPECT_LE(part.bottom, cell.bottom);
                }
                EXPECT_LE(layout.picture.bottom, layout.caption.top) << "the line never covers the picture";
            }
        }
    }
}

// Printing a folder one to a page must look the same as a single press. This holds only if the one
// cell is the whole page starting at its origin, as printPageLayout is given just the page size.
TEST(PageCells, OneAPageIsTheSinglePressLayout) {
    const CaptionSpace caption = captionSpace(600);
    const std::vector<PrintRect> cells = pageCells(1, a4Portrait, portraitPicture, cellGap(600));
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cellLayout(cells[0], 270, portraitPicture, caption),
              printPageLayout(270, a4Portrait, portraitPicture, caption));
}

} // namespace
} // namespace pravelo
