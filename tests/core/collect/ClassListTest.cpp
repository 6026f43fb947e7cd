// The class list as spreadsheets in Japanese classrooms save it.
#include "collect/ClassList.h"

#include "base/Text.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pravelo {

// GoogleTest finds this by the argument's namespace, so it must stand in pravelo and not in the
// unnamed namespace below. The quotes make an empty name or stray blanks visible in a failure.
void PrintTo(const ClassListEntry &entry, std::ostream *os) {
    *os << entry.seat << ":\"" << entry.name << "\"";
}

// The line is counted from 1 in the file, as a spreadsheet or editor shows it.
void PrintTo(const SkippedRow &row, std::ostream *os) {
    *os << "line " << row.line << ": " << row.reason;
}

namespace {

using Entries = std::vector<ClassListEntry>;

// What every row of the next test must come to, whatever its bytes. It is in seat order, so the
// row with seats 3, 1, 2 shows that the entries are sorted.
const Entries kThree{{1, "山田"}, {2, "佐藤"}, {3, "鈴木"}};

TEST(ClassList, ReadsEveryEncodingAndSeparatorASpreadsheetWrites) {
    struct Row {
        const char *what;
        std::string bytes;
        ClassListEncoding encoding;
    };
    // A row differs from the others in form alone. Without a BOM the encoding has to come from the
    // bytes: 0x8E cannot begin a UTF-8 character, so those files are taken as CP932. The columns
    // are found by their headings where there are any, otherwise the first is the seat and the
    // second the name.
    const Row rows[] = {
        {"UTF-8, commas, LF", "1,山田\n2,佐藤\n3,鈴木\n", ClassListEncoding::Utf8},
        {"UTF-8 with a BOM, CRLF, a header", "\xEF\xBB\xBF番号,氏名\r\n1,山田\r\n2,佐藤\r\n3,鈴木\r\n",
         ClassListEncoding::Utf8Bom},
        {"CP932, commas, CRLF", "1,\x8E\x52\x93\x63\r\n2,\x8D\xB2\x93\xA1\r\n3,\x97\xE9\x96\xD8\r\n",
         ClassListEncoding::Cp932},
        {"CP932 header",
         "\x94\xD4\x8D\x86,\x8E\x81\x96\xBC\r\n1,\x8E\x52\x93\x63\r\n2,\x8D\xB2\x93\xA1\r\n3,"
         "\x97\xE9\x96\xD8\r\n",
         ClassListEncoding::Cp932},
        {"tabs", "番号\t氏名\n1\t山田\n2\t佐藤\n3\t鈴木", ClassListEncoding::Utf8},
        {"UTF-16LE with a BOM, tabs (Unicode text)",
         [] {
             // Built unit by unit, low byte first: "山" (U+5C71) becomes 71 5C. A plain literal
             // would not do, because "1" becomes 31 00 and the conversion to std::string would
             // stop at that zero.
             std::string bytes = "\xFF\xFE";
             for (const char16_t c : std::u16string(u"1\t山田\r\n2\t佐藤\r\n3\t鈴木\r\n")) {
                 bytes += char(c & 0xFF);
                 bytes += char(c >> 8);
             }
             return bytes;
         }(),
         ClassListEncoding::Utf16LeBom},
        {"quoted fields", "\"1\",\"山田\"\n\"2\",\"佐藤\"\n\"3\",\"鈴木\"\n", ClassListEncoding::Utf8},
        {"old Mac line ends", "1,山田\r2,佐藤\r3,鈴木\r", ClassListEncoding::Utf8},
        {"trailing empty columns and blanks of either width", "1, 山田 ,,\n2,　佐藤　,,\n3,鈴木,,\n",
         ClassListEncoding::Utf8},
        {"full-width seats and 番", "１,山田\n2番,佐藤\n３番,鈴木\n", ClassListEncoding::Utf8},
        {"columns named in the other order", "氏名,出席番号\n山田,1\n佐藤,2\n鈴木,3\n",
         ClassListEncoding::Utf8},
        {"more columns before them",
         "クラス,番,ふりがな,名前\n3-2,1,やまだ,山田\n3-2,2,さとう,佐藤\n3-2,3,すずき,鈴木\n",
         ClassListEncoding::Utf8},
        {"rows out of order", "3,鈴木\n1,山田\n2,佐藤\n", ClassListEncoding::Utf8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const ClassList list = parseClassList(row.bytes);
        EXPECT_EQ(list.entries, kThree);
        // The header is recognised and passed over; it must not be reported as a row with a bad
        // seat.
        EXPECT_TRUE(list.skipped.empty());
        EXPECT_EQ(list.encoding, row.encoding);
    }
}

TEST(ClassList, QuotedFieldsHoldSeparatorsQuotesAndLineBreaks) {
    // Inside quotes a comma belongs to the name, two quotes stand for one, and a line break turns
    // into a blank. The three quotes after さとちゃん are one such pair and then the closing quote.
    // Seat 4 shows that reading is back in step after the break.
    const ClassList list =
        parseClassList("1,\"山田, 太郎\"\n2,\"佐藤 \"\"さとちゃん\"\"\"\n3,\"鈴木\n花子\"\n4,伊藤\n");
    EXPECT_EQ(list.entries,
              (Entries{{1, "山田, 太郎"}, {2, "佐藤 \"さとちゃん\""}, {3, "鈴木 花子"}, {4, "伊藤"}}));
}

TEST(ClassList, BlankAndMalformedRowsAreSkippedWithTheirLineAndTheRestIsRead) {
    struct Row {
        const char *what;
        std::string bytes;
        Entries entries;
        std::vector<SkippedRow> skipped;
        // Rows with nothing in them are only counted. An empty line, one of commas and one of
        // blanks make 3, and none of them appears among the skipped.
        int blank;
    };
    const Row rows[] = {
        {"blank rows and rows of empty fields",
         "1,山田\n\n,,\n  \n2,佐藤\n",
         {{1, "山田"}, {2, "佐藤"}},
         {},
         3},
        {"a seat that is no number",
         "番号,氏名\n1,山田\nx,佐藤\n3,鈴木\n",
         {{1, "山田"}, {3, "鈴木"}},
         {{3, "番号 \"x\" が数ではありません"}},
         0},
        {"a name without a seat", "1,山田\n,佐藤\n", {{1, "山田"}}, {{2, "番号がありません"}}, 0},
        {"seat zero and past the last seat",
         "0,a\n1,山田\n1000,b\n",
         {{1, "山田"}},
         {{1, "番号 0 は 1 から 999 までではありません"}, {3, "番号 1000 は 1 から 999 までではありません"}},
         0},
        {"a seat given twice keeps the first",
         "1,山田\n1,佐藤\n2,鈴木\n",
         {{1, "山田"}, {2, "鈴木"}},
         {{2, "番号 1 は前の行にもあります"}},
         0},
        {"an unclosed quote costs its own line only",
         "1,山田\n2,\"佐藤\n3,鈴木\n",
         {{1, "山田"}, {3, "鈴木"}},
         {{2, "引用符 (\") が閉じていません"}},
         0},
        {"a seat alone is a seat without a name", "1\n2,佐藤\n", {{1, ""}, {2, "佐藤"}}, {}, 0},
        {"a header only", "番号,氏名\n", {}, {}, 0},
        {"an empty file", "", {}, {}, 0},
        {"a line break inside quotes counts for the next row's line",
         "1,\"a\nb\"\nx,c\n",
         {{1, "a b"}},
         {{3, "番号 \"x\" が数ではありません"}},
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const ClassList list = parseClassList(row.bytes);
        EXPECT_EQ(list.entries, row.entries);
        EXPECT_EQ(list.skipped, row.skipped);
        EXPECT_EQ(list.blankRows, row.blank);
    }
}

TEST(ClassList, AStrayByteInACp932FileSpoilsOneNameOnly) {
    // 0xFF is no character in UTF-8 and none in CP932, yet the file must still be taken as CP932.
    // The row keeps its seat; what its name turns into is left open, so only the seat is compared.
    const ClassList list = parseClassList("1,\x8E\x52\x93\x63\r\n2,\xFF\r\n3,\x97\xE9\x96\xD8\r\n");
    EXPECT_EQ(list.encoding, ClassListEncoding::Cp932);
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0], (ClassListEntry{1, "山田"}));
    EXPECT_EQ(list.entries[1].seat, 2);
    EXPECT_EQ(list.entries[2], (ClassListEntry{3, "鈴木"}));
}

// For a class known only by its size. The seats start at 1, so find(4) is the first past the end
// and gives null instead of an entry.
TEST(ClassList, ACountGivesSeatsWithoutNames) {
    const ClassList list = ClassList::seats(3);
    EXPECT_EQ(list.entries, (Entries{{1, ""}, {2, ""}, {3, ""}}));
    ASSERT_NE(list.find(2), nullptr);
    EXPECT_EQ(list.find(4), nullptr);
}

TEST(ClassList, AFileThatCannotBeReadSaysSoInJapanese) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    // The Japanese file name also tests the path's conversion. The blank in the expected start
    // matters: the name itself begins with 名簿 but goes on with ".csv".
    const ClassListFile missing = readClassListFile(folder.filePath(pathFromUtf8("名簿.csv")));
    EXPECT_FALSE(missing.list);
    EXPECT_TRUE(missing.problem.starts_with("名簿 ")) << missing.problem;
    EXPECT_NE(missing.problem.find("を読み込めません。"), std::string::npos) << missing.problem;

    // One byte past the limit, so it is the size that gets the file refused, and the message must
    // say so.
    ASSERT_TRUE(testing::writeBytes(folder.filePath("big.csv"), std::string(kMaxClassListBytes + 1, '1')));
    const ClassListFile big = readClassListFile(folder.filePath("big.csv"));
    EXPECT_FALSE(big.list);
    EXPECT_NE(big.problem.find("大きすぎます"), std::string::npos) << big.problem;
}

} // namespace
} // namespace pravelo
