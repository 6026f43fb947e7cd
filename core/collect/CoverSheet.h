#pragma once

#include "collect/Collection.h"

#include <string>
#include <vector>

namespace pravelo {

enum class CoverRowKind {
    Heading, // a class, or 無記名 / 名前の形でないもの / 読めないもの: its text in `name`
    Seat,    // a seat that handed in
    Missing, // a listed seat without a picture: drawn so that it stands out
    Picture, // a 無記名 picture or one of another name: its file name in `note`
    Unreadable, // its file name in `name`, the reason in `note`
};

struct CoverRow {
    CoverRowKind kind = CoverRowKind::Seat;
    std::string seat;  // 番
    std::string name;  // 氏名
    std::string count; // 枚数
    std::string time;  // the last picture's time: "hh:nn" on the day collected, else "mm/dd hh:nn"
    std::string note;  // "未提出", a file name, a reason

    bool flagged() const { return kind == CoverRowKind::Missing || kind == CoverRowKind::Unreadable; }
    friend bool operator==(const CoverRow &, const CoverRow &) = default;
};

inline constexpr std::string_view kCoverTitle = "提出物一覧";
inline constexpr std::string_view kMissingNote = "未提出";

// The cover page's contents: the title, lines under it (the folder, the time collected, notes about the
// class list), the columns' headings, and the rows.
struct CoverTable {
    std::string title;
    std::vector<std::string> lines;
    std::vector<std::string> columns; // 番, 氏名, 枚数, 時刻, 備考
    std::vector<CoverRow> rows;
};

CoverTable coverTable(const Collection &collection);

// One printed page of the cover: the first carries the title and its lines; every page the columns'
// headings. A class heading whose class goes on over a page break comes again at the top of the next page
// with " (続き)".
struct CoverPage {
    bool first = false;
    std::vector<CoverRow> rows;
};

// The rows that fit on each page: the printable height holds height / rowHeight rows, of which the first
// page gives two to the title, one to each line under it and one to a gap, and every page one to the
// columns' headings. A heading never ends a page. A page too small for that still takes one row, so every
// row is printed.
std::vector<CoverPage> splitCover(const CoverTable &table, int printableHeight, int rowHeight);

} // namespace pravelo
