// A lesson's folder against its class list: who handed in, who is missing, what the box says.
#include "collect/Collection.h"

#include "base/Text.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace pravelo {
namespace {

// Checks how a hand-in folder becomes per-class seat rows, a summary sentence and a print order.
// Most tests make up file names, pass them through classifyEntries and collectPictures, and
// compare the resulting seats or the whole Japanese sentence. markUnreadable changes a collection
// afterwards, so the tests call it before they read seats or summary. The last two tests write
// real files into a temporary folder, to cover the search for the class list and the reading of a
// folder.
constexpr const char *kCollectedAt = "20270102-100000";

// Gives the entries the same flag, size and time, so that only the file names can make a
// difference between them.
FolderContents folderOf(const std::vector<std::string> &names) {
    std::vector<FolderEntry> entries;
    for (const std::string &name : names)
        entries.push_back(FolderEntry{name, true, 1000, "20270102-090000"});
    return classifyEntries(entries);
}

// Builds a name in the form the classifier reads as a class, seat, name and time: pic(5, "山田")
// gives 3年2組5番_山田_20270102-030405.png. Two pictures of one seat need different times here, or
// their names are identical.
std::string pic(int seat, const std::string &name, const std::string &time = "030405", int group = 2) {
    return "3年" + std::to_string(group) + "組" + std::to_string(seat) + "番_" + name + "_20270102-" + time +
           ".png";
}

// A seat row cut down to what the tests compare, with the number of pictures in place of the
// pictures themselves. The defaulted operator== compares the four fields, which lets EXPECT_EQ
// work on whole vectors.
struct SeatSummary {
    int seat;
    std::string name;
    std::size_t pictures;
    bool missing;
    friend bool operator==(const SeatSummary &, const SeatSummary &) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SeatSummary. A failed comparison then prints rows such as 2 "佐藤" x0 missing.
void PrintTo(const SeatSummary &s, std::ostream *os) {
    *os << s.seat << " \"" << s.name << "\" x" << s.pictures << (s.missing ? " missing" : "");
}

// Keeps the order of the group's rows, so comparing the result checks the sorting as well as the
// content.
std::vector<SeatSummary> seatsOf(const ClassGroup &group) {
    std::vector<SeatSummary> seats;
    for (const SeatRow &row : group.seats)
        seats.push_back({row.seat, row.name, row.pictures.size(), row.missing});
    return seats;
}

// Sets the entries alone and leaves the list's other members, such as skipped, at their defaults.
ClassList listOf(std::vector<ClassListEntry> entries) {
    ClassList list;
    list.entries = std::move(entries);
    return list;
}

// The files are given out of seat order in the first row, 5 before 2, and the expected seats are
// in ascending order. Where list and file disagree on a name, as with やまだ and 山田, the list
// decides, and the file's name fills in only where the list has none.
TEST(Collection, HoldsTheClassListAgainstTheSeatsThatHandedIn) {
    struct Row {
        const char *what;
        std::vector<std::string> files;
        std::optional<ClassList> list;
        std::vector<SeatSummary> seats;
    };
    const Row rows[] = {
        {"no list: who handed in, names from the files",
         {pic(5, "山田"), pic(2, "佐藤")},
         std::nullopt,
         {{2, "佐藤", 1, false}, {5, "山田", 1, false}}},
        {"the list's names win over typed ones; seats without a picture missing",
         {pic(1, "やまだ"), pic(3, "すずき")},
         listOf({{1, "山田"}, {2, "佐藤"}, {3, "鈴木"}}),
         {{1, "山田", 1, false}, {2, "佐藤", 0, true}, {3, "鈴木", 1, false}}},
        {"a count: seats without names, names from the files",
         {pic(2, "佐藤")},
         ClassList::seats(3),
         {{1, "", 0, true}, {2, "佐藤", 1, false}, {3, "", 0, true}}},
        {"a seat past the list is kept, not missing",
         {pic(41, "転入生")},
         ClassList::seats(1),
         {{1, "", 0, true}, {41, "転入生", 1, false}}},
        {"a list row without a name takes the file's name",
         {pic(2, "佐藤")},
         listOf({{2, ""}}),
         {{2, "佐藤", 1, false}}},
        {"several pictures of a seat: the newest one's name",
         {pic(2, "さとう", "030000"), pic(2, "佐藤", "040000")},
         std::nullopt,
         {{2, "佐藤", 2, false}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Collection collection = collectPictures(folderOf(row.files), row.list, "3-2", kCollectedAt);
        // Has to be an ASSERT: the next lines index classes[0], which would be out of range on an
        // empty result.
        ASSERT_EQ(collection.classes.size(), 1u);
        EXPECT_EQ(seatsOf(collection.classes[0]), row.seats);
        EXPECT_EQ(collection.classes[0].listed, row.list.has_value());
    }
}

// 3年2組 has two pictures and the other classes one each, so the count of three seats goes to it and
// gives it a missing seat 3. The other two are left without a list and show only the seats that
// handed in.
TEST(Collection, AFolderOfSeveralClassesGroupsByClassAndTheListGoesToTheLargest) {
    const Collection collection = collectPictures(
        folderOf({pic(1, "a", "030405", 1), pic(1, "b"), pic(2, "c"), pic(9, "d", "030405", 10)}),
        ClassList::seats(3), "理科室", kCollectedAt);
    ASSERT_EQ(collection.classes.size(), 3u);
    EXPECT_EQ(collection.classes[0].label(), "3年1組");
    EXPECT_EQ(collection.classes[1].label(), "3年2組");
    // Classes are ordered by number: compared as text, 3年10組 would come before 3年2組.
    EXPECT_EQ(collection.classes[2].label(), "3年10組");
    EXPECT_FALSE(collection.classes[0].listed);
    EXPECT_TRUE(collection.classes[1].listed);
    EXPECT_EQ(seatsOf(collection.classes[1]),
              (std::vector<SeatSummary>{{1, "b", 1, false}, {2, "c", 1, false}, {3, "", 0, true}}));
    EXPECT_EQ(seatsOf(collection.classes[2]), (std::vector<SeatSummary>{{9, "d", 1, false}}));
}

// The one picture has no class in its name, so there is no class for the list to join. The list
// gets a group of its own, labelled 名簿の組, with its seats all missing.
TEST(Collection, AListWithNoPictureOfAClassStillShowsWhoIsMissing) {
    const Collection collection = collectPictures(folderOf({"無記名_20270102-030405.png"}),
                                                  listOf({{1, "山田"}, {2, "佐藤"}}), "3-2", kCollectedAt);
    ASSERT_EQ(collection.classes.size(), 1u);
    EXPECT_EQ(collection.classes[0].label(), "名簿の組");
    EXPECT_EQ(seatsOf(collection.classes[0]),
              (std::vector<SeatSummary>{{1, "山田", 0, true}, {2, "佐藤", 0, true}}));
}

TEST(Collection, TheSummarySaysWhoHandedInWhoIsMissingAndWhatElseIsThere) {
    // Adds up to 45 pictures from 38 seats: 38 in the first loop, 7 second pictures, less the one
    // erased for seat 5, plus a third one for seat 3. The two without a name and the one not in
    // the form are counted apart.
    const auto many = [] {
        std::vector<std::string> files;
        for (int seat = 1; seat <= 40; ++seat)
            if (seat != 5 && seat != 17)
                files.push_back(pic(seat, "s" + std::to_string(seat)));
        for (int seat = 1; seat <= 7; ++seat)
            files.push_back(pic(seat, "s" + std::to_string(seat), "040000"));
        // Takes back seat 5's only picture, so that the seat is missing again. The arguments must
        // match those of the loop above exactly: if find returned end(), the erase would be
        // undefined.
        files.erase(std::find(files.begin(), files.end(), pic(5, "s5", "040000")));
        files.push_back(pic(3, "s3", "050000"));
        files.push_back("無記名_20270102-030405.png");
        files.push_back("無記名_20270102-030406.png");
        files.push_back("山田 3-2_20270102-030407.png");
        return files;
    };
    std::vector<ClassListEntry> forty;
    // Gives real names to 5 and 17, the two seats many() leaves without a picture, as only missing
    // seats are named in the summary.
    for (int seat = 1; seat <= 40; ++seat)
        forty.push_back({seat, seat == 5 ? "佐藤" : seat == 17 ? "鈴木" : "名" + std::to_string(seat)});

    struct Row {
        const char *what;
        std::vector<std::string> files;
        std::optional<ClassList> list;
        // Names that are put in the folder and then marked as unreadable, so they need not be
        // repeated in files.
        std::vector<std::string> unreadable;
        std::string expected;
    };
    // In the first row the unreadable picture belongs to seat 9, which has another one, so the 38
    // people and 45 pictures stand. With twelve missing, ten are named and the last two become ほか
    // 2人. An empty ClassList{} differs from std::nullopt: it adds a sentence about the list having
    // no numbered rows.
    const Row rows[] = {
        {"the usual lesson",
         many(),
         listOf(forty),
         {"3年2組9番_x_20270102-030405.png"},
         "3年2組: 38人提出 (45枚)、未提出 2人: 5番 佐藤、17番 鈴木。無記名 2枚、名前の形でないもの "
         "1枚、読めないもの "
         "1枚。印刷しますか?"},
        {"everyone handed in, nothing else",
         {pic(1, "a"), pic(2, "b")},
         ClassList::seats(2),
         {},
         "3年2組: 2人提出 (2枚)、未提出なし。印刷しますか?"},
        {"a count names missing seats by number",
         {pic(2, "b")},
         ClassList::seats(3),
         {},
         "3年2組: 1人提出 (1枚)、未提出 2人: 1番、3番。印刷しますか?"},
        {"no list",
         {pic(1, "a"), "無記名_20270102-030405.png"},
         std::nullopt,
         {},
         "3年2組: 1人提出 (1枚)。名簿がないため、未提出の人はわかりません。無記名 1枚。印刷しますか?"},
        {"several classes: the list goes to the largest",
         {pic(1, "a", "030405", 1), pic(1, "b"), pic(2, "c")},
         ClassList::seats(3),
         {},
         "3年1組: 1人提出 (1枚)。3年2組: 2人提出 (2枚)、未提出 1人: 3番。印刷しますか?"},
        {"past ten missing, the rest counted",
         {},
         ClassList::seats(12),
         {},
         "名簿の組: 0人提出 (0枚)、未提出 12人: 1番、2番、3番、4番、5番、6番、7番、8番、9番、10番、ほか "
         "2人。印刷するものはありません。"},
        {"an empty folder", {}, std::nullopt, {}, "提出された画像はありません。印刷するものはありません。"},
        {"a list without one usable row is no list",
         {pic(1, "a")},
         ClassList{},
         {},
         "3年2組: 1人提出 "
         "(1枚)"
         "。名簿に番号の書かれた行がありません。名簿がないため、未提出の人はわかりません。印刷しますか?"},
        {"only unreadable pictures",
         {},
         std::nullopt,
         {"無記名_20270102-030405.png"},
         "提出された画像はありません。読めないもの 1枚。印刷するものはありません。"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> files = row.files;
        // The unreadable names must be in the folder before markUnreadable is called, since a name
        // the collection does not hold adds nothing.
        files.insert(files.end(), row.unreadable.begin(), row.unreadable.end());
        Collection collection = collectPictures(folderOf(files), row.list, "3-2", kCollectedAt);
        for (const std::string &name : row.unreadable)
            markUnreadable(collection, name, "画像として読めません");
        EXPECT_EQ(collectionSummary(collection), row.expected);
    }
}

TEST(Collection, TheSummaryNamesTheClassListsProblems) {
    ClassList list = listOf({{1, "山田"}});
    // A skipped row is its line number in the list and the reason, and the summary puts both in
    // brackets after the number of rows skipped.
    list.skipped = {{3, "番号がありません"}, {4, "番号 1 は前の行にもあります"}};
    Collection collection = collectPictures(folderOf({pic(1, "a")}), list, "3-2", kCollectedAt);
    EXPECT_EQ(collectionSummary(collection),
              "3年2組: 1人提出 (1枚)、未提出なし。名簿の 2行を読み飛ばしました "
              "(3行目: 番号がありません、4行目: 番号 1 は前の行にもあります)。印刷しますか?");
    collection = collectPictures(folderOf({pic(1, "a")}), std::nullopt, "3-2", kCollectedAt);
    // collectPictures is not given this message, so the test sets it on the result. The text has
    // no full stop at its end; the summary adds one before the next sentence.
    collection.classListProblem = "名簿 /x/名簿.csv を読み込めません。No such file or directory";
    EXPECT_EQ(collectionSummary(collection),
              "3年2組: 1人提出 (1枚)。名簿 /x/名簿.csv を読み込めません。No such file or directory。"
              "名簿がないため、未提出の人はわかりません。印刷しますか?");
}

// Seat 1 has one picture and seat 2 has two, so refusing one of each empties the first seat and
// leaves the second with its 040000 picture.
TEST(Collection, APictureTheDecoderRefusesLeavesItsSeatAndTheCountsFollow) {
    Collection collection = collectPictures(folderOf({pic(1, "a"), pic(2, "b"), pic(2, "b", "040000")}),
                                            ClassList::seats(2), "3-2", kCollectedAt);
    markUnreadable(collection, pic(1, "a"), "壊れています");
    markUnreadable(collection, pic(2, "b"), "壊れています");
    markUnreadable(collection, "ない.png", "壊れています");
    // Seat 1 loses its name along with its picture: the list is a bare count, so the name "a" had
    // come from the file.
    EXPECT_EQ(seatsOf(collection.classes[0]),
              (std::vector<SeatSummary>{{1, "", 0, true}, {2, "b", 1, false}}));
    EXPECT_EQ(collection.unreadable.size(), 2u) << "a name that is not there adds nothing";

    // The same refusal without a list: nothing says that seat 1 should exist, so its row goes away
    // rather than turning into a missing one.
    Collection unlisted =
        collectPictures(folderOf({pic(1, "a"), pic(2, "b")}), std::nullopt, "3-2", kCollectedAt);
    markUnreadable(unlisted, pic(1, "a"), "壊れています");
    EXPECT_EQ(seatsOf(unlisted.classes[0]), (std::vector<SeatSummary>{{2, "b", 1, false}}))
        << "without a list, a seat with no picture left is no row";

    // Seat 3 is past a count of two, so it has a row only as long as it has a picture.
    Collection offList = collectPictures(folderOf({pic(1, "a"), pic(2, "b"), pic(3, "c")}),
                                         ClassList::seats(2), "3-2", kCollectedAt);
    markUnreadable(offList, pic(3, "c"), "壊れています");
    EXPECT_EQ(seatsOf(offList.classes[0]), (std::vector<SeatSummary>{{1, "a", 1, false}, {2, "b", 1, false}}))
        << "a seat off the class list is no one missing";
    EXPECT_EQ(collectionSummary(offList),
              "3年2組: 2人提出 (2枚)、未提出なし。読めないもの 1枚。印刷しますか?");
}

// The input is in nearly the reverse of the expected order. Seats go by number, 2 before 10, and
// pictures within a seat by time; then come those without a name and last those not in the form.
TEST(Collection, PrintsSeatsInOrderThenTheOthersEachWithItsNameAndTime) {
    const Collection collection =
        collectPictures(folderOf({"山田 3-2_20270102-030407.png", "無記名_20270102-030406.png", pic(10, "b"),
                                  pic(2, "a", "040000"), pic(2, "a", "030000")}),
                        listOf({{2, "佐藤 花子"}}), "3-2", kCollectedAt);
    const std::vector<PrintItem> items = printOrder(collection);
    std::vector<std::string> names;
    for (const PrintItem &item : items)
        names.push_back(item.fileName);
    EXPECT_EQ(names,
              (std::vector<std::string>{pic(2, "a", "030000"), pic(2, "a", "040000"), pic(10, "b"),
                                        "無記名_20270102-030406.png", "山田 3-2_20270102-030407.png"}));
    // The caption takes the list's 佐藤 花子 over the file's "a", and drops the seconds from the time.
    EXPECT_EQ(items[0].caption, (PageCaption{"3年2組2番 佐藤 花子", "  2027/01/02 03:00"}));
    EXPECT_EQ(items[3].caption, (PageCaption{"無記名", "  2027/01/02 03:04"}));
    // With no seat to go by, the caption uses the part of the file name before the date.
    EXPECT_EQ(items[4].caption, (PageCaption{"山田 3-2", "  2027/01/02 03:04"}));
}

TEST(Collection, FindsTheClassListTheSettingsName) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    // The hand-in folder is one level down, so that other.csv lies outside it and ../other.csv can
    // be tested.
    const std::filesystem::path handIn = folder.filePath("3-2");
    std::filesystem::create_directory(handIn);
    // One row here against two in other.csv: the number of entries shows which of the files was
    // read.
    ASSERT_TRUE(testing::writeBytes(handIn / pathFromUtf8("名簿.csv"), "1,山田\n"));
    ASSERT_TRUE(testing::writeBytes(folder.filePath("other.csv"), "1,佐藤\n2,鈴木\n"));
    struct Row {
        const char *what;
        CollectSettings settings;
        std::size_t seats; // 0: no list
        bool problem;
    };
    // A named file that is missing is reported even when the count of 5 steps in for it, and
    // 名簿.csv is not used in its place although it is there.
    const Row rows[] = {
        {"名簿.csv in the folder", {}, 1, false},
        {"a file named relative to the folder", {{}, "../other.csv", {}, {}}, 2, false},
        {"a file named by its full path", {{}, utf8FromPath(folder.filePath("other.csv")), {}, {}}, 2, false},
        {"a named file that is not there, with a count", {{}, "none.csv", 5, {}}, 5, true},
        {"a named file that is not there, without a count", {{}, "none.csv", {}, {}}, 0, true},
        {"an empty name means 名簿.csv", {{}, "", {}, {}}, 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Declared inside the loop, so a message from one row cannot be taken for the next one's.
        std::string problem;
        const std::optional<ClassList> list = classListFor(handIn, row.settings, problem);
        EXPECT_EQ(list ? list->entries.size() : 0u, row.seats);
        EXPECT_EQ(!problem.empty(), row.problem) << problem;
    }
    // From here on the folder has no list of its own, and what comes back depends on the settings
    // alone.
    std::filesystem::remove(handIn / pathFromUtf8("名簿.csv"));
    std::string problem;
    EXPECT_FALSE(classListFor(handIn, {}, problem)) << "no list and no count";
    EXPECT_TRUE(problem.empty()) << "名簿.csv is optional";
    EXPECT_EQ(classListFor(handIn, {{}, {}, 4, {}}, problem)->entries.size(), 4u);
}

// Empty settings are enough for 名簿.csv to be found in the folder. Its heading row 番号,氏名 is neither
// a seat nor a skipped row in the summary, and the CSV itself is not counted among the files
// handed in.
TEST(Collection, ReadsARealFolderAndNamesItAfterTheFolder) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path handIn = folder.filePath(pathFromUtf8("3年2組 理科"));
    std::filesystem::create_directory(handIn);
    // The content is no real image, yet the summary counts it as handed in: collecting goes by the
    // name, and refusals come in through markUnreadable.
    ASSERT_TRUE(testing::writeBytes(handIn / pathFromUtf8(pic(1, "a")), "png"));
    ASSERT_TRUE(testing::writeBytes(handIn / pathFromUtf8("名簿.csv"), "番号,氏名\n1,山田\n2,佐藤\n"));
    const Collection collection = collectFolder(handIn, {}, kCollectedAt);
    EXPECT_EQ(collection.folderName, "3年2組 理科");
    EXPECT_EQ(collectionSummary(collection), "3年2組: 1人提出 (1枚)、未提出 1人: 2番 佐藤。印刷しますか?");
}

} // namespace
} // namespace pravelo
