/*
 * Checks how settings are read from INI text and written back, at three levels: one integer value,
 * a parsed IniDocument in memory, and a file on disk. The document tests parse a text, read or
 * apply settings, and compare the text that comes out. The file tests put bytes into a temporary
 * folder, go through readSettings and writeSettings, and compare raw bytes as well as the values
 * read again. In the encoding tests the expected file is the fixture with just the changed values
 * replaced, so a foreign line that moves, vanishes or changes encoding shows as a difference.
 */
#include "settings/Settings.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "core/settings/IniTestData.h"
#include "settings/IniBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace pravelo {

// Found by argument-dependent lookup, so failures show the values, not bytes.
void PrintTo(const StoredSettings &s, std::ostream *os) {
    *os << '{' << s.nameLine << ", " << s.angle << ", " << s.mode << ", "
        << (s.printNameAndTime ? (*s.printNameAndTime ? "on" : "off") : "unset") << ", "
        << (s.handInFolder ? "\"" + *s.handInFolder + "\"" : "no hand-in folder")
        << (s.handInJpeg ? " jpg" : "") << '}';
}

namespace {

namespace fs = std::filesystem;
using test::fileBytes;
using test::fixtureText;
using test::iniFixturePath;
using test::kEncodingFixtures;
using test::readBytes;
using test::replaceAll;
using test::writeBytes;

// Each row passes 270 as the default and no row's text spells 270, so an expected 270 means the
// text was refused rather than read.
TEST(ReadProfileInt, ReadsHexDecimalOrGivesTheDefault) {
    struct Row {
        const char *what;
        // nullopt is a missing key, an empty string a key with nothing after the equals sign. Both
        // give the default for a number, but settingsFromDocument tells them apart for the name
        // line.
        std::optional<std::u16string> value;
        int expected;
    };
    // The two notations have different ranges. Decimal must fit a signed int, so 2147483648 is
    // refused, while hex may fill 32 bits and keeps its bit pattern: 0x80000000 becomes INT_MIN
    // and 0xFFFFFFFF becomes -1. Leading zeros do not count towards the limit, so
    // 0x000000000000005a is still 5 * 16 + 10 = 90.
    const Row rows[] = {
        {"missing key", std::nullopt, 270},
        {"empty value", u"", 270},
        {"decimal", u"45", 45},
        {"leading zeros are decimal, not octal", u"0090", 90},
        {"lower-case hex", u"0x5A", 90},
        {"upper-case X", u"0X10", 16},
        {"hex digits in either case", u"0xfF", 255},
        {"\"0x\" alone is no number", u"0x", 270},
        {"bad hex digit", u"0x5G", 270},
        {"letters", u"abc", 270},
        {"number then text", u"12abc", 270},
        {"fraction", u"4.5", 270},
        {"blanks around are ignored", u" \t90 ", 90},
        {"blank inside", u"9 0", 270},
        {"plus sign", u"+90", 90},
        {"minus sign", u"-90", -90},
        {"sign alone", u"-", 270},
        {"two signs", u"--5", 270},
        {"sign before hex is no number", u"-0x5", 270},
        {"fullwidth digits are no number", u"９０", 270},
        {"largest int", u"2147483647", INT_MAX},
        {"smallest int", u"-2147483648", INT_MIN},
        {"beyond 32 bits gives the default, not a wrapped value", u"2147483648", 270},
        {"below 32 bits gives the default", u"-2147483649", 270},
        {"very long number", std::u16string(400, u'9'), 270},
        {"hex is read as unsigned 32 bits", u"0xFFFFFFFF", -1},
        {"hex sign bit", u"0x80000000", INT_MIN},
        {"hex leading zeros", u"0x000000000000005a", 90},
        {"hex beyond 32 bits", u"0x100000000", 270},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(readProfileInt(row.value, 270), row.expected);
    }
}

// A missing name key gives the default name line, but a key that is present and empty gives an
// empty one. Numbers are not held to known choices here: angle 45 and mode 5 come through as they
// stand.
TEST(SettingsFromDocument, GivesDefaultsAndReadsWhatIsThere) {
    struct Row {
        const char *what;
        std::u16string text;
        // Rows fill the members in order: name line, angle, mode, name-and-time switch, hand-in
        // folder, JPEG flag. Members left out keep their defaults, and {} in the fourth or fifth
        // place means unset, which differs from false or an empty folder.
        StoredSettings expected;
    };
    const std::string defaultName(kDefaultNameLine);
    // The name line's limit counts UTF-16 units. After 2046 x the first emoji would take units
    // 2047 and 2048, so a cut at 2047 would leave half a pair; the whole emoji goes instead and
    // 2046 x remain. For the switch, a key that is present gives a value whatever its text: junk
    // or nothing reads as off, not as unset.
    const Row rows[] = {
        {"empty file", u"", {defaultName, 270, 1}},
        {"keys present but empty",
         u"[氏名セクション]\n氏名文字=\n[rote]\nkaiten=\n[modo]\noutModo=\n",
         {"", 270, 1}},
        {"hex angle, odd mode", u"[rote]\nkaiten=0x5A\n[modo]\noutModo=5\n", {defaultName, 90, 5}},
        {"junk angle", u"[rote]\nkaiten=abc\n", {defaultName, 270, 1}},
        {"angle that is no menu item", u"[rote]\nkaiten=45\n", {defaultName, 45, 1}},
        {"names in other case", u"[ROTE]\nKAITEN=180\n[Modo]\nOUTMODO=3\n", {defaultName, 180, 3}},
        {"name line trimmed", u"[氏名セクション]\n氏名文字 =  山田 太郎 \t\n", {"山田 太郎", 270, 1}},
        {"name line cut to 2047",
         u"[氏名セクション]\n氏名文字=" + std::u16string(3000, u'x'),
         {std::string(2047, 'x'), 270, 1}},
        {"cut never splits a surrogate pair",
         u"[氏名セクション]\n氏名文字=" + std::u16string(2046, u'x') + u"😀😀",
         {std::string(2046, 'x'), 270, 1}},
        {"name and time on", u"[印刷]\n氏名日時=1\n", {defaultName, 270, 1, true}},
        {"name and time off", u"[印刷]\n氏名日時=0\n", {defaultName, 270, 1, false}},
        {"any other number is on", u"[印刷]\n氏名日時=0x2\n", {defaultName, 270, 1, true}},
        {"not a number is off", u"[印刷]\n氏名日時=yes\n", {defaultName, 270, 1, false}},
        {"empty is off", u"[印刷]\n氏名日時=\n", {defaultName, 270, 1, false}},
        {"the key in another section is not the switch", u"[modo]\n氏名日時=1\n", {defaultName, 270, 1}},
        {"hand-in folder",
         u"[提出]\nフォルダ=\\\\srv\\share\\3-2\n",
         {defaultName, 270, 1, {}, "\\\\srv\\share\\3-2"}},
        {"hand-in folder with blanks around",
         u"[提出]\nフォルダ = /mnt/提出 \n",
         {defaultName, 270, 1, {}, "/mnt/提出"}},
        {"hand-in folder empty: none, the save dialog",
         u"[提出]\nフォルダ=\n",
         {defaultName, 270, 1, {}, ""}},
        {"format jpg", u"[提出]\nフォルダ=x\n形式=JPG\n", {defaultName, 270, 1, {}, "x", true}},
        {"format jpeg", u"[提出]\n形式=jpeg\n", {defaultName, 270, 1, {}, {}, true}},
        {"format png", u"[提出]\nフォルダ=x\n形式=png\n", {defaultName, 270, 1, {}, "x", false}},
        {"any other format is png", u"[提出]\nフォルダ=x\n形式=gif\n", {defaultName, 270, 1, {}, "x", false}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(settingsFromDocument(IniDocument::parse(row.text)), row.expected);
    }
}

// GoogleTest builds a new fixture object for each test, so each starts in a folder of its own with
// no settings file left over from another.
class SettingsFileTest : public ::testing::Test {
protected:
    // Gives the path whether or not anything is there: one test reads before a file exists,
    // another makes a folder at this very path.
    fs::path ini() const { return m_dir.path() / pathFromUtf8(kSettingsFileName); }
    // Replaces what ini() holds, so a test can go through several fixtures in turn. A failed
    // ASSERT_TRUE leaves this helper only; the calling test is marked failed but runs on.
    void copyFixture(const char *name) { ASSERT_TRUE(writeBytes(ini(), readBytes(iniFixturePath(name)))); }
    test::TemporaryFolder m_dir;
};

// A file of an earlier version stays as it was until the user chooses; the choice goes into a section of its
// own after the three keys.
TEST(ApplySettings, TheNameAndTimeSwitchIsWrittenOnlyOnceItHasAValue) {
    // Already holds the name, angle and mode the rows apply, so any difference in the text comes
    // from the switch alone.
    const std::u16string earlier =
        u"[氏名セクション]\r\n氏名文字=x\r\n[rote]\r\nkaiten=90\r\n[modo]\r\noutModo=3\r\n";
    struct Row {
        const char *what;
        std::optional<bool> nameAndTime;
        std::u16string expected;
    };
    const Row rows[] = {
        {"never chosen: nothing added", std::nullopt, earlier},
        {"chosen on", true, earlier + u"[印刷]\r\n氏名日時=1\r\n"},
        {"chosen off", false, earlier + u"[印刷]\r\n氏名日時=0\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        IniDocument document = IniDocument::parse(earlier);
        applySettings(document, {"x", 90, 3, row.nameAndTime});
        EXPECT_EQ(utf8FromUtf16(document.toText()), utf8FromUtf16(row.expected));
        // Reading again must give nullopt back as nullopt; a switch never chosen may not turn into
        // off.
        EXPECT_EQ(settingsFromDocument(document), (StoredSettings{"x", 90, 3, row.nameAndTime}));
    }
    // The key exists with blanks around its equals sign. Only the value may change, so the blanks
    // stay and no second section is added.
    IniDocument document = IniDocument::parse(earlier + u"[印刷]\r\n氏名日時 = 1\r\n");
    applySettings(document, {"x", 90, 3, false});
    EXPECT_EQ(utf8FromUtf16(document.toText()), utf8FromUtf16(earlier + u"[印刷]\r\n氏名日時 = 0\r\n"))
        << "switched off in place";
}

// As the switch: a file of an earlier version, or a room's template, stays as it was until the user chooses.
TEST(ApplySettings, TheHandInFolderIsWrittenOnlyOnceItHasAValueAndTheFormatStaysAsItWas) {
    const std::u16string earlier =
        u"[氏名セクション]\r\n氏名文字=x\r\n[rote]\r\nkaiten=90\r\n[modo]\r\noutModo=2\r\n";
    struct Row {
        const char *what;
        std::u16string before;
        std::optional<std::string> folder;
        std::u16string expected;
    };
    // An empty folder is a choice and nullopt is none: the first writes the key with nothing after
    // it, the second adds no line. The last row puts the format before the folder to show that the
    // order of keys is kept.
    const Row rows[] = {
        {"never chosen: nothing added", earlier, std::nullopt, earlier},
        {"chosen", earlier, "H:\\3-2", earlier + u"[提出]\r\nフォルダ=H:\\3-2\r\n"},
        {"chosen none", earlier, "", earlier + u"[提出]\r\nフォルダ=\r\n"},
        {"the template's folder and format kept", earlier + u"[提出]\r\nフォルダ=/srv/a\r\n形式=jpg\r\n",
         "/srv/a", earlier + u"[提出]\r\nフォルダ=/srv/a\r\n形式=jpg\r\n"},
        {"changed in place", earlier + u"[提出]\r\n形式=jpg\r\nフォルダ=/srv/a\r\n", "/srv/b",
         earlier + u"[提出]\r\n形式=jpg\r\nフォルダ=/srv/b\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        IniDocument document = IniDocument::parse(row.before);
        // Starting from the document's own settings carries the JPEG flag along, so the comparison
        // after applySettings also proves that the format survived. Only the folder is then
        // replaced by the row's.
        StoredSettings settings = settingsFromDocument(document);
        settings.handInFolder = row.folder;
        applySettings(document, settings);
        EXPECT_EQ(utf8FromUtf16(document.toText()), utf8FromUtf16(row.expected));
        EXPECT_EQ(settingsFromDocument(document), settings);
    }
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    EXPECT_EQ(readSettings(ini()), (StoredSettings{std::string(kDefaultNameLine), 270, 1}));
    writeSettings(ini(), {"(1)年(2)組(3)番 氏名(山田)", -90, 3});
    // A new file gets the system's plain encoding, CRLF line ends and the three sections in this
    // order. The switch and the folder are unset, so they leave no section.
    EXPECT_EQ(readBytes(ini()), fileBytes(u"[氏名セクション]\r\n氏名文字=(1)年(2)組(3)番 氏名(山田)\r\n"
                                          u"[rote]\r\nkaiten=-90\r\n[modo]\r\noutModo=3\r\n",
                                          systemIniConvention().plain));
}

TEST_F(SettingsFileTest, EachEncodingIsReadAndKeptWithEveryForeignByte) {
    for (const test::EncodingFixture &row : kEncodingFixtures) {
        SCOPED_TRACE(row.file);
        copyFixture(row.file);
        EXPECT_EQ(readSettings(ini()), (StoredSettings{"(1)年(2)組(3)番 氏名(山田 太郎)", 90, 3}));

        // Each character of the new name must fit the encoding of each fixture; one that does not
        // would make the write change the encoding, as the Shift_JIS test below shows.
        const StoredSettings changed{"(2)年(1)組(9)番 氏名(佐藤 花子)", 180, 2};
        writeSettings(ini(), changed);
        std::u16string expected = fixtureText(row.crlf);
        expected = replaceAll(expected, u"山田 太郎", u"佐藤 花子");
        expected = replaceAll(expected, u"(1)年(2)組(3)番", u"(2)年(1)組(9)番");
        expected = replaceAll(expected, u"kaiten=0x5A", u"kaiten=180");
        expected = replaceAll(expected, u"outModo=3", u"outModo=2");
        const std::string written = readBytes(ini());
        EXPECT_EQ(fileBytes(expected, row.encoding), written);
        // The encoding must also be recognised from the written bytes alone, since the next read
        // has nothing else to go by.
        EXPECT_EQ(IniBytes::split(written).encoding(), row.encoding);
        EXPECT_EQ(readSettings(ini()), changed);

        // This holds only after the first write: the fixture's 0x5A would be rewritten in decimal,
        // but by now the angle stands as 180 and writing it again changes no byte.
        writeSettings(ini(), readSettings(ini()));
        EXPECT_EQ(readBytes(ini()), written) << "writing back what was read changed the file";
    }
}

// The sections' Japanese names fit every encoding a file comes in, CP932 too.
TEST_F(SettingsFileTest, TheNewSectionsAreAddedInTheFilesOwnEncoding) {
    struct Row {
        const char *what;
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        void (*choose)(StoredSettings &);
        std::u16string section;
        std::u16string line;
    };
    const Row rows[] = {
        {"name and time", [](StoredSettings &s) { s.printNameAndTime = true; }, u"[印刷]", u"氏名日時=1"},
        {"hand-in folder", [](StoredSettings &s) { s.handInFolder = "\\\\srv\\提出\\3年2組"; }, u"[提出]",
         u"フォルダ=\\\\srv\\提出\\3年2組"},
    };
    for (const Row &section : rows)
        for (const test::EncodingFixture &row : kEncodingFixtures) {
            SCOPED_TRACE(std::string(section.what) + ", " + row.file);
            copyFixture(row.file);
            StoredSettings settings = readSettings(ini());
            // The right side is built from the first three members only, so this fails if a
            // fixture already sets the switch, the folder or the format.
            EXPECT_EQ(settings, (StoredSettings{settings.nameLine, settings.angle, settings.mode}))
                << "nothing of the new sections yet";
            section.choose(settings);
            writeSettings(ini(), settings);
            const std::u16string ending = row.crlf ? u"\r\n" : u"\n";
            std::u16string expected = fixtureText(row.crlf);
            // The angle has not changed, yet its line does: 0x5A is read as 90 and written in
            // decimal.
            expected = replaceAll(expected, u"kaiten=0x5A", u"kaiten=90");
            expected += section.section + ending + section.line + ending;
            EXPECT_EQ(fileBytes(expected, row.encoding), readBytes(ini()));
            EXPECT_EQ(readSettings(ini()), settings);
        }
}

// On Linux the name line is the one line rewritten, in UTF-8 after a BOM; the Shift_JIS lines keep their
// bytes and still read.
TEST_F(SettingsFileTest, ShiftJisFileTakesTheWideEncodingWhenTheNameDoesNotFit) {
    copyFixture("shift_jis.ini");
    const std::string original = readBytes(ini());
    // Neither ë nor the emoji exists in Shift_JIS, so the file cannot keep its encoding for this
    // name.
    const StoredSettings changed{"Zoë 😀", 90, 3};
    writeSettings(ini(), changed);
    const std::string oldNameLine =
        *IniCodec::encodeLine(u"氏名文字 = (1)年(2)組(3)番 氏名(山田 太郎)", IniEncoding::ShiftJis);
    const std::size_t at = original.find(oldNameLine);
    // Must stop the test here: with npos the replace below would throw instead of reporting a
    // plain failure.
    ASSERT_NE(at, std::string::npos);
    std::string expected = original;
    expected.replace(at, oldNameLine.size(), "氏名文字 = Zoë 😀");
    // 11 is the length of "kaiten=0x5A", seven characters up to the equals sign and four for the
    // number. The line is plain ASCII, so the same bytes serve in either encoding.
    expected.replace(expected.find("kaiten=0x5A"), 11, "kaiten=90");
    if (systemIniConvention().wide == IniEncoding::Utf8Bom) {
        EXPECT_EQ(readBytes(ini()), std::string(kUtf8Bom) + expected);
    } else {
        // Windows: UTF-16LE with a BOM, every line written again.
        std::u16string text = replaceAll(fixtureText(true), u"(1)年(2)組(3)番 氏名(山田 太郎)", u"Zoë 😀");
        text = replaceAll(text, u"kaiten=0x5A", u"kaiten=90");
        EXPECT_EQ(readBytes(ini()), fileBytes(text, IniEncoding::Utf16LeBom));
    }
    // On either branch the file must read back in full, even where UTF-8 and Shift_JIS lines stand
    // side by side.
    EXPECT_EQ(readSettings(ini()), changed);
}

TEST_F(SettingsFileTest, DuplicatesAndLoneCrFilesReadTheFirstMatch) {
    copyFixture("duplicates.ini");
    EXPECT_EQ(readSettings(ini()), (StoredSettings{std::string(kDefaultNameLine), 180, 1}));
    copyFixture("cr-only.ini");
    EXPECT_EQ(readSettings(ini()), (StoredSettings{std::string(kDefaultNameLine), -90, 3}));
    writeSettings(ini(), {"x", -90, 3});
    // The file has no name section, so one is appended at the end, unlike in a new file where it
    // comes first. The added lines end in a lone CR like the rest, and the angle and mode lines
    // stay because their values are the same.
    EXPECT_EQ(readBytes(ini()),
              "[rote]\rkaiten=-90\r[modo]\routModo=3\r" +
                  *fileBytes(u"[氏名セクション]\r氏名文字=x\r", systemIniConvention().plain));
}

TEST_F(SettingsFileTest, NameLineWithLineBreaksStaysOneLine) {
    // Each line break becomes one blank, with CR LF counting as one. Otherwise the [rote] inside
    // the name would stand before the real section and, as the first match wins, the angle would
    // read as 0 instead of 90.
    writeSettings(ini(), {"a\r\n[rote]\nkaiten=0\u2028[modo]\routModo=3", 90, 2});
    EXPECT_EQ(readSettings(ini()), (StoredSettings{"a [rote] kaiten=0 [modo] outModo=3", 90, 2}));
}

// Reading and writing differ on purpose: an unreadable path quietly gives the defaults, while a
// failed write must throw an AppError that names the path.
TEST_F(SettingsFileTest, SettingsPathThatIsAFolderReadsDefaultsAndRefusesWrites) {
    ASSERT_TRUE(fs::create_directory(ini()));
    EXPECT_EQ(readSettings(ini()), (StoredSettings{std::string(kDefaultNameLine), 270, 1}));
    try {
        writeSettings(ini(), {"x", 90, 1});
        FAIL() << "write into a folder went through";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), nativeUtf8(ini()) + " に書き込めません");
    }
}

} // namespace
} // namespace pravelo
