/*
 * Checks that ini text survives the way from bytes to characters and back. IniBytes::split() picks
 * an encoding and decodes, IniDocument parses the text, and join() turns a document into bytes
 * again, starting from the file that was split. Expected bytes come from fixture files, from byte
 * literals or from fileBytes(), which itself calls IniCodec::encodeLine(). What plain and wide
 * files look like depends on an IniConvention, so a test either names one or takes the system's.
 */
#include "settings/IniCodec.h"
#include "settings/IniBytes.h"
#include "settings/IniDocument.h"

#include "core/settings/IniTestData.h"

#include <gtest/gtest.h>

#include <random>

namespace pravelo {
namespace {

using namespace std::string_literals;
using test::fileBytes;
using test::fixtureText;
using test::iniFixturePath;
using test::kEncodingFixtures;
using test::readBytes;

// The fixture files are the independent reference: fileBytes() uses the codec under test, so an
// error made alike in both directions would pass a pure round trip but not a comparison with bytes
// from disk.
TEST(IniCodec, FixturesDecodeToTheSameTextAndEncodeToTheSameBytes) {
    for (const test::EncodingFixture &row : kEncodingFixtures) {
        SCOPED_TRACE(row.file);
        const std::string bytes = readBytes(iniFixturePath(row.file));
        // readBytes() gives an empty string for a file it cannot open, so this tells a missing
        // fixture from a wrong detection; the loop still goes on to the next one.
        EXPECT_FALSE(bytes.empty()) << "fixture missing";
        const IniBytes decoded = IniBytes::split(bytes);
        EXPECT_EQ(decoded.encoding(), row.encoding);
        EXPECT_EQ(decoded.text(), fixtureText(row.crlf));
        EXPECT_EQ(fileBytes(decoded.text(), row.encoding), bytes);
    }
}

TEST(IniCodec, DetectsEncodingFromBomOrValidity) {
    struct Row {
        const char *what;
        std::string bytes;
        IniEncoding encoding;
        std::u16string text;
    };
    // Literals holding NUL need the s suffix, as a plain literal would end at the first NUL. Some
    // are broken after a hex escape because a following letter such as a or b would be taken as
    // one more hex digit. In the cut UTF-8 row, E3 opens a three-byte character but only 81
    // follows, so the whole input is read as Shift_JIS, where E3 81 is the single character
    // U+7E3A.
    const Row rows[] = {
        // On Linux; Windows writes these in its ANSI code page (IniBytes tests).
        {"empty file is UTF-8", "", IniEncoding::Utf8, u""},
        {"ASCII is UTF-8", "[rote]\n", IniEncoding::Utf8, u"[rote]\n"},
        {"NUL bytes are valid UTF-8", "a\0b"s, IniEncoding::Utf8, u"a\0b"s},
        {"UTF-8 BOM alone", "\xEF\xBB\xBF", IniEncoding::Utf8Bom, u""},
        {"second BOM stays a character", "\xEF\xBB\xBF\xEF\xBB\xBF", IniEncoding::Utf8Bom, u"\uFEFF"},
        {"UTF-16 LE", "\xFF\xFE[\0a\0]\0"s, IniEncoding::Utf16LeBom, u"[a]"},
        {"UTF-16 BE", "\xFE\xFF\0[\0a\0]"s, IniEncoding::Utf16BeBom, u"[a]"},
        // The odd byte is no character: it stays out of the text and is written back at the end.
        {"odd UTF-16 keeps what it can",
         "\xFF\xFE"
         "a\0b"s,
         IniEncoding::Utf16LeBom, u"a"},
        {"UTF-16 with NUL characters", "\xFF\xFE\0\0x\0"s, IniEncoding::Utf16LeBom, u"\0x"s},
        {"UTF-8 cut at the end is not UTF-8", "a\xE3\x81", IniEncoding::ShiftJis, u"a\u7E3A"},
        {"Shift_JIS uses the CP932 table", "\x5C\x7E\x81\x60\x81\x5F\x87\x40\xFA\x40\xED\x40",
         IniEncoding::ShiftJis, u"\\~\uFF5E\uFF3C\u2460\u2170\u7E8A"},
        {"a lead byte without a valid trail byte gives up that one byte",
         "a\x85\x40"
         "b\x81\x20"
         "c\x81",
         IniEncoding::ShiftJis, u"a\uFFFD@b\uFFFD c\uFFFD"},
#ifdef _WIN32
        // The system's table has a character for the byte 0x80; glibc's has none.
        {"overlong UTF-8 is not UTF-8", "\xC0\x80", IniEncoding::ShiftJis, u"\uFF80\u0080"},
        {"encoded surrogate is not UTF-8", "\xED\xA0\x80", IniEncoding::ShiftJis, u"\u605D\u0080"},
        {"undecodable Shift_JIS bytes become U+FFFD",
         "a\x80"
         "c\x81",
         IniEncoding::ShiftJis, u"a\u0080c\uFFFD"},
#else
        {"overlong UTF-8 is not UTF-8", "\xC0\x80", IniEncoding::ShiftJis, u"\uFF80\uFFFD"},
        {"encoded surrogate is not UTF-8", "\xED\xA0\x80", IniEncoding::ShiftJis, u"\u605D\uFFFD"},
        {"undecodable Shift_JIS bytes become U+FFFD",
         "a\x80"
         "b\xA0"
         "c\xFD\x81",
         IniEncoding::ShiftJis, u"a\uFFFDb\uFFFDc\uFFFD\uFFFD"},
#endif
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // With the convention named, the plain rows expect UTF-8 whichever system runs the test.
        const IniBytes decoded = IniBytes::split(row.bytes, kLinuxIni);
        EXPECT_EQ(decoded.encoding(), row.encoding);
        EXPECT_EQ(decoded.text(), row.text);
    }
}

TEST(IniCodec, UnicodeEncodingsGiveBackTheirBytesEvenWithLoneSurrogates) {
    // The first input is a high surrogate, D800, followed by x instead of its partner; the second
    // is a low surrogate, DC00, with nothing before it. Decoding has to pass such units through,
    // since putting U+FFFD in their place would change the bytes on the way back.
    const std::string utf16[] = {
        "\xFF\xFE\x00\xD8x\0"s,
        "\xFE\xFF\xDC\x00\0x"s,
    };
    for (const std::string &bytes : utf16) {
        const IniBytes decoded = IniBytes::split(bytes);
        EXPECT_EQ(fileBytes(decoded.text(), decoded.encoding()), bytes);
    }
}

// A character the system's table maps one way only would come back as another: the line is refused, so that
// the file falls back to UTF-8 instead.
TEST(IniCodec, ALineIsEncodedOnlyWhenItReadsBackExactly) {
    struct Row {
        const char *what;
        IniEncoding encoding;
        std::u16string text;
        bool carried;
    };
    // The last two rows hold the same text: UTF-8 has no valid form for a lone surrogate, so the
    // line is refused, while UTF-16 just writes the unit D800.
    const Row rows[] = {
        {"kana, kanji and CP932 extensions", IniEncoding::ShiftJis, u"山田 ｱ①～ⅰ\\", true},
        {"EM DASH", IniEncoding::ShiftJis, u"a\u2014b", false},
        {"WAVE DASH", IniEncoding::ShiftJis, u"\u301C", false},
        {"YEN SIGN", IniEncoding::ShiftJis, u"\u00A5", false},
        {"accented Latin", IniEncoding::ShiftJis, u"é", false},
        {"emoji", IniEncoding::ShiftJis, u"😀", false},
        {"lone surrogate in UTF-8", IniEncoding::Utf8, u"a\xD800"s, false},
        {"lone surrogate in UTF-16", IniEncoding::Utf16BeBom, u"a\xD800"s, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<std::string> bytes = IniCodec::encodeLine(row.text, row.encoding);
        EXPECT_EQ(bytes.has_value(), row.carried);
        if (bytes) {
            EXPECT_EQ(IniCodec::decodeLine(*bytes, row.encoding), row.text);
        }
    }
}

// A Shift_JIS file whose one value is set to the row's text; what does not survive turns the file into the
// system's wide encoding.
TEST(IniCodec, ShiftJisIsKeptOnlyWhenTheTextSurvivesIt) {
    struct Row {
        const char *what;
        std::u16string text;
        bool fits;
    };
    // The last row fits the code page and is still refused: its bytes C3 81 40 are also valid
    // UTF-8, C3 81 being one character and 40 an @. With only ASCII around them, the next read
    // would take the whole file for UTF-8 and show another value.
    const Row rows[] = {
        {"kana, kanji and CP932 extensions fit", u"山田 太郎 ｱｲ ①～ⅰ\\", true},
        {"emoji does not fit", u"山田😀", false},
        {"accented Latin does not fit", u"é", false},
        {"EM DASH would come back as HORIZONTAL BAR", u"a\u2014b", false},
        {"WAVE DASH would come back as FULLWIDTH TILDE", u"\u301C", false},
        {"replacement character from a bad byte", u"\uFFFD", false},
        {"bytes C3 81 40 would read back as UTF-8", u"ﾃ\u3000", false},
    };
    for (const IniConvention convention : {kLinuxIni, kWindowsIni}) {
        // In Shift_JIS the kana is the single byte B1, which cannot start a UTF-8 character, so
        // the file is recognised as Shift_JIS. An ASCII value would leave the encoding open.
        const IniBytes file =
            IniBytes::split(*fileBytes(u"[a]\r\nk=ｱ\r\n", IniEncoding::ShiftJis), convention);
        ASSERT_EQ(file.encoding(), IniEncoding::ShiftJis);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            // Parsed anew for each row, so that no row starts from the value set by the one
            // before.
            IniDocument document = IniDocument::parse(file.text());
            document.setValue(u"a", u"k", row.text);
            const std::string written = file.join(document);
            const IniEncoding expected = row.fits ? IniEncoding::ShiftJis : convention.wide;
            if (expected == IniEncoding::Utf8Bom) {
                EXPECT_TRUE(written.starts_with(kUtf8Bom));
            } else if (expected == IniEncoding::Utf16LeBom) {
                EXPECT_TRUE(written.starts_with(kUtf16LeBom));
            }
            // Read back under the same convention that chose the wide encoding. Comparing the text
            // as well as the encoding shows that the switch lost nothing, not even in the lines
            // around the value.
            const IniBytes back = IniBytes::split(written, convention);
            EXPECT_EQ(back.encoding(), expected);
            EXPECT_EQ(back.text(), document.toText());
            EXPECT_EQ(IniDocument::parse(back.text()).value(u"a", u"k"), row.text);
        }
    }
}

TEST(IniCodec, HugeLinesAndBinaryGarbageAreReadWithoutHarm) {
    const std::string longLine = "[rote]\nkaiten=" + std::string(10 * 1024 * 1024, '9') + "\n";
    const IniBytes line = IniBytes::split(longLine);
    EXPECT_EQ(line.encoding(), systemIniConvention().plain);
    const IniDocument lineDoc = IniDocument::parse(line.text());
    EXPECT_EQ(lineDoc.value(u"rote", u"kaiten")->size(), 10u * 1024 * 1024);
    EXPECT_EQ(fileBytes(lineDoc.toText(), line.encoding()), longLine);

    // A fixed seed gives the same bytes on every run, as the standard lays down the output of
    // mt19937. The cast below keeps the low eight bits of each number.
    std::mt19937 random(42);
    std::string garbage(1024 * 1024, '\0');
    for (char &c : garbage)
        c = static_cast<char>(random());
    const IniBytes decoded = IniBytes::split(garbage);
    EXPECT_EQ(decoded.encoding(), IniEncoding::ShiftJis);
    EXPECT_NE(decoded.text().find(u'\uFFFD'), std::u16string::npos);
    const IniDocument document = IniDocument::parse(decoded.text());
    EXPECT_EQ(document.toText(), decoded.text());
    // The text alone cannot give these bytes back, as the refusal in the next check shows: U+FFFD
    // has replaced some of them. An unchanged document therefore has to be written from what the
    // split file kept of its original bytes.
    EXPECT_EQ(decoded.join(document), garbage);
    EXPECT_EQ(fileBytes(decoded.text(), IniEncoding::ShiftJis), std::nullopt);
    // In UTF-8 the U+FFFD characters are ordinary ones, so the text that Shift_JIS refuses goes
    // through and reads back the same.
    const std::optional<std::string> utf8 = fileBytes(decoded.text(), IniEncoding::Utf8Bom);
    ASSERT_TRUE(utf8);
    EXPECT_EQ(IniBytes::split(*utf8).text(), decoded.text());
}

} // namespace
} // namespace pravelo
