// The record for the grade book: a CSV a spreadsheet opens as it is, written beside the backups.
#include "collect/GradeBook.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace pravelo {
namespace {

// Checks the grade book CSV from its text through its file name to the file on disk. collectionOf
// makes a collection from file names with a fixed collecting time, which the tests expect at the
// end of the file name. gradeBookCsv and gradeBookFileName are tested alone first, and
// writeGradeBook is then held against both.
Collection collectionOf(const std::vector<std::string> &names, std::optional<ClassList> list,
                        std::string folderName = "3-2") {
    std::vector<FolderEntry> entries;
    for (const std::string &name : names)
        entries.push_back(FolderEntry{name, true, 1000, ""});
    return collectPictures(classifyEntries(entries), list, std::move(folderName), "20270102-100000");
}

TEST(GradeBook, OneRowASeatWithAHeaderInUtf8WithABom) {
    ClassList list;
    list.entries = {{1, "山田"}, {2, "佐藤"}, {3, "鈴木"}};
    const Collection collection =
        collectionOf({"3年2組1番_a_20270102-030405.png", "3年2組1番_a_20270102-041500.png",
                      "3年2組3番_c_20270102-030405.png", "無記名_20270102-030405.png"},
                     list);
    // Seat 1's two pictures give one row with the later time, and seat 2 an empty time. The
    // picture without a name has no seat and so no row. The leading BOM tells a spreadsheet that
    // the text is UTF-8.
    EXPECT_EQ(gradeBookCsv(collection), "\xEF\xBB\xBF"
                                        "年,組,番,氏名,枚数,最終時刻,状況\r\n"
                                        "3,2,1,山田,2,2027/01/02 04:15:00,提出\r\n"
                                        "3,2,2,佐藤,0,,未提出\r\n"
                                        "3,2,3,鈴木,1,2027/01/02 03:04:05,提出\r\n");
}

TEST(GradeBook, NamesAreQuotedWhereASpreadsheetWouldMisreadThem) {
    struct Row {
        const char *what;
        std::string name;
        std::string field;
    };
    // Two separate measures: quotes go round a field with a comma, a quote or a blank at its end,
    // and an apostrophe goes before a leading =, +, - or @. The HYPERLINK row needs both, with the
    // apostrophe inside the quotes.
    const Row rows[] = {
        {"plain", "山田 太郎", "山田 太郎"},
        {"a comma", "山田, 太郎", "\"山田, 太郎\""},
        {"a quote", "佐藤 \"さと\"", "\"佐藤 \"\"さと\"\"\""},
        {"blank at an end", " 山田", "\" 山田\""},
        {"a formula", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"a plus", "+81", "'+81"},
        {"a minus", "-1", "'-1"},
        {"an at", "@SUM(A1)", "'@SUM(A1)"},
        {"empty", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ClassList list;
        list.entries = {{1, row.name}};
        const std::string csv = gradeBookCsv(collectionOf({}, list));
        // With no picture the class is unknown, so year and class are empty before seat 1. Only
        // the end is compared, which leaves out the BOM and the header.
        EXPECT_TRUE(csv.ends_with(",,1," + row.field + ",0,,未提出\r\n")) << csv;
    }
}

TEST(GradeBook, TheFileIsNamedAfterTheFolderAndTheTimeMadeSafe) {
    struct Row {
        const char *what;
        std::string folder;
        std::string expected;
    };
    // Refused characters become their full-width forms, as : becomes ：. An empty expected name
    // means that only length and ending are checked.
    const Row rows[] = {
        {"a plain folder", "3-2 理科", "回収_3-2 理科_20270102-100000.csv"},
        {"characters a share refuses", "3:2?理科*", "回収_3：2？理科＊_20270102-100000.csv"},
        {"no folder name", "", "回収__20270102-100000.csv"},
        {"a very long folder name keeps the time", std::string(300, 'a'), ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = gradeBookFileName(collectionOf({}, std::nullopt, row.folder));
        if (!row.expected.empty()) {
            EXPECT_EQ(name, row.expected);
        }
        // size() counts bytes, not characters. The 300 letters must be cut to fit, and the cut has
        // to come out of the folder's name, not the time.
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.ends_with("_20270102-100000.csv")) << name;
    }
}

TEST(GradeBook, IsWrittenWholeIntoTheBackupFolderMadeWhenMissing) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    // Not created here, so writeGradeBook has to make the folder itself.
    const std::filesystem::path backups = folder.filePath("BACKUP");
    const Collection collection = collectionOf({"3年2組1番_a_20270102-030405.png"}, std::nullopt);
    const std::filesystem::path written = writeGradeBook(backups, collection);
    EXPECT_EQ(written, backups / pathFromUtf8("回収_3-2_20270102-100000.csv"));
    // Compares the bytes on disk, so a changed line ending or a lost BOM would show.
    EXPECT_EQ(testing::readBytes(written), gradeBookCsv(collection));

    // A file where the folder should be: the write fails with a message and nothing is half-written.
    ASSERT_TRUE(testing::writeBytes(folder.filePath("file"), "x"));
    EXPECT_THROW(writeGradeBook(folder.filePath("file"), collection), AppError);
    // The file that stood in the way must keep its content after the failed write.
    EXPECT_EQ(testing::readBytes(folder.filePath("file")), "x");
}

} // namespace
} // namespace pravelo
