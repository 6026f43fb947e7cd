// A hand-in folder read back: which entries are pictures, of whom, in which order.
#include "collect/HandInFolder.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace pravelo {
namespace {

namespace fs = std::filesystem;

// The defaults describe an ordinary non-empty file, so a test spells out only what it varies. The
// modified time has the same form as the time inside the names, eight digits, a hyphen and six
// digits, so the two can be compared with each other.
FolderEntry file(std::string name, std::uintmax_t size = 1000, std::string modified = "20270102-090000") {
    return FolderEntry{std::move(name), true, size, std::move(modified)};
}

// Keeps the order of the list, so a comparison with the result checks the sorting as well as the
// membership.
std::vector<std::string> namesOf(const std::vector<FoundPicture> &pictures) {
    std::vector<std::string> names;
    for (const FoundPicture &picture : pictures)
        names.push_back(picture.fileName);
    return names;
}

// Five of the twelve entries must turn up in the four lists. The other seven (names with a leading
// dot, other extensions, a folder) are dropped without a word. The first three lists are compared
// whole, so an entry that slips into the wrong one fails too.
TEST(HandInFolder, LeavesOutWhatIsNoPictureAndSortsTheRestIntoTheirKinds) {
    const std::vector<FolderEntry> entries = {
        file("3年2組5番_山田_20270102-030405.png"),
        file(".pravelo-12345.tmp"),
        file(".3年2組6番_佐藤_20270102-030405.png.sending"),
        file(".hidden.png"),
        file("名簿.csv"),
        file("Thumbs.db"),
        file("memo.txt"),
        FolderEntry{"3年2組7番_鈴木_20270102-030405.png", false, 0, ""}, // a folder named like a picture
        file("無記名_20270102-030406.jpg"),
        file("山田 3-2_20270102-030407.JPG"),
        file("IMG_0001.jpeg", 1000, "20270101-120000"),
        file("3年2組8番_伊藤_20270102-030408.png", 0),
    };
    const FolderContents contents = classifyEntries(entries);
    EXPECT_EQ(namesOf(contents.handIns), std::vector<std::string>{"3年2組5番_山田_20270102-030405.png"});
    EXPECT_EQ(namesOf(contents.nobody), std::vector<std::string>{"無記名_20270102-030406.jpg"});
    // IMG_0001.jpeg has no time in its name, so its modified time 20270101-120000 counts and puts
    // it before 20270102-030407. The .JPG entry shows that capitals in the extension are accepted.
    EXPECT_EQ(namesOf(contents.otherNames),
              (std::vector<std::string>{"IMG_0001.jpeg", "山田 3-2_20270102-030407.JPG"}))
        << "a picture without a press time goes by the time it was written";
    // The empty file has a perfectly good hand-in name, yet it is reported with a reason and must
    // not appear among the hand-ins. The size is asserted first because the next lines index the
    // list.
    ASSERT_EQ(contents.unreadable.size(), 1u);
    EXPECT_EQ(contents.unreadable[0].fileName, "3年2組8番_伊藤_20270102-030408.png");
    EXPECT_EQ(contents.unreadable[0].reason, "空のファイルです");
}

// In no row is the listed order already the sorted one, so handing the entries back untouched
// would fail. The seat, class, year and -2/-10 rows are listed in plain text order, where "10"
// comes before "2" and "-" before ".", so comparing names as text would fail there as well.
TEST(HandInFolder, SortsByYearClassAndSeatAsNumbersThenByTime) {
    struct Row {
        const char *what;
        std::vector<std::string> listed; // in the order the system lists them
        std::vector<std::string> sorted;
    };
    const Row rows[] = {
        {"seat 2 before seat 10",
         {"3年2組10番_a_20270102-030405.png", "3年2組2番_b_20270102-030405.png"},
         {"3年2組2番_b_20270102-030405.png", "3年2組10番_a_20270102-030405.png"}},
        {"class 2 before class 10, whatever the seats",
         {"3年10組1番_a_20270102-030405.png", "3年2組40番_b_20270102-030405.png"},
         {"3年2組40番_b_20270102-030405.png", "3年10組1番_a_20270102-030405.png"}},
        {"year before class",
         {"10年1組1番_a_20270102-030405.png", "2年9組1番_b_20270102-030405.png"},
         {"2年9組1番_b_20270102-030405.png", "10年1組1番_a_20270102-030405.png"}},
        {"one seat's pictures by time, whatever their names",
         {"3年2組5番_山田_20270102-040000.png", "3年2組5番_やまだ_20270102-030000.png"},
         {"3年2組5番_やまだ_20270102-030000.png", "3年2組5番_山田_20270102-040000.png"}},
        {"the same second: the first name before its -2 and -10",
         {"3年2組5番_a_20270102-030405-10.png", "3年2組5番_a_20270102-030405-2.png",
          "3年2組5番_a_20270102-030405.png"},
         {"3年2組5番_a_20270102-030405.png", "3年2組5番_a_20270102-030405-2.png",
          "3年2組5番_a_20270102-030405-10.png"}},
        {"leading zeros and full-width digits are the same seat, by time",
         {"3年2組05番_b_20270102-050000.png", "３年２組５番_a_20270102-040000.png",
          "3年2組5番_c_20270102-060000.png"},
         {"３年２組５番_a_20270102-040000.png", "3年2組05番_b_20270102-050000.png",
          "3年2組5番_c_20270102-060000.png"}},
    };
    // All entries share the default size and modified time, so the order can come only from what
    // the names say.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<FolderEntry> entries;
        for (const std::string &name : row.listed)
            entries.push_back(file(name));
        EXPECT_EQ(namesOf(classifyEntries(entries).handIns), row.sorted);
    }
}

// The listing reports everything it finds, the empty file and the folder included; choosing among
// entries is left to classifyEntries.
TEST(HandInFolder, ListsARealFolderWithoutLeavingAnythingThere) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(
        testing::writeBytes(folder.filePath(pathFromUtf8("3年2組5番_山田_20270102-030405.png")), "png"));
    ASSERT_TRUE(testing::writeBytes(folder.filePath(pathFromUtf8("無記名_20270102-030406.png")), ""));
    fs::create_directory(folder.filePath(pathFromUtf8("古い提出")));
    // Taken after the last entry is made, because making one changes the folder's own write time.
    // Any earlier and the comparison at the end would fail on the setup itself.
    const auto before = fs::last_write_time(folder.path());

    const std::vector<FolderEntry> entries = listFolder(folder.path());
    // A set, because the system may list a folder in any order and listFolder is not held to one
    // here.
    std::set<std::string> names;
    for (const FolderEntry &entry : entries) {
        names.insert(entry.name);
        // The size is the three bytes of "png" written above. The time differs from run to run, so
        // only its length is checked: 8 digits, a hyphen and 6 digits make 15.
        if (entry.name == "3年2組5番_山田_20270102-030405.png") {
            EXPECT_TRUE(entry.regularFile);
            EXPECT_EQ(entry.size, 3u);
            EXPECT_EQ(entry.modified.size(), 15u) << entry.modified;
        }
        if (entry.name == "古い提出") {
            EXPECT_FALSE(entry.regularFile);
        }
    }
    // Also proves that both branches in the loop ran, since a missing name would just have skipped
    // its checks.
    EXPECT_EQ(names, (std::set<std::string>{"3年2組5番_山田_20270102-030405.png",
                                            "無記名_20270102-030406.png", "古い提出"}));
    // The count finds a file left behind; the write time can also give away one that was made and
    // removed again.
    std::size_t after = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder.path()))
        ++after;
    EXPECT_EQ(after, 3u) << "nothing was made in the folder";
    EXPECT_EQ(fs::last_write_time(folder.path()), before);
}

TEST(HandInFolder, AFolderThatCannotBeListedSaysWhichInJapanese) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    // Caught by hand because the message has to be examined. Only its beginning is compared, up to
    // the folder's path in native form; what follows is left open. An exception of another type is
    // not caught here and fails the test.
    try {
        listFolder(folder.filePath(pathFromUtf8("ない")));
        FAIL() << "listed a missing folder";
    } catch (const AppError &error) {
        EXPECT_TRUE(error.message().starts_with(
            "フォルダ " + nativeUtf8(folder.filePath(pathFromUtf8("ない"))) + " を読み込めません。"))
            << error.message();
    }
}

} // namespace
} // namespace pravelo
