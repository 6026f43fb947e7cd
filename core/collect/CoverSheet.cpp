/*
 * Turns a collection into the cover's table of texts and splits that table into pages. coverTable
 * writes the lines above the table, then a row for each seat, then the pictures without a seat and
 * the unreadable ones under their own headings. splitCover works on row counts alone, so its
 * allowance for the title, lines and column headings must equal what coverPrintedPage draws.
 */
#include "collect/CoverSheet.h"

#include <algorithm>

namespace pravelo {

namespace {

// A time from the day of the collection is shown as "hh:nn", one from another day as "mm/dd
// hh:nn". Text of another length passes unchanged, so a seat without pictures gets an empty time.
std::string shownTime(const std::string &clock, const std::string &collectedAt) {
    if (clock.size() != 15)
        return clock;
    const std::string time = clock.substr(9, 2) + ":" + clock.substr(11, 2);
    if (clock.compare(0, 8, collectedAt, 0, 8) == 0)
        return time;
    return clock.substr(4, 2) + "/" + clock.substr(6, 2) + " " + time;
}

// The text goes into `name`, the field coverPrintedPage draws across the full width for a heading.
CoverRow heading(std::string text) {
    CoverRow row;
    row.kind = CoverRowKind::Heading;
    row.name = std::move(text);
    return row;
}

// "3年2組 (38人提出、45枚、未提出 2人)"
std::string counts(const ClassGroup &group) {
    std::string text = group.label() + " (" + std::to_string(group.handedIn()) + "人提出、" +
                       std::to_string(group.pictureCount()) + "枚";
    if (group.listed)
        text += "、未提出 " + std::to_string(group.missingSeats().size()) + "人";
    return text + ")";
}

} // namespace

CoverTable coverTable(const Collection &collection) {
    CoverTable table;
    table.title = std::string(kCoverTitle);
    table.lines.push_back("フォルダ: " + collection.folderName);
    table.lines.push_back("回収: " + printedClock(collection.collectedAt));
    if (!collection.hasClassList)
        table.lines.push_back("名簿がないため、提出した人だけを載せています。");
    if (!collection.classListProblem.empty())
        table.lines.push_back(collection.classListProblem);
    // A few, so that a list of bad rows cannot push the table off the first page.
    const std::size_t shown = std::min<std::size_t>(collection.skippedRows.size(), 3);
    for (std::size_t i = 0; i < shown; ++i)
        table.lines.push_back("名簿の " + std::to_string(collection.skippedRows[i].line) +
                              "行目を読み飛ばしました: " + collection.skippedRows[i].reason);
    if (collection.skippedRows.size() > shown)
        table.lines.push_back("ほかに名簿の " + std::to_string(collection.skippedRows.size() - shown) +
                              "行を読み飛ばしました。");
    // A single class has its counts here above the table; with several, each gets a heading row
    // instead.
    if (collection.classes.size() == 1)
        table.lines.push_back(counts(collection.classes.front()));
    table.columns = {"番", "氏名", "枚数", "時刻", "備考"};

    const bool headings = collection.classes.size() > 1;
    for (const ClassGroup &group : collection.classes) {
        if (headings)
            table.rows.push_back(heading(counts(group)));
        for (const SeatRow &seat : group.seats) {
            CoverRow row;
            row.kind = seat.missing ? CoverRowKind::Missing : CoverRowKind::Seat;
            row.seat = std::to_string(seat.seat);
            row.name = seat.name;
            // A missing seat shows "0" here, while its time stays empty.
            row.count = std::to_string(seat.pictures.size());
            row.time = shownTime(seat.lastTime(), collection.collectedAt);
            if (seat.missing)
                row.note = std::string(kMissingNote);
            table.rows.push_back(std::move(row));
        }
    }
    const auto pictures = [&](const char *title, const std::vector<FoundPicture> &found) {
        if (found.empty())
            return;
        // The inner parentheses make a std::string first; two C strings cannot be joined with +.
        table.rows.push_back(heading(title + (" (" + std::to_string(found.size()) + "枚)")));
        for (const FoundPicture &picture : found) {
            CoverRow row;
            row.kind = CoverRowKind::Picture;
            row.name = picture.parts.kind == HandInNameKind::Nobody ? "無記名" : picture.parts.namePart;
            row.count = "1";
            row.time = shownTime(picture.time, collection.collectedAt);
            // The file name is the way back to a picture that has no seat.
            row.note = picture.fileName;
            table.rows.push_back(std::move(row));
        }
    };
    pictures("無記名", collection.nobody);
    pictures("名前の形でないもの", collection.otherNames);
    if (!collection.unreadable.empty()) {
        table.rows.push_back(
            heading("読めないもの (" + std::to_string(collection.unreadable.size()) + "枚)"));
        for (const UnreadablePicture &picture : collection.unreadable) {
            CoverRow row;
            row.kind = CoverRowKind::Unreadable;
            row.name = picture.fileName;
            row.note = picture.reason;
            table.rows.push_back(std::move(row));
        }
    }
    return table;
}

std::vector<CoverPage> splitCover(const CoverTable &table, int printableHeight, int rowHeight) {
    // A page 6600 high with rows of 141 holds 46. With three lines the first page reserves 2 + 3 +
    // 1 + 1 = 7 and takes 39 rows; later pages reserve the column headings and take 45.
    const long long rowsOnPage = rowHeight > 0 && printableHeight > 0 ? printableHeight / rowHeight : 0;
    const long long firstReserved = 2 + static_cast<long long>(table.lines.size()) + 1 + 1;
    const auto capacity = [&](bool first) {
        // At least one row goes on each page, even when the reserved part fills it or the sizes
        // are unusable.
        return std::max<long long>(1, rowsOnPage - (first ? firstReserved : 1));
    };
    std::vector<CoverPage> pages;
    // Made before the loop, so a table without rows still prints its title and lines.
    pages.push_back(CoverPage{true, {}});
    const CoverRow *currentHeading = nullptr;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const CoverRow &row = table.rows[i];
        CoverPage *page = &pages.back();
        const long long room = capacity(page->first) - static_cast<long long>(page->rows.size());
        // A heading needs the row after it on the same page.
        const bool headingAlone =
            row.kind == CoverRowKind::Heading && room < 2 && i + 1 < table.rows.size() && !page->rows.empty();
        // A heading moves on early only from a page that already has rows; moving it off an empty
        // one would leave that page blank.
        if (room <= 0 || headingAlone) {
            pages.push_back(CoverPage{false, {}});
            page = &pages.back();
            // The repeated heading needs room for itself and the row that follows. currentHeading
            // keeps pointing at the original in the table, so a section running over three pages
            // does not collect a second "(続き)".
            if (row.kind != CoverRowKind::Heading && currentHeading && capacity(false) >= 2) {
                CoverRow again = *currentHeading;
                again.name += " (続き)";
                page->rows.push_back(std::move(again));
            }
        }
        if (row.kind == CoverRowKind::Heading)
            currentHeading = &row;
        page->rows.push_back(row);
    }
    return pages;
}

} // namespace pravelo
