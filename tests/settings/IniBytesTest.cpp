/*
 * Checks that settings can be written into an existing INI file without disturbing the bytes of
 * unrelated lines, even when these are in another encoding or cannot be decoded. IniBytes::split
 * takes the raw bytes and offers them as text, IniDocument parses and changes that text, and join
 * puts the result back together with the original bytes. The same IniBytes object has to serve
 * both ends, since join needs what split kept.
 */
#include "settings/IniBytes.h"

#include "settings/IniTestData.h"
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

// The result is dereferenced unchecked, so callers pass only text that Shift_JIS can carry.
std::string sjis(std::u16string_view text) {
    return *IniCodec::encodeLine(text, IniEncoding::ShiftJis);
}

std::string utf16le(std::u16string_view text) {
    return *test::fileBytes(text, IniEncoding::Utf16LeBom);
}

// The full save path in one call: split, parse, apply the three settings, join. Tests compare its
// result with the expected file bytes.
std::string written(const std::string &bytes, const StoredSettings &settings) {
    const IniBytes file = IniBytes::split(bytes);
    IniDocument document = IniDocument::parse(file.text());
    applySettings(document, settings);
    return file.join(document);
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast keeps the index in range where char is signed: 0xE9 would otherwise be
        // negative. It gives "e9".
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

std::size_t occurrences(std::string_view text, std::string_view piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

TEST(IniBytes, AnUnchangedDocumentGivesBackEveryFixtureByteForByte) {
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(iniFixturePath("")))
        if (entry.is_regular_file() && entry.path().extension() == ".ini")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting makes the traces come in the same order on each run.
    std::sort(files.begin(), files.end());
    // Without this an empty fixture folder would let the test pass with nothing checked.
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
    const StoredSettings next{"(1)年(2)組 鈴木", 90, 2};
    struct Row {
        const char *name;
        std::string before;
        std::string after;
    };
    const std::string latin1 = "; caf\xE9 na\xEFve\n";
    // The s suffix keeps the embedded NULs; a plain literal would end at the first one and leave
    // just "x=".
    const std::string junk = "x=\x00\xFF\xFE\x80\x00junk\n"s;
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

TEST(IniBytes, AnOddUtf16ByteStaysAtTheEnd) {
    // The extra byte is half a UTF-16 unit. The new sections have to go in front of it, because a
    // byte left in the middle would shift each following unit by one. The last line has no line
    // break, so one is added before the first new section.
    const std::string before = utf16le(u"; a\r\n[rote]\r\nkaiten=0\r\n; end") + "\x41";
    const std::string after = written(before, {"x", 90, 2});
    EXPECT_EQ(after,
              utf16le(u"; a\r\n[rote]\r\nkaiten=90\r\n; end\r\n[氏名セクション]\r\n氏名文字=x\r\n[modo]\r\n"
                      u"outModo=2\r\n") +
                  "\x41")
        << hex(after);
    const IniBytes back = IniBytes::split(after);
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(settingsFromDocument(IniDocument::parse(back.text())), (StoredSettings{"x", 90, 2}));
}

TEST(IniBytes, ANameShiftJisCannotCarryMakesTheFileUtf8AndKeepsTheShiftJisLines) {
    const std::string comment = sjis(u"; 先生の設定\r\n");
    const std::string before = comment + sjis(u"[氏名セクション]\r\n氏名文字=山田\r\n");
    // Shift_JIS has no emoji, so the file gets a UTF-8 BOM and the changed name line is written in
    // UTF-8, while the comment and section header keep their Shift_JIS bytes. The result mixes two
    // encodings on purpose.
    const std::string after = written(before, {"山田 😀", 270, 1});
    EXPECT_TRUE(after.starts_with(std::string(kUtf8Bom) + comment)) << hex(after);
    // The Shift_JIS section line is kept and still read: no second section is added.
    EXPECT_EQ(occurrences(after, sjis(u"[氏名セクション]")), 1u);
    EXPECT_NE(after.find("氏名文字=山田 😀"), std::string::npos);
    // The header must not turn up in UTF-8 either, neither converted nor added a second time.
    EXPECT_EQ(after.find("[氏名セクション]"), std::string::npos);
    const IniBytes back = IniBytes::split(after);
    EXPECT_EQ(back.encoding(), IniEncoding::Utf8Bom);
    EXPECT_EQ(settingsFromDocument(IniDocument::parse(back.text())).nameLine, "山田 😀");
}

} // namespace
} // namespace pravelo
