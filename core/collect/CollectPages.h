#pragma once

#include "collect/CollectJob.h"
#include "collect/CoverSheet.h"
#include "ports/Printer.h"

#include <vector>

namespace pravelo {

// The height of one row of the cover at the page's resolution: 6 mm, its text 3.5 mm as the name-and-time
// line under a picture; a 60th of the page for a resolution the printer does not report.
int coverRowHeight(const PrintableArea &area);

// One cover page drawn as splitCover counted it: on the first page the title (two rows) and the lines under
// it, a gap, then on every page the columns' headings over a rule and the rows. A flagged row (a missing
// seat, an unreadable picture) is bold with a bar at its left.
PrintedPage coverPrintedPage(const CoverTable &table, const CoverPage &page, const PrintableArea &area);

// The pictures of one page in their cells (pageCells by the first picture's proportions), each placed as a
// press would place it (a portrait picture as one turned by 270) with its name-and-time line under it.
PrintedPage picturePrintedPage(const std::vector<LoadedPicture> &pictures, int picturesPerPage,
                               const PrintableArea &area);

} // namespace pravelo
