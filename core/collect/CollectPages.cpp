/*
 * Lays out cover rows and decoded pictures as pages of positioned texts, filled bars and pictures,
 * sized to the printable area. coverRowHeight sets the height that splitCover divides the page by,
 * and coverPrintedPage spends exactly those rows, so the two must change together or rows run off
 * the bottom. Picture pages take their cells from pageCells and their placement from cellLayout.
 */
#include "collect/CollectPages.h"

#include "collect/PageCells.h"
#include "output/PrintLayout.h"

#include <algorithm>
#include <array>

namespace pravelo {

namespace {

// 番, 氏名, 枚数, 時刻, 備考, in thousandths of the width.
constexpr std::array<int, 5> kColumnWidths = {70, 330, 80, 170, 350};

// Rounds down: 6 mm at 600 dots per inch is 141.7, so 141. A low resolution can give 0, hence the
// callers' minimum of 1.
int millimetres(const PrintableArea &area, double mm) {
    return int(area.dotsPerInch * mm / 25.4);
}

Rect textIn(int x, int y, int width, int rowHeight, int textHeight) {
    return Rect{x, y + (rowHeight - textHeight) / 2, width, textHeight};
}

} // namespace

int coverRowHeight(const PrintableArea &area) {
    if (area.dotsPerInch > 0)
        return std::max(1, millimetres(area, 6));
    // Without a resolution millimetres mean nothing, so the row is a share of the page height.
    return std::max(1, area.size.height / 60);
}

PrintedPage coverPrintedPage(const CoverTable &table, const CoverPage &page, const PrintableArea &area) {
    PrintedPage printed;
    const int row = coverRowHeight(area);
    // 7/12 is 3.5 mm over 6 mm, so the text keeps its proportion to the row when no resolution is
    // known.
    const int text = std::max(1, area.dotsPerInch > 0 ? millimetres(area, 3.5) : row * 7 / 12);
    const int width = area.size.width;
    const int rule = std::max(1, area.dotsPerInch / 100);
    int y = 0;
    if (page.first) {
        printed.texts.push_back({textIn(0, y, width, 2 * row, 2 * text), {table.title, ""}, true});
        y += 2 * row;
        for (const std::string &line : table.lines) {
            printed.texts.push_back({textIn(0, y, width, row, text), {line, ""}});
            y += row;
        }
        // Title, lines, this gap and the column headings are what splitCover reserves on the first
        // page.
        y += row;
    }
    std::array<int, 6> columnX{};
    for (std::size_t i = 0; i < kColumnWidths.size(); ++i)
        columnX[i + 1] = columnX[i] + width * kColumnWidths[i] / 1000;
    // Each width is rounded down, so the sum can fall short: 4960 dots give 4958. Pinning the last
    // edge gives the remainder to the last column.
    columnX.back() = width;
    const auto cell = [&](std::size_t column, int top) {
        const int inset = std::max(1, text / 4);
        return textIn(columnX[column] + inset, top, columnX[column + 1] - columnX[column] - 2 * inset, row,
                      text);
    };
    for (std::size_t i = 0; i < table.columns.size() && i < kColumnWidths.size(); ++i)
        printed.texts.push_back({cell(i, y), {table.columns[i], ""}, true});
    y += row;
    // Drawn inside the bottom of the headings' row, so it takes no height of its own.
    printed.fills.push_back(Rect{0, y - rule, width, rule});
    for (const CoverRow &entry : page.rows) {
        if (entry.kind == CoverRowKind::Heading) {
            printed.texts.push_back({textIn(0, y, width, row, text), {entry.name, ""}, true});
        } else {
            // In the order of kColumnWidths.
            const std::array<const std::string *, 5> values = {&entry.seat, &entry.name, &entry.count,
                                                               &entry.time, &entry.note};
            for (std::size_t i = 0; i < values.size(); ++i)
                if (!values[i]->empty())
                    printed.texts.push_back({cell(i, y), {*values[i], ""}, entry.flagged()});
            // As wide as the cells' inset, so the bar ends where the first column's text begins.
            if (entry.flagged())
                printed.fills.push_back(Rect{0, y + row / 6, std::max(1, text / 4), row - row / 3});
        }
        y += row;
    }
    return printed;
}

PrintedPage picturePrintedPage(const std::vector<LoadedPicture> &pictures, int picturesPerPage,
                               const PrintableArea &area) {
    PrintedPage printed;
    // A page whose pictures all failed to load arrives empty, and front() below needs one.
    if (pictures.empty())
        return printed;
    const std::vector<PrintRect> cells =
        pageCells(picturesPerPage, area.size, pictures.front().picture.size(), cellGap(area.dotsPerInch));
    const CaptionSpace space = captionSpace(area.dotsPerInch);
    for (std::size_t i = 0; i < pictures.size() && i < cells.size(); ++i) {
        const LoadedPicture &loaded = pictures[i];
        const Size size = loaded.picture.size();
        const int angle = size.height > size.width ? 270 : 0;
        const PageLayout layout = cellLayout(cells[i], angle, size, space);
        printed.pictures.push_back({loaded.picture, layout.picture.toRect()});
        if (!layout.caption.isEmpty())
            printed.texts.push_back({layout.caption.toRect(), loaded.item.caption});
    }
    return printed;
}

} // namespace pravelo
