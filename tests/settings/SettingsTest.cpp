/*
 * Checks the settings code in three layers: one number's text, a parsed document, then real files
 * in a temporary folder. The first two run tables of input and expected value, where 270, mode 1
 * and the default name line mark a fallback. The file tests read through readSettings, write
 * through writeSettings and then compare raw bytes, so a change to encoding, line ends or foreign
 * lines fails as well as a wrong value.
 */
#include "settings/Settings.h"

#include "platform/AppError.h"
#include "settings/IniCodec.h"
#include "settings/IniTestData.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace pravelo {

// Found by argument-dependent lookup, so failures show the values, not bytes.
void PrintTo(const StoredSettings &s, std::ostream *os) {
    *os << '{' << s.nameLine.toStdString() << ", " << s.angle << ", " << s.mode << '}';
}

namespace {

using test::fixtureText;
using test::iniFixturePath;
using test::readBytes;
using test::writeBytes;

// Every row passes 270 as the default, so a row expecting 270 means the text was missing or
// refused. No row has text that spells 270, which keeps the two cases apart.
TEST(ReadProfileInt, ReadsHexDecimalOrGivesTheDefault) {
    struct Row {
        const char *what;
        std::optional<QString> value;
        int expected;
    };
    // Hex is taken as a 32-bit pattern and then seen as signed: 0x5A is 5*16+10 = 90, while
    // 0xFFFFFFFF becomes -1. Decimal has to fit a signed int, so 2147483647 is read but 2147483648
    // falls back to 270. The count of hex digits does not matter, only the value: sixteen digits
    // with leading zeros still give 90.
    const Row rows[] = {
        {"missing key", std::nullopt, 270},
        {"empty value", QString(), 270},
        {"decimal", u"45"_qs, 45},
        {"leading zeros are decimal, not octal", u"0090"_qs, 90},
        {"lower-case hex", u"0x5A"_qs, 90},
        {"upper-case X", u"0X10"_qs, 16},
        {"hex digits in either case", u"0xfF"_qs, 255},
        {"\"0x\" alone is no number", u"0x"_qs, 270},
        {"bad hex digit", u"0x5G"_qs, 270},
        {"letters", u"abc"_qs, 270},
        {"number then text", u"12abc"_qs, 270},
        {"fraction", u"4.5"_qs, 270},
        {"blanks around are ignored", u" \t90 "_qs, 90},
        {"blank inside", u"9 0"_qs, 270},
        {"plus sign", u"+90"_qs, 90},
        {"minus sign", u"-90"_qs, -90},
        {"sign alone", u"-"_qs, 270},
        {"two signs", u"--5"_qs, 270},
        {"sign before hex is no number", u"-0x5"_qs, 270},
        {"fullwidth digits are no number", u"９０"_qs, 270},
        {"largest int", u"2147483647"_qs, INT_MAX},
        {"smallest int", u"-2147483648"_qs, INT_MIN},
        {"beyond 32 bits gives the default, not a wrapped value", u"2147483648"_qs, 270},
        {"below 32 bits gives the default", u"-2147483649"_qs, 270},
        {"very long number", QString(400, u'9'), 270},
        {"hex is read as unsigned 32 bits", u"0xFFFFFFFF"_qs, -1},
        {"hex sign bit", u"0x80000000"_qs, INT_MIN},
        {"hex leading zeros", u"0x000000000000005a"_qs, 90},
        {"hex beyond 32 bits", u"0x100000000"_qs, 270},
    };
    for (const Row &row : rows) {
        // Adds the row's label to a failure, which would otherwise point at the same line for
        // every row.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(readProfileInt(row.value, 270), row.expected);
    }
}

// Parses text in memory, so encodings and files play no part here.
TEST(SettingsFromDocument, GivesDefaultsAndReadsWhatIsThere) {
    struct Row {
        const char *what;
        QString text;
        StoredSettings expected;
    };
    const QString defaultName = kDefaultNameLine.toString();
    // An absent name key gives the default line, but a key that is present and empty gives an
    // empty name; angle and mode fall back to 270 and 1 in both cases. Numbers are not checked
    // against the menu, so 45 and mode 5 come through. The length limit counts UTF-16 units: 2046
    // letters plus a two-unit emoji make 2048, and a cut at 2047 would halve the pair, so the
    // whole emoji goes and 2046 remain.
    const Row rows[] = {
        {"empty file", QString(), {defaultName, 270, 1}},
        {"keys present but empty",
         u"[氏名セクション]\n氏名文字=\n[rote]\nkaiten=\n[modo]\noutModo=\n"_qs,
         {QString(), 270, 1}},
        {"hex angle, odd mode", u"[rote]\nkaiten=0x5A\n[modo]\noutModo=5\n"_qs, {defaultName, 90, 5}},
        {"junk angle", u"[rote]\nkaiten=abc\n"_qs, {defaultName, 270, 1}},
        {"angle that is no menu item", u"[rote]\nkaiten=45\n"_qs, {defaultName, 45, 1}},
        {"names in other case", u"[ROTE]\nKAITEN=180\n[Modo]\nOUTMODO=3\n"_qs, {defaultName, 180, 3}},
        {"name line trimmed", u"[氏名セクション]\n氏名文字 =  山田 太郎 \t\n"_qs, {u"山田 太郎"_qs, 270, 1}},
        {"name line cut to 2047",
         u"[氏名セクション]\n氏名文字="_qs + QString(3000, u'x'),
         {QString(2047, u'x'), 270, 1}},
        {"cut never splits a surrogate pair",
         u"[氏名セクション]\n氏名文字="_qs + QString(2046, u'x') + u"😀😀"_qs,
         {QString(2046, u'x'), 270, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(settingsFromDocument(IniDocument::parse(row.text)), row.expected);
    }
}

// Each test gets a new temporary folder, removed with the fixture object. The settings file does
// not exist until the test copies or writes one.
class SettingsFileTest : public ::testing::Test {
protected:
    QString ini() const { return m_dir.filePath(kSettingsFileName.toString()); }
    // Returns void because ASSERT_TRUE needs that. A later call replaces the earlier file, which
    // lets one test go through several fixtures.
    void copyFixture(const char *name) {
        ASSERT_TRUE(writeBytes(ini(), readBytes(iniFixturePath(QString::fromLatin1(name)))));
    }
    QTemporaryDir m_dir;
};

// A new file is UTF-8 without a BOM, with CRLF line ends, no blanks around "=" and the name
// section first. Reading comes first, since the write creates the file.
TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    EXPECT_EQ(readSettings(ini()), (StoredSettings{kDefaultNameLine.toString(), 270, 1}));
    writeSettings(ini(), {u"(1)年(2)組(3)番 氏名(山田)"_qs, -90, 3});
    EXPECT_EQ(readBytes(ini()), u"[氏名セクション]\r\n氏名文字=(1)年(2)組(3)番 氏名(山田)\r\n"
                                u"[rote]\r\nkaiten=-90\r\n[modo]\r\noutModo=3\r\n"_qs.toUtf8());
}

TEST_F(SettingsFileTest, EachEncodingIsReadAndKeptWithEveryForeignByte) {
    struct Row {
        const char *file;
        IniEncoding encoding;
        bool crlf;
    };
    const Row rows[] = {
        {"utf8-lf.ini", IniEncoding::Utf8, false},
        {"utf8-bom-crlf.ini", IniEncoding::Utf8Bom, true},
        {"utf16le-bom.ini", IniEncoding::Utf16LeBom, true},
        {"shift_jis.ini", IniEncoding::ShiftJis, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        copyFixture(row.file);
        EXPECT_EQ(readSettings(ini()), (StoredSettings{u"(1)年(2)組(3)番 氏名(山田 太郎)"_qs, 90, 3}));

        const StoredSettings changed{u"(2)年(1)組(9)番 氏名(佐藤 花子)"_qs, 180, 2};
        writeSettings(ini(), changed);
        // The expected file is the fixture text with only the values replaced. The blanks in "氏名文字
        // = " and the tight "kaiten=" must therefore both survive the write, as must the comments
        // and [other].
        QString expected = fixtureText()
                               .replace(u"山田 太郎"_qs, u"佐藤 花子"_qs)
                               .replace(u"(1)年(2)組(3)番"_qs, u"(2)年(1)組(9)番"_qs)
                               .replace(u"kaiten=0x5A"_qs, u"kaiten=180"_qs)
                               .replace(u"outModo=3"_qs, u"outModo=2"_qs);
        // The shared text has LF only, so it takes on the line ends of the fixture before the
        // comparison.
        if (row.crlf)
            expected.replace(u"\n"_qs, u"\r\n"_qs);
        const QByteArray written = readBytes(ini());
        EXPECT_EQ(written, IniCodec::encode(expected, row.encoding).bytes);
        // Detection has to find the same encoding again, or the next read would misread the name.
        EXPECT_EQ(IniCodec::decode(written).encoding, row.encoding);
        EXPECT_EQ(readSettings(ini()), changed);

        // By now kaiten is already decimal, so this second write has nothing to change and must
        // give identical bytes.
        writeSettings(ini(), readSettings(ini()));
        EXPECT_EQ(readBytes(ini()), written) << "writing back what was read changed the file";
    }
}

// The name line is the one line rewritten, in UTF-8 after a BOM; the Shift_JIS lines keep their bytes and
// still read.
TEST_F(SettingsFileTest, ShiftJisFileTakesUtf8WithBomWhenTheNameDoesNotFit) {
    // Shift_JIS has no code for ë or the emoji, which forces the change of encoding.
    copyFixture("shift_jis.ini");
    const QByteArray original = readBytes(ini());
    const StoredSettings changed{u"Zoë 😀"_qs, 90, 3};
    writeSettings(ini(), changed);
    // Encoded without its line end, so the replacement below leaves the CRLF in place.
    const QByteArray oldNameLine =
        IniCodec::encode(u"氏名文字 = (1)年(2)組(3)番 氏名(山田 太郎)"_qs, IniEncoding::ShiftJis).bytes;
    // Without a match the replacement below would do nothing, and the failure would seem to come
    // from the write.
    ASSERT_TRUE(original.contains(oldNameLine));
    // The angle was 0x5A, which is already 90, yet the write still puts it down in decimal. The
    // copy is needed because replace changes the array in place.
    EXPECT_EQ(readBytes(ini()), "\xEF\xBB\xBF" + QByteArray(original)
                                                     .replace(oldNameLine, u"氏名文字 = Zoë 😀"_qs.toUtf8())
                                                     .replace("kaiten=0x5A", "kaiten=90"));
    EXPECT_EQ(readSettings(ini()), changed);
}

// In the file with lone CRs the name section is missing, so the write appends it after the
// existing sections and ends its lines with CR too.
TEST_F(SettingsFileTest, DuplicatesAndLoneCrFilesReadTheFirstMatch) {
    copyFixture("duplicates.ini");
    EXPECT_EQ(readSettings(ini()), (StoredSettings{kDefaultNameLine.toString(), 180, 1}));
    copyFixture("cr-only.ini");
    EXPECT_EQ(readSettings(ini()), (StoredSettings{kDefaultNameLine.toString(), -90, 3}));
    writeSettings(ini(), {u"x"_qs, -90, 3});
    EXPECT_EQ(readBytes(ini()),
              u"[rote]\rkaiten=-90\r[modo]\routModo=3\r[氏名セクション]\r氏名文字=x\r"_qs.toUtf8());
}

TEST_F(SettingsFileTest, NameLineWithLineBreaksStaysOneLine) {
    // Each break becomes one blank, CR LF together counting as one. Were a break kept, the text
    // after it could be read as sections and keys of its own; angle 90 and mode 2 coming back, not
    // 0 and 3, show that it is not.
    writeSettings(ini(), {u"a\r\n[rote]\nkaiten=0\u2028[modo]\routModo=3"_qs, 90, 2});
    EXPECT_EQ(readSettings(ini()), (StoredSettings{u"a [rote] kaiten=0 [modo] outModo=3"_qs, 90, 2}));
}

// Reading treats the folder like a missing file, while writing throws, so the user learns that the
// settings were not kept.
TEST_F(SettingsFileTest, SettingsPathThatIsAFolderReadsDefaultsAndRefusesWrites) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(kSettingsFileName.toString()));
    EXPECT_EQ(readSettings(ini()), (StoredSettings{kDefaultNameLine.toString(), 270, 1}));
    try {
        writeSettings(ini(), {u"x"_qs, 90, 1});
        FAIL() << "write into a folder went through";
    } catch (const AppError &error) {
        // The message names the full path with the platform's own separators.
        EXPECT_EQ(error.message(), QDir::toNativeSeparators(ini()) + u" に書き込めません"_qs);
    }
}

} // namespace
} // namespace pravelo
