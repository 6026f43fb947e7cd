/*
 * Tables of typed name lines and file names pin down both directions of the hand-in naming rule.
 * handInFileName turns a line into a name part, the clock, a number when the name is taken, and
 * the extension; readHandInFileName takes such a name apart again. The round-trip test feeds the
 * output of the first into the second and compares the result with expectedParts, so a change to
 * one side alone shows up. Other rows give the reader names the rule did not write, and the last
 * test covers safeFileName, which protects a stem in front of a fixed tail.
 */
#include "output/HandInName.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace pravelo {
namespace {

// Fifteen characters long; the length test below subtracts that 15 by hand, so the two must change
// together.
constexpr const char *kClock = "20270102-030405";

struct NameRow {
    const char *what;
    std::string nameLine;
    std::string expected; // the name before "_<clock>.png"
};

TEST(HandInName, NamesThePictureAfterTheStudentAndMakesTheNameSafe) {
    // A line that fits the template loses its parentheses and blanks around the fields, and "_"
    // joins seat and name; without a name the "_" goes too, and with no field filled the result is
    // 無記名. Any other line is used whole and made safe. For "../../etc/passwd" the leading dots go
    // and each slash becomes a full-width one, giving "／..／etc／passwd", which no longer names a
    // folder. A reserved Windows device name matters only at the start of the result, so CON
    // becomes _CON but 1年1組1番_CON stays.
    const NameRow rows[] = {
        {"filled template", "(3)年(2)組(5)番 氏名(山田 太郎)", "3年2組5番_山田 太郎"},
        {"blanks anywhere", "  ( 3 ) 年 (2)組　(5) 番   氏名 ( 山田 )  ", "3年2組5番_山田"},
        {"full-width parentheses and digits", "（３）年（２）組（１２）番 氏名（佐藤）", "3年2組12番_佐藤"},
        {"no blank before the name", "(1)年(1)組(1)番氏名(a)", "1年1組1番_a"},
        {"a name holding parentheses of its own", "(1)年(2)組(3)番 氏名(山田(やまだ))",
         "1年2組3番_山田(やまだ)"},
        {"untouched template names nobody", "( )年( )組( )番 氏名( )", "無記名"},
        {"untouched template without blanks", "()年()組()番 氏名()", "無記名"},
        {"template without a name", "(3)年(2)組(5)番 氏名( )", "3年2組5番"},
        {"template with only a name", "( )年( )組( )番 氏名(山田)", "年組番_山田"},
        {"blank line", "", "無記名"},
        {"only blanks", " \t　", "無記名"},
        {"another shape is used whole", "山田 太郎 3-2", "山田 太郎 3-2"},
        {"template with words after it is another shape", "(3)年(2)組(5)番 氏名(山田) 提出",
         "(3)年(2)組(5)番 氏名(山田) 提出"},
        {"forbidden characters become full-width", "a\\b/c:d*e?f\"g<h>i|j", "a＼b／c：d＊e？f＂g＜h＞i｜j"},
        {"control characters become _",
         "a\tb\x01"
         "c\x7F"
         "d",
         "a_b_c_d"},
        {"climbing out stays inside", "../../etc/passwd", "／..／etc／passwd"},
        {"dots alone name nobody", "..", "無記名"},
        {"leading and trailing dots and blanks go", " .hidden. . ", "hidden"},
        {"reserved name", "CON", "_CON"},
        {"reserved name in lower case", "nul", "_nul"},
        {"reserved name before a dot", "com1.txt", "_com1.txt"},
        {"reserved name with a superscript digit", "LPT¹", "_LPT¹"},
        {"reserved name in the template's name is fine", "(1)年(1)組(1)番 氏名(CON)", "1年1組1番_CON"},
        {"not reserved: COM0 and CONSOLE", "COM0 CONSOLE", "COM0 CONSOLE"},
        {"emoji stay", "山田😀", "山田😀"},
    };
    for (const NameRow &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(handInFileName(row.nameLine, kClock, ".png"), row.expected + "_" + kClock + ".png");
    }
}

TEST(HandInName, ATakenNameGetsItsNumberBeforeTheExtension) {
    // The number follows the clock, so the name part and the time stay in the same place for the
    // reader.
    EXPECT_EQ(handInFileName("( )年( )組( )番 氏名( )", kClock, ".jpg", 2),
              std::string("無記名_") + kClock + "-2.jpg");
    EXPECT_EQ(handInFileName("x", kClock, ".png", 17), std::string("x_") + kClock + "-17.png");
}

// Windows counts a file name in UTF-16 units: 山 is one unit but three bytes, an emoji two units
// but four bytes, so both limits need their own check.
std::size_t utf16Length(const std::string &text) {
    return utf16FromUtf8(text).size();
}

struct LongRow {
    const char *what;
    std::string nameLine;
};

// Cut between characters so that the time, the extension and a "-999" still fit 255 UTF-16 units (Windows)
// and 255 bytes (Linux).
TEST(HandInName, AVeryLongNameIsCutBetweenCharactersKeepingTheTimeAndRoomForANumber) {
    // Each row is far over the limit in its own way: 300 times 山 is 900 bytes but only 300 units,
    // while "a" and 200 emoji make 801 bytes and 401 units. The single "a" shifts the emoji by
    // one, so their boundaries do not fall on multiples of four bytes.
    const LongRow rows[] = {
        {"ASCII", std::string(600, 'a')},
        {"Japanese, three bytes a character",
         [] {
             std::string text;
             for (int i = 0; i < 300; ++i)
                 text += "山";
             return text;
         }()},
        {"emoji, two units and four bytes",
         [] {
             std::string text = "a";
             for (int i = 0; i < 200; ++i)
                 text += "😀";
             return text;
         }()},
        {"dots where the cut falls", std::string(150, 'a') + std::string(300, '.') + "b"},
    };
    for (const LongRow &row : rows) {
        SCOPED_TRACE(row.what);
        // 999 gives the longest suffix the test allows for: "_", 15 characters of clock, "-999"
        // and ".png" take 24, leaving at most 231 bytes of 255 for the name part.
        const std::string name = handInFileName(row.nameLine, kClock, ".png", 999);
        EXPECT_TRUE(name.ends_with(std::string("_") + kClock + "-999.png")) << name;
        EXPECT_LE(name.size(), 255u);
        EXPECT_LE(utf16Length(name), 255u);
        EXPECT_TRUE(isValidUtf8(name));
        // Going to UTF-16 and back returns the same text only if no character lost some of its
        // bytes at the cut.
        EXPECT_EQ(utf8FromUtf16(utf16FromUtf8(name)), name) << "a character was split";
        // Removes the 9 characters of "_-999.png" and the 15 of the clock, which leaves the name
        // part alone.
        const std::string part = name.substr(0, name.size() - std::string("_-999.png").size() - 15);
        EXPECT_FALSE(part.ends_with(".")) << part;
        // The dotted row sets this bound: its cut falls among the dots, which must then go from
        // the end, leaving just the 150 letters in front of them.
        EXPECT_GE(part.size(), 150u) << "cut far more than needed";
    }
}

} // namespace
} // namespace pravelo

namespace pravelo {

// GoogleTest finds PrintTo through the namespace of the argument's type, so it stands in pravelo
// itself and outside the unnamed namespace. Without it a failed comparison would not show the
// fields in this readable form.
void PrintTo(const HandInFileNameParts &parts, std::ostream *os) {
    *os << "{kind " << int(parts.kind) << ", " << parts.year << "年" << parts.group << "組" << parts.seat
        << "番, name \"" << parts.name << "\", part \"" << parts.namePart << "\", clock " << parts.clock
        << ", number " << parts.number << ", " << parts.extension << "}";
}

namespace {

// What a row expects readHandInFileName to give; kind OtherName rows check the name part only.
struct ReadBack {
    HandInNameKind kind;
    int year = 0;
    int group = 0;
    int seat = 0;
    // The student's name alone, such as 山田 太郎, while namePart is all that stands before the
    // clock's "_", such as 3年2組5番_山田 太郎. For kinds other than Seat the name stays empty.
    std::string name;
    std::string namePart;
};

// Joins what a row fixes with the clock, number and extension, which vary from one file name to
// the next, so that whole values can be compared in one step.
HandInFileNameParts expectedParts(const ReadBack &back, const std::string &clock, int number,
                                  const std::string &extension) {
    HandInFileNameParts parts;
    parts.kind = back.kind;
    parts.year = back.year;
    parts.group = back.group;
    parts.seat = back.seat;
    parts.name = back.name;
    parts.namePart = back.namePart;
    parts.clock = clock;
    parts.number = number;
    parts.extension = extension;
    return parts;
}

// Every name the rule writes reads back to what the line said, with any suffix and either extension.
TEST(HandInNameReadBack, EveryNameTheRuleWritesReadsBackToItsSeatNameAndTime) {
    struct Row {
        const char *what;
        std::string nameLine;
        ReadBack expected;
    };
    using enum HandInNameKind;
    // The name part comes back as written while the seat is read as numbers: 3年02組05番_b keeps its
    // zeros in namePart but gives group 2 and seat 5. Only the last clock and what follows it are
    // the tail, so a name may itself end in "_20270102-030405" or "-2" and still come back whole.
    // Seat needs digits in all three places; 3年A組5番 is OtherName.
    const Row rows[] = {
        {"filled template",
         "(3)年(2)組(5)番 氏名(山田 太郎)",
         {Seat, 3, 2, 5, "山田 太郎", "3年2組5番_山田 太郎"}},
        {"full-width digits made plain",
         "（３）年（２）組（１２）番 氏名（佐藤）",
         {Seat, 3, 2, 12, "佐藤", "3年2組12番_佐藤"}},
        {"two-digit numbers", "(10)年(11)組(40)番 氏名(a)", {Seat, 10, 11, 40, "a", "10年11組40番_a"}},
        {"leading zero read as a number", "(3)年(02)組(05)番 氏名(b)", {Seat, 3, 2, 5, "b", "3年02組05番_b"}},
        {"a name holding _",
         "(1)年(2)組(3)番 氏名(山田_花子)",
         {Seat, 1, 2, 3, "山田_花子", "1年2組3番_山田_花子"}},
        {"a name holding parentheses",
         "(1)年(2)組(3)番 氏名(山田(やまだ))",
         {Seat, 1, 2, 3, "山田(やまだ)", "1年2組3番_山田(やまだ)"}},
        {"a name that looks like a clock",
         "(1)年(2)組(3)番 氏名(x_20270102-030405)",
         {Seat, 1, 2, 3, "x_20270102-030405", "1年2組3番_x_20270102-030405"}},
        {"a name ending in -2",
         "(1)年(2)組(3)番 氏名(山田-2)",
         {Seat, 1, 2, 3, "山田-2", "1年2組3番_山田-2"}},
        {"a name made safe", "(1)年(2)組(3)番 氏名(a/b)", {Seat, 1, 2, 3, "a／b", "1年2組3番_a／b"}},
        {"template without a name", "(3)年(2)組(5)番 氏名( )", {Seat, 3, 2, 5, "", "3年2組5番"}},
        {"untouched template", "( )年( )組( )番 氏名( )", {Nobody, 0, 0, 0, "", "無記名"}},
        {"blank line", "", {Nobody, 0, 0, 0, "", "無記名"}},
        {"template with only a name is another shape",
         "( )年( )組( )番 氏名(山田)",
         {OtherName, 0, 0, 0, "", "年組番_山田"}},
        {"letters for the class are another shape",
         "(3)年(A)組(5)番 氏名(山田)",
         {OtherName, 0, 0, 0, "", "3年A組5番_山田"}},
        {"a line of another shape", "山田 3-2", {OtherName, 0, 0, 0, "", "山田 3-2"}},
        {"another shape ending like a suffix", "山田-2", {OtherName, 0, 0, 0, "", "山田-2"}},
        {"the shape typed by hand reads as a seat",
         "3年2組5番_山田",
         {Seat, 3, 2, 5, "山田", "3年2組5番_山田"}},
    };
    const std::string clock = kClock;
    for (const Row &row : rows) {
        // 1 writes no suffix, 2 is the smallest one written, and 13 has two digits.
        for (const int number : {1, 2, 13}) {
            for (const std::string extension : {".png", ".jpg"}) {
                const std::string fileName = handInFileName(row.nameLine, kClock, extension, number);
                SCOPED_TRACE(std::string(row.what) + ": " + fileName);
                const std::optional<HandInFileNameParts> parts = readHandInFileName(fileName);
                // Stops here when the name was refused, because the next line dereferences the
                // optional.
                ASSERT_TRUE(parts.has_value());
                EXPECT_EQ(*parts, expectedParts(row.expected, clock, number, extension));
            }
        }
    }
}

TEST(HandInNameReadBack, NamesThatOnlyLookLikeHandInsAreReadForWhatTheyAre) {
    struct Row {
        const char *what;
        std::string fileName;
        std::optional<HandInFileNameParts> expected;
    };
    using enum HandInNameKind;
    // For names with both a seat and a clock. The extension is passed as the file spells it, since
    // .PNG must come back as .PNG and not in lower case.
    const auto seat = [](int year, int group, int seat, std::string name, std::string part, std::string clock,
                         int number, std::string extension) {
        return std::optional(expectedParts({Seat, year, group, seat, std::move(name), std::move(part)},
                                           std::move(clock), number, std::move(extension)));
    };
    // Without a valid clock the whole stem becomes the name part, the clock is empty and the
    // number is 1. Rows that have a valid clock but no seat call expectedParts themselves, because
    // there the clock is kept.
    const auto other = [](std::string part, std::string extension) {
        return std::optional(
            expectedParts({OtherName, 0, 0, 0, "", std::move(part)}, "", 1, std::move(extension)));
    };
    // One wrong detail makes the whole tail no clock: month 13, hour 24, a missing digit or "_",
    // or a suffix like -1 or -02. 2147483648 is one more than a 32-bit int holds, so such a suffix
    // must be refused and not overflow; the ten-digit seat and year check the same for the other
    // numbers. Hidden names, other extensions and a bare extension give nullopt.
    const Row rows[] = {
        {"extension in capitals", "3年2組5番_山田_20270102-030405.PNG",
         seat(3, 2, 5, "山田", "3年2組5番_山田", "20270102-030405", 1, ".PNG")},
        {".jpeg as a camera writes it", "3年2組5番_山田_20270102-030405.Jpeg",
         seat(3, 2, 5, "山田", "3年2組5番_山田", "20270102-030405", 1, ".Jpeg")},
        {"full-width digits renamed by hand", "３年２組５番_山田_20270102-030405.png",
         seat(3, 2, 5, "山田", "３年２組５番_山田", "20270102-030405", 1, ".png")},
        {"no clock: a picture of another name", "IMG_0001.jpg", other("IMG_0001", ".jpg")},
        {"a seat without a clock", "3年2組5番_山田.png", other("3年2組5番_山田", ".png")},
        {"a month 13 is no clock", "3年2組5番_山田_20271302-030405.png",
         other("3年2組5番_山田_20271302-030405", ".png")},
        {"hour 24 is no clock", "無記名_20270102-240405.png", other("無記名_20270102-240405", ".png")},
        {"a clock one digit short", "無記名_2027010-030405.png", other("無記名_2027010-030405", ".png")},
        {"no _ before the clock", "山田20270102-030405.png", other("山田20270102-030405", ".png")},
        {"suffix -1 is none the rule writes", "無記名_20270102-030405-1.png",
         other("無記名_20270102-030405-1", ".png")},
        {"suffix with a leading zero", "無記名_20270102-030405-02.png",
         other("無記名_20270102-030405-02", ".png")},
        {"suffix of ten digits", "無記名_20270102-030405-2147483648.png",
         other("無記名_20270102-030405-2147483648", ".png")},
        {"a number of ten digits is no seat", "3年2組1234567890番_a_20270102-030405.png",
         std::optional(
             expectedParts({OtherName, 0, 0, 0, "", "3年2組1234567890番_a"}, "20270102-030405", 1, ".png"))},
        {"a year of ten nines is no seat", "9999999999年2組5番_a_20270102-030405.png",
         std::optional(
             expectedParts({OtherName, 0, 0, 0, "", "9999999999年2組5番_a"}, "20270102-030405", 1, ".png"))},
        {"only the clock", "_20270102-030405.png",
         std::optional(expectedParts({OtherName, 0, 0, 0, "", ""}, "20270102-030405", 1, ".png"))},
        {"text after 番 without _", "3年2組5番山田_20270102-030405.png",
         std::optional(
             expectedParts({OtherName, 0, 0, 0, "", "3年2組5番山田"}, "20270102-030405", 1, ".png"))},
        {"a gif is no picture", "3年2組5番_山田_20270102-030405.gif", std::nullopt},
        {"the hand-in's temporary file", ".pravelo-1234.tmp", std::nullopt},
        {"a note of the box", ".3年2組5番_山田_20270102-030405.png.sending", std::nullopt},
        {"the extension alone", ".png", std::nullopt},
        {"no extension", "3年2組5番_山田_20270102-030405", std::nullopt},
        {"the class list", "名簿.csv", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.what) + ": " + row.fileName);
        // Compares the optionals themselves, so a row expecting nullopt fails if anything was
        // read, and the reverse.
        EXPECT_EQ(readHandInFileName(row.fileName), row.expected);
    }
}

TEST(HandInNameReadBack, SafeFileNameKeepsTheTailAndMakesTheStemSafe) {
    // Only the stem is rewritten: the colon in 3-2:理科 becomes full-width, while the tail is
    // appended as given. An empty stem and a reserved name follow the same rule as a hand-in's
    // name part.
    EXPECT_EQ(safeFileName("回収_3-2:理科", "_20270102-030405.csv"), "回収_3-2：理科_20270102-030405.csv");
    EXPECT_EQ(safeFileName("", ".csv"), "無記名.csv");
    EXPECT_EQ(safeFileName("CON", ".csv"), "_CON.csv");
    // The tail is 20 bytes long, so no more than 235 of the 400 letters can remain.
    const std::string longName = safeFileName(std::string(400, 'a'), "_20270102-030405.csv");
    EXPECT_LE(longName.size(), 255u);
    EXPECT_TRUE(longName.ends_with("_20270102-030405.csv"));
}

} // namespace
} // namespace pravelo
