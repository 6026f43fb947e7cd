#include "output/HandInName.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace pravelo {
namespace {

constexpr const char *kClock = "20270102-030405";

struct NameRow {
    const char *what;
    std::string nameLine;
    std::string expected; // the name before "_<clock>.png"
};

TEST(HandInName, NamesThePictureAfterTheStudentAndMakesTheNameSafe) {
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
    EXPECT_EQ(handInFileName("( )年( )組( )番 氏名( )", kClock, ".jpg", 2),
              std::string("無記名_") + kClock + "-2.jpg");
    EXPECT_EQ(handInFileName("x", kClock, ".png", 17), std::string("x_") + kClock + "-17.png");
}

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
        const std::string name = handInFileName(row.nameLine, kClock, ".png", 999);
        EXPECT_TRUE(name.ends_with(std::string("_") + kClock + "-999.png")) << name;
        EXPECT_LE(name.size(), 255u);
        EXPECT_LE(utf16Length(name), 255u);
        EXPECT_TRUE(isValidUtf8(name));
        EXPECT_EQ(utf8FromUtf16(utf16FromUtf8(name)), name) << "a character was split";
        const std::string part = name.substr(0, name.size() - std::string("_-999.png").size() - 15);
        EXPECT_FALSE(part.ends_with(".")) << part;
        EXPECT_GE(part.size(), 150u) << "cut far more than needed";
    }
}

} // namespace
} // namespace pravelo
