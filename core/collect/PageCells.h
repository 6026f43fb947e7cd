#pragma once

#include "output/PrintLayout.h"

#include <vector>

namespace pravelo {

// The cells of a page holding 1, 2 or 4 pictures (面付け; any other number counts as 1), left to right and
// top to bottom, a gap between them. Two go side by side or one above the other, whichever shows a picture of
// `picture`'s proportions larger (side by side on a tie); four in two rows of two. An empty page: no cells.
std::vector<PrintRect> pageCells(int perPage, Size page, Size picture, int gap);

// A picture and its name-and-time line in a cell: printPageLayout inside the cell, moved to where the cell
// is.
PageLayout cellLayout(const PrintRect &cell, int angle, Size picture, CaptionSpace caption);

// The gap between cells: 5 mm at the page's resolution, none for a resolution the printer does not report.
int cellGap(int dotsPerInch);

} // namespace pravelo
