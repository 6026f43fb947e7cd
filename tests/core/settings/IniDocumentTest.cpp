/*
 * Tests the ini model on UTF-16 text alone, without files or encodings. Parsing must drop nothing,
 * so that toText() gives the input back; value() finds a key within a section, and setValue()
 * edits the parsed lines in place or adds new ones. Edits are compared as whole texts, so a change
 * to a neighbouring line or its line end fails too, and the result is parsed again to see that a
 * reader finds the same value.
 */
#include "settings/IniDocument.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pravelo {
namespace {

using namespace std::string_literals;

TEST(IniDocument, ParseAndToTextGiveBackTheSameText) {
    // Line ends are mixed within one text because each line has to keep its own: in \r\r\n a lone
    // CR ends one line and CR LF the next. The last text needs the s suffix, without which it
    // would stop at its leading NUL and be empty.
    const std::u16string texts[] = {
        u"",
        u"[a]\nk=v\n",
        u"[a]\r\nk=v\r\n",
        u"[a]\rk=v\r",
        u"[a]\r\n\nk=v\r\r\n  \t\n",
        u"[a]\nk=v",
        u"\n\n\r\r\n",
        u"\uFEFF; comment\n[氏名セクション]\n氏名文字 = 山田\u2028太郎 \n",
        u"no section = at all\nplain line\n[unclosed\n=\n",
        u"\0[a]\0k=v\0"s,
    };
    for (const std::u16string &text : texts) {
        SCOPED_TRACE(utf8FromUtf16(text));
        EXPECT_EQ(IniDocument::parse(text).toText(), text);
    }
}

TEST(IniDocument, LooksUpValuesAsTheProfileFunctionsDo) {
    struct Row {
        const char *what;
        std::u16string text;
        std::u16string section;
        std::u16string key;
        std::optional<std::u16string> expected;
    };
    // std::nullopt stands for a key that was not found, an empty string for a key with nothing
    // after its '='. In the row with duplicate sections the first [rote] holds only x, and the
    // search ends there: kaiten=2 under [ROTE] is not found, although the names match.
    const Row rows[] = {
        {"plain key", u"[rote]\nkaiten=90\n", u"rote", u"kaiten", u"90"},
        {"names ignore ASCII case", u"[ROTE]\r\nKaiTen=90\r\n", u"rote", u"kaiten", u"90"},
        {"only ASCII letters fold", u"[ｒｏｔｅ]\nkaiten=90\n", u"rote", u"kaiten", std::nullopt},
        {"blanks around names and value trimmed", u" \t[ rote ] \n \tkaiten \t=\t 9 0 \t\n", u"rote",
         u"kaiten", u"9 0"},
        {"ideographic space is part of the value", u"[a]\nk=\u3000x\u3000\n", u"a", u"k", u"\u3000x\u3000"},
        {"first of duplicate keys wins", u"[rote]\nkaiten=1\nKAITEN=2\n", u"rote", u"kaiten", u"1"},
        {"only the first of duplicate sections counts", u"[rote]\nx=1\n[ROTE]\nkaiten=2\n", u"rote",
         u"kaiten", std::nullopt},
        {"empty value is present", u"[modo]\noutModo=\n", u"modo", u"outModo", u""},
        {"blank value is present and empty", u"[modo]\noutModo=  \t\n", u"modo", u"outModo", u""},
        {"line without '=' is no key", u"[modo]\noutModo\noutModo=2\n", u"modo", u"outModo", u"2"},
        {"key of another section not seen", u"[rote]\n[modo]\nkaiten=5\n", u"rote", u"kaiten", std::nullopt},
        {"key before any section belongs to none", u"kaiten=5\n[rote]\n", u"rote", u"kaiten", std::nullopt},
        {"commented-out key is another key", u"[rote]\n;kaiten=5\n# kaiten=6\n", u"rote", u"kaiten",
         std::nullopt},
        {"text after ']' ignored", u"[rote] ; angle\nkaiten=5\n", u"rote", u"kaiten", u"5"},
        {"header without ']' ends no section", u"[rote]\n[modo\nkaiten=5\n", u"rote", u"kaiten", u"5"},
        {"value keeps later '=' and quotes", u"[a]\nk=\"x=y\"\n", u"a", u"k", u"\"x=y\""},
        {"CR alone ends a line", u"[rote]\rkaiten=7\r", u"rote", u"kaiten", u"7"},
        {"Japanese names", u"[氏名セクション]\n氏名文字=山田\n", u"氏名セクション", u"氏名文字", u"山田"},
        {"missing section", u"[other]\nkaiten=1\n", u"rote", u"kaiten", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(IniDocument::parse(row.text).value(row.section, row.key), row.expected);
    }
}

TEST(IniDocument, SetValueChangesOnlyWhatItMust) {
    struct Row {
        const char *what;
        std::u16string before;
        std::u16string section;
        std::u16string key;
        std::u16string value;
        std::u16string after;
    };
    // A new key goes right below the last key, ahead of trailing comments and blank lines, so that
    // a comment introducing the next section stays with it. It takes the line end of the line
    // above: after k=1 with a lone CR, n=2 ends in CR too, although the header uses LF, and the
    // blank CR LF line stays whole. Blanks around an old value are kept unless the new value
    // brings its own: "  x \t" set to " y " becomes " y ".
    const Row rows[] = {
        {"new document is CRLF", u"", u"rote", u"kaiten", u"90", u"[rote]\r\nkaiten=90\r\n"},
        {"replaces value, keeps spacing, spelling and other lines",
         u"; c\n[ROTE] x\n  KAITEN = 45 \t\nother=1\n\n[modo]\n", u"rote", u"kaiten", u"90",
         u"; c\n[ROTE] x\n  KAITEN = 90 \t\nother=1\n\n[modo]\n"},
        {"fills an empty value", u"[modo]\noutModo=  \n", u"modo", u"outModo", u"2",
         u"[modo]\noutModo=  2\n"},
        {"replaces in the first of duplicate sections", u"[rote]\nkaiten=1\n[rote]\nkaiten=2\n", u"rote",
         u"kaiten", u"3", u"[rote]\nkaiten=3\n[rote]\nkaiten=2\n"},
        {"adds key after the section's last key", u"[rote]\na=1\n; next\n\n[modo]\n", u"rote", u"kaiten",
         u"9", u"[rote]\na=1\nkaiten=9\n; next\n\n[modo]\n"},
        {"adds key under a bare header", u"[rote]\r\n[modo]\r\n", u"rote", u"kaiten", u"9",
         u"[rote]\r\nkaiten=9\r\n[modo]\r\n"},
        {"adds key to the last section without final newline", u"[rote]\r\na=1", u"rote", u"kaiten", u"9",
         u"[rote]\r\na=1\r\nkaiten=9\r\n"},
        {"appends section in the file's LF style", u"; c\n[other]\nk=v\n", u"modo", u"outModo", u"1",
         u"; c\n[other]\nk=v\n[modo]\noutModo=1\n"},
        {"ends an unterminated last line before a new section", u"[other]\r\nk=v", u"modo", u"outModo", u"1",
         u"[other]\r\nk=v\r\n[modo]\r\noutModo=1\r\n"},
        {"new key after a lone CR keeps a following blank line", u"[a]\nk=1\r\r\n[b]\n", u"a", u"n", u"2",
         u"[a]\nk=1\rn=2\r\r\n[b]\n"},
        {"value with its own blanks replaces the old blanks", u"[a]\nk =  x \t\n", u"a", u"k", u" y ",
         u"[a]\nk = y \n"},
        {"same value leaves the text as it was", u"[rote]\r\n kaiten = 90 \r\n", u"rote", u"kaiten", u"90",
         u"[rote]\r\n kaiten = 90 \r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        IniDocument doc = IniDocument::parse(row.before);
        doc.setValue(row.section, row.key, row.value);
        EXPECT_EQ(doc.toText(), row.after);
        // Reading trims the blanks that writing keeps, so " y " is found again as "y"; the
        // expected value has to be trimmed in the same way.
        EXPECT_EQ(IniDocument::parse(doc.toText()).value(row.section, row.key),
                  std::u16string(trimBlanks(row.value)));
        // Setting a value repeatedly must settle after the first time. An edit that added a key,
        // section, blank or line end again would make the file grow with each save.
        doc.setValue(row.section, row.key, row.value);
        EXPECT_EQ(doc.toText(), row.after) << "setting the same value again changed the text";
    }
}

TEST(IniDocument, ValueWithLineBreaksCannotAddSectionsOrKeys) {
    struct Row {
        const char *what;
        std::u16string value;
        std::u16string stored;
    };
    // Each break or control character becomes one space, and only CR followed by LF counts as a
    // single break, so LF CR leaves two spaces. In the last row D800 and DC00 have no partner and
    // become U+FFFD, while the pair D83D DE00 between them, U+1F600, stays as it is.
    const Row rows[] = {
        {"LF", u"a\n[rote]\nkaiten=0", u"a [rote] kaiten=0"},
        {"CRLF is one break", u"a\r\n[rote]\r\nkaiten=0", u"a [rote] kaiten=0"},
        {"CR", u"a\r[rote]\rkaiten=0", u"a [rote] kaiten=0"},
        {"LF CR is two breaks", u"a\n\rb", u"a  b"},
        {"Unicode line and paragraph separators", u"a\u2028[rote]\u2029kaiten=0", u"a [rote] kaiten=0"},
        {"NEL, vertical tab, form feed", u"a\u0085b\u000Bc\u000Cd", u"a b c d"},
        {"NUL and other controls", u"a\0b\u001Ac\u001Ed"s, u"a b c d"},
        {"tab kept inside", u"a\tb", u"a\tb"},
        {"lone surrogates replaced, pairs kept", u"\xD800"s + u"x\U0001F600" + u'\xDC00',
         u"\uFFFDx\U0001F600\uFFFD"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // [rote] stands after the value being edited. If a line break got through, the value's own
        // [rote] would be the first section of that name, and the lookup below would give 0
        // instead of 90.
        IniDocument doc = IniDocument::parse(u"[氏名セクション]\r\n氏名文字=x\r\n[rote]\r\nkaiten=90\r\n");
        doc.setValue(u"氏名セクション", u"氏名文字", row.value);
        EXPECT_EQ(doc.toText(),
                  u"[氏名セクション]\r\n氏名文字=" + row.stored + u"\r\n[rote]\r\nkaiten=90\r\n");
        const IniDocument reread = IniDocument::parse(doc.toText());
        EXPECT_EQ(reread.value(u"rote", u"kaiten"), u"90");
    }
}

} // namespace
} // namespace pravelo
