// The cover page: one row a seat, the missing ones flagged, and the rows split over as many pages as needed.
#include "collect/CoverSheet.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pravelo {

// Checks the cover page in two steps: coverTable turns a collection into title, lines, columns and
// rows, and splitCover deals those rows out over pages. The table tests start from file names and
// compare whole rows, which this printer makes readable in a failure; it stands outside the
// unnamed namespace, in pravelo, where GoogleTest looks for it. The splitting test uses made-up
// tables, since only the kinds and numbers of rows and lines matter there.
void PrintTo(const CoverRow &row, std::ostream *os) {
    *os << "{" << int(row.kind) << " " << row.seat << "|" << row.name << "|" << row.count << "|" << row.time
        << "|" << row.note << "}";
}

namespace {

// Falls on the same day as most pictures, whose rows then show only a time. A picture from
// 2027/01/01 gets its date as well, as 01/01 16:30.
constexpr const char *kCollectedAt = "20270102-100000";

// The entry's own time, 09:00, differs from those in the file names, so a row shows which was
// used: IMG_0001.jpg has no time in its name and gets 09:00.
Collection collectionOf(const std::vector<std::string> &names, std::optional<ClassList> list) {
    std::vector<FolderEntry> entries;
    for (const std::string &name : names)
        entries.push_back(FolderEntry{name, true, 1000, "20270102-090000"});
    return collectPictures(classifyEntries(entries), list, "3年2組 理科", kCollectedAt);
}

TEST(CoverSheet, OneRowASeatThenTheOthersThenTheUnreadable) {
    ClassList list;
    list.entries = {{1, "山田"}, {2, "佐藤"}, {3, "鈴木"}};
    // Seat 1 has two pictures, the later one with -2 after its time, so its row must say 2 and
    // 04:15. Seat 3 has one from the day before and one that is refused below.
    Collection collection =
        collectionOf({"3年2組1番_やまだ_20270102-030405.png", "3年2組1番_やまだ_20270102-041500-2.png",
                      "3年2組3番_鈴木_20270101-163000.png", "無記名_20270102-030406.png", "IMG_0001.jpg",
                      "3年2組3番_x_20270102-030405.png"},
                     list);
    // Has to come before coverTable, which reads the collection as it stands. Seat 3 is left with
    // its older picture, so its row shows one picture and the older time.
    markUnreadable(collection, "3年2組3番_x_20270102-030405.png", "画像として読めません");
    const CoverTable table = coverTable(collection);
    EXPECT_EQ(table.title, "提出物一覧");
    // With a single class its counts are a line under the title. The three pictures are those
    // still held by seats: two of seat 1 and one of seat 3.
    EXPECT_EQ(table.lines, (std::vector<std::string>{"フォルダ: 3年2組 理科", "回収: 2027/01/02 10:00",
                                                     "3年2組 (2人提出、3枚、未提出 1人)"}));
    EXPECT_EQ(table.columns, (std::vector<std::string>{"番", "氏名", "枚数", "時刻", "備考"}));
    using enum CoverRowKind;
    // Each group of other files has a heading with its count. A picture's row has the name without
    // its ending and the full file name as the note, while an unreadable one has the file name
    // first and the reason as the note.
    const std::vector<CoverRow> expected = {
        {Seat, "1", "山田", "2", "04:15", ""},
        {Missing, "2", "佐藤", "0", "", "未提出"},
        {Seat, "3", "鈴木", "1", "01/01 16:30", ""}, // handed in the day before
        {Heading, "", "無記名 (1枚)", "", "", ""},
        {Picture, "", "無記名", "1", "03:04", "無記名_20270102-030406.png"},
        {Heading, "", "名前の形でないもの (1枚)", "", "", ""},
        {Picture, "", "IMG_0001", "1", "09:00", "IMG_0001.jpg"},
        {Heading, "", "読めないもの (1枚)", "", "", ""},
        {Unreadable, "", "3年2組3番_x_20270102-030405.png", "", "", "画像として読めません"},
    };
    EXPECT_EQ(table.rows, expected);
    // Rows 1 and 8 are the missing seat and the unreadable file; row 0 is an ordinary seat, which
    // must stay unflagged.
    EXPECT_TRUE(table.rows[1].flagged());
    EXPECT_TRUE(table.rows[8].flagged());
    EXPECT_FALSE(table.rows[0].flagged());
}

TEST(CoverSheet, NamesAFewOfTheClassListsBadRowsAndCountsTheRest) {
    ClassList list;
    list.entries = {{1, "山田"}};
    for (int line = 2; line <= 41; ++line)
        list.skipped.push_back({line, "番号がありません"});
    const CoverTable table = coverTable(collectionOf({"3年2組1番_a_20270102-030405.png"}, list));
    EXPECT_EQ(table.lines, (std::vector<std::string>{"フォルダ: 3年2組 理科", "回収: 2027/01/02 10:00",
                                                     "名簿の 2行目を読み飛ばしました: 番号がありません",
                                                     "名簿の 3行目を読み飛ばしました: 番号がありません",
                                                     "名簿の 4行目を読み飛ばしました: 番号がありません",
                                                     "ほかに名簿の 37行を読み飛ばしました。",
                                                     "3年2組 (1人提出、1枚、未提出 0人)"}));
}

// Without a list the counts leave out 未提出, and no row is made for the seats 2 and 3 between those
// that handed in.
TEST(CoverSheet, SaysWhenNoClassListWasGivenAndHeadsEachClassOfSeveral) {
    const CoverTable table =
        coverTable(collectionOf({"3年1組1番_a_20270102-030405.png", "3年2組1番_b_20270102-030405.png",
                                 "3年2組4番_c_20270102-030405.png"},
                                std::nullopt));
    EXPECT_EQ(table.lines.back(), "名簿がないため、提出した人だけを載せています。")
        << "with several classes, each has its heading instead of a line";
    using enum CoverRowKind;
    const std::vector<CoverRow> expected = {
        {Heading, "", "3年1組 (1人提出、1枚)", "", "", ""},
        {Seat, "1", "a", "1", "03:04", ""},
        {Heading, "", "3年2組 (2人提出、2枚)", "", "", ""},
        {Seat, "1", "b", "1", "03:04", ""},
        {Seat, "4", "c", "1", "03:04", ""},
    };
    EXPECT_EQ(table.rows, expected);
}

// Makes a table with the given number of seats per class and lines under the title. Headings are
// added only for two classes, so tableOf(14) has 14 rows and tableOf(14, true) has 30.
CoverTable tableOf(int seats, bool twoClasses = false, std::size_t lines = 2) {
    CoverTable table;
    table.lines.assign(lines, "line");
    for (int group = 1; group <= (twoClasses ? 2 : 1); ++group) {
        if (twoClasses)
            table.rows.push_back(
                CoverRow{CoverRowKind::Heading, "", "3年" + std::to_string(group) + "組", "", "", ""});
        for (int seat = 1; seat <= seats; ++seat)
            table.rows.push_back(CoverRow{CoverRowKind::Seat, std::to_string(seat), "", "", "", ""});
    }
    return table;
}

// Each page as its rows' seat numbers, headings as their text.
std::vector<std::vector<std::string>> shapeOf(const std::vector<CoverPage> &pages) {
    std::vector<std::vector<std::string>> shape;
    for (const CoverPage &page : pages) {
        // Adds the page before looking at its rows, so that a page without rows still shows up as
        // an empty one.
        shape.emplace_back();
        for (const CoverRow &row : page.rows)
            shape.back().push_back(row.kind == CoverRowKind::Heading ? row.name : row.seat);
    }
    return shape;
}

// Both ends are included: seatRange(34, 40) gives seven seats.
std::vector<std::string> seatRange(int from, int to) {
    std::vector<std::string> seats;
    for (int seat = from; seat <= to; ++seat)
        seats.push_back(std::to_string(seat));
    return seats;
}

// Takes the first list by value, as it is the one that grows and is returned.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Forty seats take 14, 19 and 7 rows. Two more lines under the title bring the first page from 14
// rows down to 12. With two classes of 14, the first page holds a heading and 13 seats, so the
// second opens with 3年1組 (続き). With two classes of 12, the second heading would be the 14th row,
// the last on its page, so it moves on with its seats.
TEST(CoverSheet, SplitsRowsOverAsManyPagesAsNeeded) {
    using Shape = std::vector<std::vector<std::string>>;
    struct Row {
        const char *what;
        CoverTable table;
        // In the same unit as rowHeight; what is left over after whole rows goes unused, so 2099
        // by 100 still gives 20 rows.
        int height;
        int rowHeight;
        Shape expected;
    };
    // 20 rows a page: the first gives 2 to the title, 2 to its lines, 1 to the gap, every page 1 to the
    // columns' headings, so the first takes 14 rows and the others 19.
    const Row rows[] = {
        {"a class that fits one page", tableOf(14), 2000, 100, {seatRange(1, 14)}},
        {"one row more goes on a second page", tableOf(15), 2000, 100, {seatRange(1, 14), {"15"}}},
        {"a page's height not a whole number of rows", tableOf(15), 2099, 100, {seatRange(1, 14), {"15"}}},
        {"forty seats over three pages",
         tableOf(40),
         2000,
         100,
         {seatRange(1, 14), seatRange(15, 33), seatRange(34, 40)}},
        {"more lines under the title leave fewer rows",
         tableOf(14, false, 4),
         2000,
         100,
         {seatRange(1, 12), {"13", "14"}}},
        {"a class heading comes again over a break",
         tableOf(14, true),
         2000,
         100,
         {join({"3年1組"}, seatRange(1, 13)),
          {"3年1組 (続き)", "14", "3年2組", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
           "13", "14"}}},
        {"a heading never ends a page",
         tableOf(12, true),
         2000,
         100,
         {join({"3年1組"}, seatRange(1, 12)), join({"3年2組"}, seatRange(1, 12))}},
        {"a page too small still takes one row each", tableOf(3), 100, 100, {{"1"}, {"2"}, {"3"}}},
        {"no row height: one row a page, never a loop", tableOf(2), 2000, 0, {{"1"}, {"2"}}},
        {"no rows: one page with the title", tableOf(0), 2000, 100, {{}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<CoverPage> pages = splitCover(row.table, row.height, row.rowHeight);
        EXPECT_EQ(shapeOf(pages), row.expected);
        // Stops here on an empty result, as front() on an empty vector is undefined. Even a table
        // without rows must give one page, to carry the title.
        ASSERT_FALSE(pages.empty());
        EXPECT_TRUE(pages.front().first);
        // Only the first page may be marked as first, since that is the one that gives up room to
        // the title and its lines.
        for (std::size_t i = 1; i < pages.size(); ++i)
            EXPECT_FALSE(pages[i].first);
    }
}

} // namespace
} // namespace pravelo
