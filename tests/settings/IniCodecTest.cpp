/*
 * Checks how INI bytes become text and go back to bytes, and which encoding is chosen on each way.
 * Decoding goes by a BOM first, then by whether the bytes are valid UTF-8, and falls back to
 * Shift_JIS. Encoding takes the wanted encoding but reports the one it really used, since
 * Shift_JIS gives way to UTF-8 with a BOM when the text would not come back unchanged. Most checks
 * therefore run a round trip and compare the encoding as well as the content.
 */
#include "settings/IniCodec.h"
#include "settings/IniDocument.h"

#include "settings/IniTestData.h"

#include <gtest/gtest.h>

#include <random>

namespace pravelo {
namespace {

using test::fixtureText;
using test::iniFixturePath;
using test::readBytes;

TEST(IniCodec, FixturesDecodeToTheSameTextAndEncodeToTheSameBytes) {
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
        const QByteArray bytes = readBytes(iniFixturePath(QString::fromLatin1(row.file)));
        EXPECT_FALSE(bytes.isEmpty()) << "fixture missing";
        const DecodedIni decoded = IniCodec::decode(bytes);
        EXPECT_EQ(decoded.encoding, row.encoding);
        QString expected = fixtureText();
        // The expected text is turned from LF to CRLF for these files. This relies on the shared
        // text having no CR of its own, which would end up doubled.
        if (row.crlf)
            expected.replace(u"\n"_qs, u"\r\n"_qs);
        EXPECT_EQ(decoded.text, expected);
        const EncodedIni encoded = IniCodec::encode(decoded.text, decoded.encoding);
        EXPECT_EQ(encoded.encoding, row.encoding);
        EXPECT_EQ(encoded.bytes, bytes);
    }
}

TEST(IniCodec, DetectsEncodingFromBomOrValidity) {
    struct Row {
        const char *what;
        QByteArray bytes;
        IniEncoding encoding;
        QString text;
    };
    // Byte arrays with NULs carry an explicit length, because a plain literal would stop at the
    // first NUL. Some literals are split in two since a hex escape swallows following hex digits:
    // "\xFEa" would be one escape. In the odd UTF-16 row, five bytes are the BOM, one whole unit
    // for "a" and a single left-over byte, which becomes U+FFFD.
    const Row rows[] = {
        {"empty file is UTF-8", QByteArray(), IniEncoding::Utf8, QString()},
        {"ASCII is UTF-8", "[rote]\n", IniEncoding::Utf8, u"[rote]\n"_qs},
        {"NUL bytes are valid UTF-8", QByteArray("a\0b", 3), IniEncoding::Utf8, u"a\0b"_qs},
        {"UTF-8 BOM alone", "\xEF\xBB\xBF", IniEncoding::Utf8Bom, QString()},
        {"second BOM stays a character", "\xEF\xBB\xBF\xEF\xBB\xBF", IniEncoding::Utf8Bom, u"\uFEFF"_qs},
        {"UTF-16 LE", QByteArray("\xFF\xFE[\0a\0]\0", 8), IniEncoding::Utf16LeBom, u"[a]"_qs},
        {"UTF-16 BE", QByteArray("\xFE\xFF\0[\0a\0]", 8), IniEncoding::Utf16BeBom, u"[a]"_qs},
        {"odd UTF-16 keeps what it can",
         QByteArray("\xFF\xFE"
                    "a\0b",
                    5),
         IniEncoding::Utf16LeBom, u"a\uFFFD"_qs},
        {"UTF-16 with NUL characters", QByteArray("\xFF\xFE\0\0x\0", 6), IniEncoding::Utf16LeBom, u"\0x"_qs},
        {"overlong UTF-8 is not UTF-8", "\xC0\x80", IniEncoding::ShiftJis, u"\uFF80\uFFFD"_qs},
        {"UTF-8 cut at the end is not UTF-8", "a\xE3\x81", IniEncoding::ShiftJis, u"a\u7E3A"_qs},
        {"encoded surrogate is not UTF-8", "\xED\xA0\x80", IniEncoding::ShiftJis, u"\u605D\uFFFD"_qs},
        {"Shift_JIS uses the CP932 table", "\x5C\x7E\x81\x60\x81\x5F\x87\x40\xFA\x40\xED\x40",
         IniEncoding::ShiftJis, u"\\~\uFF5E\uFF3C\u2460\u2170\u7E8A"_qs},
        {"undecodable Shift_JIS bytes become U+FFFD",
         "a\x80"
         "b\xA0"
         "c\xFD\x81",
         IniEncoding::ShiftJis, u"a\uFFFDb\uFFFDc\uFFFD\uFFFD"_qs},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const DecodedIni decoded = IniCodec::decode(row.bytes);
        EXPECT_EQ(decoded.encoding, row.encoding);
        EXPECT_EQ(decoded.text, row.text);
    }
}

TEST(IniCodec, UnicodeEncodingsGiveBackTheirBytesEvenWithLoneSurrogates) {
    // One high surrogate, D800, in little endian and one low surrogate, DC00, in big endian, each
    // followed by "x". Had decoding replaced them with U+FFFD, the bytes could not come back.
    const QByteArray utf16[] = {
        QByteArray("\xFF\xFE\x00\xD8x\0", 6),
        QByteArray("\xFE\xFF\xDC\x00\0x", 6),
    };
    for (const QByteArray &bytes : utf16) {
        const DecodedIni decoded = IniCodec::decode(bytes);
        EXPECT_EQ(IniCodec::encode(decoded.text, decoded.encoding).bytes, bytes);
    }
}

TEST(IniCodec, ShiftJisIsKeptOnlyWhenTheTextSurvivesIt) {
    struct Row {
        const char *what;
        QString text;
        IniEncoding result;
    };
    // Being encodable is not enough: the bytes must also decode to the same text and be taken for
    // Shift_JIS again. The last row passes the first test but fails the second, as C3 81 is a
    // valid two-byte UTF-8 sequence and 40 is ASCII, so without a BOM the file would be read as
    // UTF-8.
    const Row rows[] = {
        {"kana, kanji and CP932 extensions fit", u"山田 太郎 ｱｲ ①～ⅰ\\"_qs, IniEncoding::ShiftJis},
        {"emoji does not fit", u"山田😀"_qs, IniEncoding::Utf8Bom},
        {"accented Latin does not fit", u"é"_qs, IniEncoding::Utf8Bom},
        {"EM DASH would come back as HORIZONTAL BAR", u"a\u2014b"_qs, IniEncoding::Utf8Bom},
        {"WAVE DASH would come back as FULLWIDTH TILDE", u"\u301C"_qs, IniEncoding::Utf8Bom},
        {"replacement character from a bad byte", u"\uFFFD"_qs, IniEncoding::Utf8Bom},
        {"bytes C3 81 40 would read back as UTF-8", u"ﾃ\u3000"_qs, IniEncoding::Utf8Bom},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const EncodedIni encoded = IniCodec::encode(row.text, IniEncoding::ShiftJis);
        EXPECT_EQ(encoded.encoding, row.result);
        if (row.result == IniEncoding::Utf8Bom) {
            EXPECT_TRUE(encoded.bytes.startsWith("\xEF\xBB\xBF"));
        }
        // Holds for both outcomes: whichever encoding was chosen, decoding must detect it and
        // return the text unchanged.
        const DecodedIni back = IniCodec::decode(encoded.bytes);
        EXPECT_EQ(back.encoding, row.result);
        EXPECT_EQ(back.text, row.text);
    }
}

TEST(IniCodec, HugeLinesAndBinaryGarbageAreReadWithoutHarm) {
    // A single value of 10 MiB; the size check below would show a cut-off value, and the byte
    // comparison any other change.
    const QByteArray longLine = "[rote]\nkaiten=" + QByteArray(10 * 1024 * 1024, '9') + "\n";
    const DecodedIni line = IniCodec::decode(longLine);
    EXPECT_EQ(line.encoding, IniEncoding::Utf8);
    const IniDocument lineDoc = IniDocument::parse(line.text);
    EXPECT_EQ(lineDoc.value(u"rote", u"kaiten")->size(), 10 * 1024 * 1024);
    EXPECT_EQ(IniCodec::encode(lineDoc.toText(), line.encoding).bytes, longLine);

    // The fixed seed gives the same bytes on each run, so the expected encoding below does not
    // depend on luck.
    std::mt19937 random(42);
    QByteArray garbage(1024 * 1024, Qt::Uninitialized);
    for (char &c : garbage)
        c = static_cast<char>(random());
    const DecodedIni decoded = IniCodec::decode(garbage);
    EXPECT_EQ(decoded.encoding, IniEncoding::ShiftJis);
    EXPECT_TRUE(decoded.text.contains(QChar(0xFFFD)));
    EXPECT_EQ(IniDocument::parse(decoded.text).toText(), decoded.text);
    const EncodedIni encoded = IniCodec::encode(decoded.text, decoded.encoding);
    // The decoded text holds U+FFFD, which Shift_JIS cannot carry, so the encoding changes. The
    // next check compares texts and not bytes, because the undecodable bytes were already lost in
    // decoding.
    EXPECT_EQ(encoded.encoding, IniEncoding::Utf8Bom);
    EXPECT_EQ(IniCodec::decode(encoded.bytes).text, decoded.text);
}

} // namespace
} // namespace pravelo
