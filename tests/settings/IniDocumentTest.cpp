/*
 * Checks the INI text model: parsing and printing give back the same text, lookups follow fixed
 * rules for sections, keys and blanks, and setting a value touches as little as possible. The
 * tests build on each other, since a changed document is printed, parsed again and looked up to
 * prove that the new value is really found. Line endings, spacing and spelling are part of the
 * text to be kept, so whole texts are compared and not just values.
 */
#include "settings/IniDocument.h"

#include <gtest/gtest.h>

#include <optional>

namespace pravelo {
namespace {

TEST(IniDocument, ParseAndToTextGiveBackTheSameText) {
    // Mixed line endings, a missing final newline, blank lines and malformed lines are all here
    // because parsing must not tidy anything: what it cannot interpret still has to be printed as
    // it was.
    const QString texts[] = {
        QString(),
        QStringLiteral("[a]\nk=v\n"),
        QStringLiteral("[a]\r\nk=v\r\n"),
        QStringLiteral("[a]\rk=v\r"),
        QStringLiteral("[a]\r\n\nk=v\r\r\n  \t\n"),
        QStringLiteral("[a]\nk=v"),
        QStringLiteral("\n\n\r\r\n"),
        QStringLiteral("\uFEFF; comment\n[氏名セクション]\n氏名文字 = 山田\u2028太郎 \n"),
        QStringLiteral("no section = at all\nplain line\n[unclosed\n=\n"),
        u"\0[a]\0k=v\0"_qs,
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(IniDocument::parse(text).toText(), text);
    }
}

TEST(IniDocument, LooksUpValuesAsTheProfileFunctionsDo) {
    struct Row {
        const char *what;
        QString text;
        QString section;
        QString key;
        // std::nullopt means the key was not found, while an empty string means it is there
        // without a value. The two must stay apart.
        std::optional<QString> expected;
    };
    // The first match decides, for sections as for keys: a key that stands only in a second
    // section of the same name is not found. Trimming takes spaces and tabs but leaves the
    // ideographic space, and inner blanks stay, so "\t 9 0 \t" gives "9 0". A header without "]"
    // is an ordinary line, so the keys below it still belong to the section above.
    const Row rows[] = {
        {"plain key", u"[rote]\nkaiten=90\n"_qs, u"rote"_qs, u"kaiten"_qs, u"90"_qs},
        {"names ignore ASCII case", u"[ROTE]\r\nKaiTen=90\r\n"_qs, u"rote"_qs, u"kaiten"_qs, u"90"_qs},
        {"only ASCII letters fold", u"[ｒｏｔｅ]\nkaiten=90\n"_qs, u"rote"_qs, u"kaiten"_qs, std::nullopt},
        {"blanks around names and value trimmed", u" \t[ rote ] \n \tkaiten \t=\t 9 0 \t\n"_qs, u"rote"_qs,
         u"kaiten"_qs, u"9 0"_qs},
        {"ideographic space is part of the value", u"[a]\nk=\u3000x\u3000\n"_qs, u"a"_qs, u"k"_qs,
         u"\u3000x\u3000"_qs},
        {"first of duplicate keys wins", u"[rote]\nkaiten=1\nKAITEN=2\n"_qs, u"rote"_qs, u"kaiten"_qs,
         u"1"_qs},
        {"only the first of duplicate sections counts", u"[rote]\nx=1\n[ROTE]\nkaiten=2\n"_qs, u"rote"_qs,
         u"kaiten"_qs, std::nullopt},
        {"empty value is present", u"[modo]\noutModo=\n"_qs, u"modo"_qs, u"outModo"_qs, QString()},
        {"blank value is present and empty", u"[modo]\noutModo=  \t\n"_qs, u"modo"_qs, u"outModo"_qs,
         QString()},
        {"line without '=' is no key", u"[modo]\noutModo\noutModo=2\n"_qs, u"modo"_qs, u"outModo"_qs,
         u"2"_qs},
        {"key of another section not seen", u"[rote]\n[modo]\nkaiten=5\n"_qs, u"rote"_qs, u"kaiten"_qs,
         std::nullopt},
        {"key before any section belongs to none", u"kaiten=5\n[rote]\n"_qs, u"rote"_qs, u"kaiten"_qs,
         std::nullopt},
        {"commented-out key is another key", u"[rote]\n;kaiten=5\n# kaiten=6\n"_qs, u"rote"_qs, u"kaiten"_qs,
         std::nullopt},
        {"text after ']' ignored", u"[rote] ; angle\nkaiten=5\n"_qs, u"rote"_qs, u"kaiten"_qs, u"5"_qs},
        {"header without ']' ends no section", u"[rote]\n[modo\nkaiten=5\n"_qs, u"rote"_qs, u"kaiten"_qs,
         u"5"_qs},
        {"value keeps later '=' and quotes", u"[a]\nk=\"x=y\"\n"_qs, u"a"_qs, u"k"_qs, u"\"x=y\""_qs},
        {"CR alone ends a line", u"[rote]\rkaiten=7\r"_qs, u"rote"_qs, u"kaiten"_qs, u"7"_qs},
        {"Japanese names", u"[氏名セクション]\n氏名文字=山田\n"_qs, u"氏名セクション"_qs, u"氏名文字"_qs,
         u"山田"_qs},
        {"missing section", u"[other]\nkaiten=1\n"_qs, u"rote"_qs, u"kaiten"_qs, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(IniDocument::parse(row.text).value(row.section, row.key), row.expected);
    }
}

TEST(IniDocument, SetValueChangesOnlyWhatItMust) {
    struct Row {
        const char *what;
        QString before;
        QString section;
        QString key;
        QString value;
        QString after;
    };
    // A replacement swaps only the value between its blanks: "  KAITEN = 45 \t" becomes "  KAITEN
    // = 90 \t". A new key goes right after the section's last key, before trailing comments and
    // blank lines. In the lone CR row it takes the CR of the line above it, not the LF of the
    // header. A value with blanks of its own drops the old ones, so "k =  x \t" set to " y "
    // becomes "k = y ".
    const Row rows[] = {
        {"new document is CRLF", QString(), u"rote"_qs, u"kaiten"_qs, u"90"_qs,
         u"[rote]\r\nkaiten=90\r\n"_qs},
        {"replaces value, keeps spacing, spelling and other lines",
         u"; c\n[ROTE] x\n  KAITEN = 45 \t\nother=1\n\n[modo]\n"_qs, u"rote"_qs, u"kaiten"_qs, u"90"_qs,
         u"; c\n[ROTE] x\n  KAITEN = 90 \t\nother=1\n\n[modo]\n"_qs},
        {"fills an empty value", u"[modo]\noutModo=  \n"_qs, u"modo"_qs, u"outModo"_qs, u"2"_qs,
         u"[modo]\noutModo=  2\n"_qs},
        {"replaces in the first of duplicate sections", u"[rote]\nkaiten=1\n[rote]\nkaiten=2\n"_qs,
         u"rote"_qs, u"kaiten"_qs, u"3"_qs, u"[rote]\nkaiten=3\n[rote]\nkaiten=2\n"_qs},
        {"adds key after the section's last key", u"[rote]\na=1\n; next\n\n[modo]\n"_qs, u"rote"_qs,
         u"kaiten"_qs, u"9"_qs, u"[rote]\na=1\nkaiten=9\n; next\n\n[modo]\n"_qs},
        {"adds key under a bare header", u"[rote]\r\n[modo]\r\n"_qs, u"rote"_qs, u"kaiten"_qs, u"9"_qs,
         u"[rote]\r\nkaiten=9\r\n[modo]\r\n"_qs},
        {"adds key to the last section without final newline", u"[rote]\r\na=1"_qs, u"rote"_qs, u"kaiten"_qs,
         u"9"_qs, u"[rote]\r\na=1\r\nkaiten=9\r\n"_qs},
        {"appends section in the file's LF style", u"; c\n[other]\nk=v\n"_qs, u"modo"_qs, u"outModo"_qs,
         u"1"_qs, u"; c\n[other]\nk=v\n[modo]\noutModo=1\n"_qs},
        {"ends an unterminated last line before a new section", u"[other]\r\nk=v"_qs, u"modo"_qs,
         u"outModo"_qs, u"1"_qs, u"[other]\r\nk=v\r\n[modo]\r\noutModo=1\r\n"_qs},
        {"new key after a lone CR keeps a following blank line", u"[a]\nk=1\r\r\n[b]\n"_qs, u"a"_qs, u"n"_qs,
         u"2"_qs, u"[a]\nk=1\rn=2\r\r\n[b]\n"_qs},
        {"value with its own blanks replaces the old blanks", u"[a]\nk =  x \t\n"_qs, u"a"_qs, u"k"_qs,
         u" y "_qs, u"[a]\nk = y \n"_qs},
        {"same value leaves the text as it was", u"[rote]\r\n kaiten = 90 \r\n"_qs, u"rote"_qs, u"kaiten"_qs,
         u"90"_qs, u"[rote]\r\n kaiten = 90 \r\n"_qs},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        IniDocument doc = IniDocument::parse(row.before);
        doc.setValue(row.section, row.key, row.value);
        EXPECT_EQ(doc.toText(), row.after);
        // Lookup trims blanks, so a value set as " y " is read back as "y".
        EXPECT_EQ(IniDocument::parse(doc.toText()).value(row.section, row.key), row.value.trimmed());
        // Setting twice must change nothing more. Blanks added on top of the kept ones, or a key
        // appended instead of found, would show up here.
        doc.setValue(row.section, row.key, row.value);
        EXPECT_EQ(doc.toText(), row.after) << "setting the same value again changed the text";
    }
}

TEST(IniDocument, ValueWithLineBreaksCannotAddSectionsOrKeys) {
    struct Row {
        const char *what;
        QString value;
        QString stored;
    };
    // Each break or control character becomes one space, with CRLF counted as one, so "\n\r" gives
    // two spaces. A tab is no break and stays. The lone surrogates are built from QChar because a
    // literal cannot hold them.
    const Row rows[] = {
        {"LF", u"a\n[rote]\nkaiten=0"_qs, u"a [rote] kaiten=0"_qs},
        {"CRLF is one break", u"a\r\n[rote]\r\nkaiten=0"_qs, u"a [rote] kaiten=0"_qs},
        {"CR", u"a\r[rote]\rkaiten=0"_qs, u"a [rote] kaiten=0"_qs},
        {"LF CR is two breaks", u"a\n\rb"_qs, u"a  b"_qs},
        {"Unicode line and paragraph separators", u"a\u2028[rote]\u2029kaiten=0"_qs, u"a [rote] kaiten=0"_qs},
        {"NEL, vertical tab, form feed", u"a\u0085b\u000Bc\u000Cd"_qs, u"a b c d"_qs},
        {"NUL and other controls", u"a\0b\u001Ac\u001Ed"_qs, u"a b c d"_qs},
        {"tab kept inside", u"a\tb"_qs, u"a\tb"_qs},
        {"lone surrogates replaced, pairs kept", QString(QChar(0xD800)) + u"x\U0001F600"_qs + QChar(0xDC00),
         u"\uFFFDx\U0001F600\uFFFD"_qs},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The name section stands before [rote] on purpose. If a line break got through, the value
        // would open an earlier [rote] with kaiten=0, and as the first section wins, that 0 would
        // hide the real 90.
        IniDocument doc = IniDocument::parse(u"[氏名セクション]\r\n氏名文字=x\r\n[rote]\r\nkaiten=90\r\n"_qs);
        doc.setValue(u"氏名セクション", u"氏名文字", row.value);
        EXPECT_EQ(doc.toText(),
                  u"[氏名セクション]\r\n氏名文字="_qs + row.stored + u"\r\n[rote]\r\nkaiten=90\r\n"_qs);
        // Parsing the printed text again is what matters: the document in memory could look right
        // while its text reads differently.
        const IniDocument reread = IniDocument::parse(doc.toText());
        EXPECT_EQ(reread.value(u"rote", u"kaiten"), u"90"_qs);
    }
}

} // namespace
} // namespace pravelo
