#include "settings/IniBytes.h"

#include "settings/IniTestData.h"
#include "settings/Settings.h"

#include <QDir>

#include <gtest/gtest.h>

namespace pravelo {
namespace {

using test::iniFixturePath;
using test::readBytes;

QByteArray sjis(const QString &text) {
    return *IniCodec::encodeLine(text, IniEncoding::ShiftJis);
}

QByteArray utf16le(const QString &text) {
    return IniCodec::encode(text, IniEncoding::Utf16LeBom).bytes;
}

QByteArray written(const QByteArray &bytes, const StoredSettings &settings) {
    const IniBytes file = IniBytes::split(bytes);
    IniDocument document = IniDocument::parse(file.text());
    applySettings(document, settings);
    return file.join(document);
}

TEST(IniBytes, AnUnchangedDocumentGivesBackEveryFixtureByteForByte) {
    const QStringList names = QDir(iniFixturePath(QString())).entryList({u"*.ini"_qs}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = readBytes(iniFixturePath(name));
        const IniBytes file = IniBytes::split(bytes);
        EXPECT_EQ(file.join(IniDocument::parse(file.text())), bytes);
    }
}

// Only the lines of the three keys change; every other line keeps its bytes, decodable or not.
TEST(IniBytes, ForeignLinesKeepTheirExactBytes) {
    const StoredSettings next{u"(1)年(2)組 鈴木"_qs, 90, 2};
    struct Row {
        const char *name;
        QByteArray before;
        QByteArray after;
    };
    const QByteArray latin1 = "; caf\xE9 na\xEFve\n";
    constexpr char junkLine[] = "x=\x00\xFF\xFE\x80\x00junk\n";
    const QByteArray junk(junkLine, sizeof junkLine - 1);
    const Row rows[] = {
        {"a Latin-1 line in a UTF-8 file: the file stays UTF-8 and its name line is read and replaced",
         latin1 + u"[氏名セクション]\n氏名文字=山田\n[rote]\nkaiten=270\n[modo]\noutModo=1\n"_qs.toUtf8(),
         latin1 + u"[氏名セクション]\n氏名文字=(1)年(2)組 鈴木\n[rote]\nkaiten=90\n[modo]\noutModo=2\n"_qs
                      .toUtf8()},
        {"NUL bytes and junk in a foreign line: no UTF-8 beside them, so new lines are Shift_JIS",
         junk + "[rote]\nkaiten=0\n",
         junk + "[rote]\nkaiten=90\n" + sjis(u"[氏名セクション]\n氏名文字=(1)年(2)組 鈴木\n"_qs) +
             "[modo]\noutModo=2\n"},
        {"Shift_JIS stays Shift_JIS where it can carry the name",
         sjis(u"; 先生の設定\r\n[氏名セクション]\r\n氏名文字=山田\r\n"_qs),
         sjis(u"; 先生の設定\r\n[氏名セクション]\r\n氏名文字=(1)年(2)組 "
              u"鈴木\r\n[rote]\r\nkaiten=90\r\n[modo]\r\n"
              "outModo=2\r\n"_qs)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(written(row.before, next), row.after);
    }
}

TEST(IniBytes, AnOddUtf16ByteStaysAtTheEnd) {
    const QByteArray before = utf16le(u"; a\r\n[rote]\r\nkaiten=0\r\n; end"_qs) + "\x41";
    const QByteArray after = written(before, {u"x"_qs, 90, 2});
    EXPECT_EQ(after,
              utf16le(u"; a\r\n[rote]\r\nkaiten=90\r\n; end\r\n[氏名セクション]\r\n氏名文字=x\r\n[modo]\r\n"
                      "outModo=2\r\n"_qs) +
                  "\x41")
        << after.toHex().data();
    const IniBytes back = IniBytes::split(after);
    EXPECT_EQ(settingsFromDocument(IniDocument::parse(back.text())), (StoredSettings{u"x"_qs, 90, 2}));
}

TEST(IniBytes, ANameShiftJisCannotCarryMakesTheFileUtf8AndKeepsTheShiftJisLines) {
    const QByteArray comment = sjis(u"; 先生の設定\r\n"_qs);
    const QByteArray before = comment + sjis(u"[氏名セクション]\r\n氏名文字=山田\r\n"_qs);
    const QByteArray after = written(before, {u"山田 😀"_qs, 270, 1});
    EXPECT_TRUE(after.startsWith("\xEF\xBB\xBF" + comment)) << after.toHex().data();
    // The Shift_JIS section line is kept and still read: no second section is added.
    EXPECT_EQ(after.count(sjis(u"[氏名セクション]"_qs)), 1);
    EXPECT_TRUE(after.contains(u"氏名文字=山田 😀"_qs.toUtf8()));
    EXPECT_FALSE(after.contains(u"[氏名セクション]"_qs.toUtf8()));
    const IniBytes back = IniBytes::split(after);
    EXPECT_EQ(back.encoding(), IniEncoding::Utf8Bom);
    EXPECT_EQ(settingsFromDocument(IniDocument::parse(back.text())).nameLine, u"山田 😀"_qs);
}

} // namespace
} // namespace pravelo
