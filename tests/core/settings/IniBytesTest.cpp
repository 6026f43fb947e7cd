/*
 * Checks at byte level what becomes of an INI file when settings are changed in it. IniBytes
 * splits the raw bytes into text, an IniDocument is parsed from that text and edited, and join
 * turns the document back into bytes. The tests compare these with the exact bytes expected and
 * mostly split the result again, to see that a later start reads the same settings. Encodings may
 * be mixed within one file, so expected values are put together from separately encoded pieces.
 */
#include "settings/IniBytes.h"

#include "core/settings/IniTestData.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace pravelo {
namespace {

using namespace std::string_literals;
using test::iniFixturePath;
using test::readBytes;
using test::replaceAll;

// Pass only text that Shift_JIS can carry, since the result is dereferenced without a check.
std::string sjis(std::u16string_view text) {
    return *IniCodec::encodeLine(text, IniEncoding::ShiftJis);
}

std::string utf8(std::u16string_view text) {
    return utf8FromUtf16(text);
}

// Gives the bytes of a whole file, BOM included, so it belongs at the start of an expected value
// and must not be used for a piece in the middle.
std::string utf16le(std::u16string_view text) {
    return *test::fileBytes(text, IniEncoding::Utf16LeBom);
}

// The full path of a save. join has to run on the same object that split made, because the
// document holds only text and the original bytes of untouched lines come from the split file.
std::string written(const std::string &bytes, const StoredSettings &settings,
                    IniConvention convention = kLinuxIni) {
    const IniBytes file = IniBytes::split(bytes, convention);
    IniDocument document = IniDocument::parse(file.text());
    applySettings(document, settings);
    return file.join(document);
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // A plain char may be signed, and a byte such as 0xE9 would then give a negative index;
        // the cast makes it 14 and 9, printed as e9.
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

std::size_t occurrences(std::string_view text, std::string_view piece) {
    std::size_t count = 0;
    // The search moves on by one character, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

TEST(IniBytes, AnUnchangedDocumentGivesBackEveryFixtureByteForByte) {
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(iniFixturePath("")))
        if (entry.is_regular_file() && entry.path().extension() == ".ini")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the order of failures the same from run to
    // run.
    std::sort(files.begin(), files.end());
    // Without a fixture the loop would check nothing and the test would still pass.
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path &path : files) {
        SCOPED_TRACE(utf8FromPath(path.filename()));
        const std::string bytes = readBytes(path);
        const IniBytes file = IniBytes::split(bytes);
        EXPECT_EQ(file.join(IniDocument::parse(file.text())), bytes);
    }
}

// Only the lines of the three keys change; every other line keeps its bytes, decodable or not.
TEST(IniBytes, ForeignLinesKeepTheirExactBytes) {
    // In order: the name line, kaiten and outModo.
    const StoredSettings next{"(1)年(2)組 鈴木", 90, 2};
    struct Row {
        const char *name;
        std::string before;
        std::string after;
    };
    const std::string latin1 = "; caf\xE9 na\xEFve\n";
    // The s suffix keeps the length of the literal; without it the string would end at the first
    // NUL, right after "x=".
    const std::string junk = "x=\x00\xFF\xFE\x80\x00junk\n"s;
    // Keys that exist are changed in place, and missing sections are appended at the end with the
    // line ends the file already uses.
    const Row rows[] = {
        {"a Latin-1 line in a UTF-8 file: the file stays UTF-8 and its name line is read and replaced",
         latin1 + "[氏名セクション]\n氏名文字=山田\n[rote]\nkaiten=270\n[modo]\noutModo=1\n",
         latin1 + "[氏名セクション]\n氏名文字=(1)年(2)組 鈴木\n[rote]\nkaiten=90\n[modo]\noutModo=2\n"},
        {"NUL bytes and junk in a foreign line: no UTF-8 beside them, so new lines are Shift_JIS",
         junk + "[rote]\nkaiten=0\n",
         junk + "[rote]\nkaiten=90\n" + sjis(u"[氏名セクション]\n氏名文字=(1)年(2)組 鈴木\n") +
             "[modo]\noutModo=2\n"},
        {"Shift_JIS stays Shift_JIS where it can carry the name",
         sjis(u"; 先生の設定\r\n[氏名セクション]\r\n氏名文字=山田\r\n"),
         sjis(u"; 先生の設定\r\n[氏名セクション]\r\n氏名文字=(1)年(2)組 "
              u"鈴木\r\n[rote]\r\nkaiten=90\r\n[modo]\r\n"
              u"outModo=2\r\n")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(written(row.before, next), row.after);
    }
}

// A UTF-16 unit takes two bytes, so a single byte left over belongs to no character. It has to
// stay last: new lines written after it would be shifted by one byte and become unreadable. The
// last line, which had no line end, gets one before the new section starts.
TEST(IniBytes, AnOddUtf16ByteStaysAtTheEnd) {
    const std::string before = utf16le(u"; a\r\n[rote]\r\nkaiten=0\r\n; end") + "\x41";
    const std::string after = written(before, {"x", 90, 2});
    EXPECT_EQ(after,
              utf16le(u"; a\r\n[rote]\r\nkaiten=90\r\n; end\r\n[氏名セクション]\r\n氏名文字=x\r\n[modo]\r\n"
                      u"outModo=2\r\n") +
                  "\x41")
        << hex(after);
    const IniBytes back = IniBytes::split(after);
    EXPECT_EQ(settingsFromDocument(IniDocument::parse(back.text())), (StoredSettings{"x", 90, 2}));
}

TEST(IniBytes, ANameShiftJisCannotCarryMakesTheFileUtf8AndKeepsTheShiftJisLines) {
    const std::string comment = sjis(u"; 先生の設定\r\n");
    const std::string before = comment + sjis(u"[氏名セクション]\r\n氏名文字=山田\r\n");
    const std::string after = written(before, {"山田 😀", 270, 1});
    // The result is mixed on purpose: a UTF-8 BOM at the front, the comment still in its Shift_JIS
    // bytes, and only the name line in UTF-8.
    EXPECT_TRUE(after.starts_with(std::string(kUtf8Bom) + comment)) << hex(after);
    // The Shift_JIS section line is kept and still read: no second section is added.
    EXPECT_EQ(occurrences(after, sjis(u"[氏名セクション]")), 1u);
    EXPECT_NE(after.find("氏名文字=山田 😀"), std::string::npos);
    // Together with the count above, this shows that the section was not written a second time in
    // UTF-8.
    EXPECT_EQ(after.find("[氏名セクション]"), std::string::npos);
    const IniBytes back = IniBytes::split(after, kLinuxIni);
    EXPECT_EQ(back.encoding(), IniEncoding::Utf8Bom);
    // Reading has to decide line by line here, as the BOM says UTF-8 while the section line above
    // the name is Shift_JIS.
    EXPECT_EQ(settingsFromDocument(IniDocument::parse(back.text())).nameLine, "山田 😀");
}

// Windows' profile functions write a new file in the ANSI code page and turn to UTF-16LE with a BOM for what
// it cannot carry; a Linux desktop writes UTF-8.
TEST(IniBytes, NewAndPlainFilesAreWrittenAsTheSystemsOwnProgramsWouldWriteThem) {
    const std::u16string settingsText =
        u"[氏名セクション]\r\n氏名文字=山田 花子\r\n[rote]\r\nkaiten=270\r\n[modo]\r\noutModo=1\r\n";
    const std::u16string wideText = replaceAll(settingsText, u"山田 花子", u"山田 😀");
    // LF only, unlike the other texts, so the lines added to it must end in LF as well.
    const std::u16string asciiText = u"; set by the teacher\n[rote]\nkaiten=0\n";
    const std::u16string asciiAfter =
        u"; set by the teacher\n[rote]\nkaiten=270\n[氏名セクション]\n氏名文字=山田 "
        u"花子\n[modo]\noutModo=1\n";
    // The ① is in Windows' code page 932 but not in plain JIS X 0208, so the codec has to know the
    // Windows extensions.
    const std::u16string sjisText = u"; 先生の設定 ①\r\n[rote]\r\nkaiten=90\r\n";
    const std::u16string sjisWide =
        u"; 先生の設定 ①\r\n[rote]\r\nkaiten=270\r\n[氏名セクション]\r\n氏名文字=山田 "
        u"😀\r\n[modo]\r\noutModo=1\r\n";
    // No character has this pair of bytes. On conversion the first becomes U+FFFD and the second,
    // 0x40, is read by itself as @.
    const std::string junk = "x=\x85\x40\r\n";
    struct Row {
        const char *what;
        IniConvention convention;
        std::string before;
        std::string name;
        std::string after;
        // The encoding that split must report for the written file; an ASCII file that took
        // Shift_JIS lines now counts as Shift_JIS.
        IniEncoding reread;
    };
    const Row rows[] = {
        {"Linux: a new file is UTF-8", kLinuxIni, "", "山田 花子", utf8(settingsText), IniEncoding::Utf8},
        {"Linux: UTF-8 carries any name", kLinuxIni, "", "山田 😀", utf8(wideText), IniEncoding::Utf8},
        {"Windows: a new file is Shift_JIS", kWindowsIni, "", "山田 花子", sjis(settingsText),
         IniEncoding::ShiftJis},
        {"Windows: a new file with a name Shift_JIS cannot carry is UTF-16LE", kWindowsIni, "", "山田 😀",
         utf16le(wideText), IniEncoding::Utf16LeBom},
        {"Windows: an ASCII file keeps its bytes and takes Shift_JIS lines", kWindowsIni, utf8(asciiText),
         "山田 花子",
         "; set by the teacher\n[rote]\nkaiten=270\n" + sjis(u"[氏名セクション]\n氏名文字=山田 花子\n") +
             "[modo]\noutModo=1\n",
         IniEncoding::ShiftJis},
        {"Windows: a Shift_JIS file meeting an emoji is UTF-16LE throughout, its comment kept", kWindowsIni,
         sjis(sjisText), "山田 😀", utf16le(sjisWide), IniEncoding::Utf16LeBom},
        {"Windows: bytes no code page reads stay as U+FFFD when the file turns UTF-16LE", kWindowsIni,
         junk + sjis(sjisText), "山田 😀", utf16le(u"x=\uFFFD@\r\n" + sjisWide), IniEncoding::Utf16LeBom},
        {"Windows: a UTF-8 file from Linux stays UTF-8", kWindowsIni, utf8(u"; 先生\n"), "山田 😀",
         utf8(u"; 先生\n[氏名セクション]\n氏名文字=山田 😀\n[rote]\nkaiten=270\n[modo]\noutModo=1\n"),
         IniEncoding::Utf8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Only the name differs from row to row, so every expected text has to end up with
        // kaiten=270 and outModo=1.
        const StoredSettings settings{row.name, 270, 1};
        const std::string after = written(row.before, settings, row.convention);
        // Compared as hex, because a failure in mixed encodings would not be readable as text.
        EXPECT_EQ(hex(after), hex(row.after));
        const IniBytes back = IniBytes::split(after, row.convention);
        EXPECT_EQ(back.encoding(), row.reread);
        EXPECT_EQ(settingsFromDocument(IniDocument::parse(back.text())), settings);
    }
}

} // namespace
} // namespace pravelo
