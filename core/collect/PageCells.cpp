/*
 * Divides a page into equal cells and places a picture with its caption in one of them. Cells are
 * worked out in page coordinates; the layout inside a cell is computed as if the cell were a page
 * of its own and then shifted. All rectangles have exclusive right and bottom edges.
 */
#include "collect/PageCells.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pravelo {

namespace {

// How large a picture of `picture`'s proportions is drawn in a cell of `cell`, as a fraction.
double fittedScale(Size cell, Size picture) {
    if (cell.isEmpty() || picture.isEmpty())
        return 0;
    return std::min(double(cell.width) / picture.width, double(cell.height) / picture.height);
}

// Division rounds down, so spare dots stay at the right and bottom: width 1000 in two columns with
// gap 21 gives cells 0 to 489 and 510 to 999. A page too small for its gaps gives no cells.
std::vector<PrintRect> grid(Size page, int columns, int rows, int gap) {
    const int width = (page.width - (columns - 1) * gap) / columns;
    const int height = (page.height - (rows - 1) * gap) / rows;
    std::vector<PrintRect> cells;
    if (width <= 0 || height <= 0)
        return cells;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const int left = column * (width + gap);
            const int top = row * (height + gap);
            cells.push_back(PrintRect{left, top, left + width, top + height});
        }
    return cells;
}

} // namespace

std::vector<PrintRect> pageCells(int perPage, Size page, Size picture, int gap) {
    if (page.isEmpty())
        return {};
    // At most a quarter of the shorter side, so two cells and their gap always leave room for
    // pictures.
    gap = std::clamp(gap, 0, std::min(page.width, page.height) / 4);
    if (perPage == 4)
        return grid(page, 2, 2, gap);
    if (perPage == 2) {
        const Size sideBySide{(page.width - gap) / 2, page.height};
        const Size stacked{page.width, (page.height - gap) / 2};
        // On a 2000 x 3000 page with gap 100, a 1600 x 900 picture scales to 0.59 side by side and
        // 1.25 stacked, so the cells are stacked. An empty picture scores 0 both ways and goes
        // side by side.
        return fittedScale(sideBySide, picture) >= fittedScale(stacked, picture) ? grid(page, 2, 1, gap)
                                                                                 : grid(page, 1, 2, gap);
    }
    return grid(page, 1, 1, 0);
}

PageLayout cellLayout(const PrintRect &cell, int angle, Size picture, CaptionSpace caption) {
    PageLayout layout = printPageLayout(angle, Size{cell.width(), cell.height()}, picture, caption);
    const auto moved = [&](PrintRect rect) {
        // An empty rectangle stays as it is, not shifted to the cell's corner.
        if (rect.isEmpty())
            return rect;
        return PrintRect{rect.left + cell.left, rect.top + cell.top, rect.right + cell.left,
                         rect.bottom + cell.top};
    };
    return PageLayout{moved(layout.picture), moved(layout.caption)};
}

int cellGap(int dotsPerInch) {
    if (dotsPerInch <= 0)
        return 0;
    // At 600 dots per inch this is 118.1, rounded to 118.
    return int(std::lround(5.0 * dotsPerInch / 25.4));
}

} // namespace pravelo
