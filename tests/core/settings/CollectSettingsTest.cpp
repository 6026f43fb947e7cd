// The teacher's [回収] section: read like [提出], and a key written only once it has a value.
#include "settings/CollectSettings.h"

#include "base/Text.h"
#include "core/settings/IniTestData.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pravelo {

// An absent value prints as unset and an empty one as a pair of quotes, because the tests tell the
// two apart.
void PrintTo(const CollectSettings &s, std::ostream *os) {
    const auto text = [](const std::optional<std::string> &v) {
        return v ? "\"" + *v + "\"" : std::string("unset");
    };
    const auto number = [](const std::optional<int> &v) {
        return v ? std::to_string(*v) : std::string("unset");
    };
    *os << "{folder " << text(s.folder) << ", list " << text(s.classList) << ", size " << number(s.classSize)
        << ", per page " << number(s.picturesPerPage) << "}";
}

namespace {

TEST(CollectSettings, ReadsTheSectionAndGivesNothingForWhatIsNotThere) {
    struct Row {
        const char *what;
        std::u16string text;
        CollectSettings expected;
        // What picturesPerPageOf gives. An absent key stays unset in the settings and still counts
        // as 1 here, while an unusable one is already stored as 1.
        int perPage;
    };
    // The two numbers fail differently: an unusable count leaves classSize unset, but an unusable
    // number per page becomes 1. Hex is accepted, so 0x28 is 2 * 16 + 8 = 40.
    const Row rows[] = {
        {"no section", u"[提出]\nフォルダ=/srv/a\n", {}, 1},
        {"every key",
         u"[回収]\nフォルダ=/srv/3-2\n名簿=/home/t/名簿.csv\n人数=40\n面付け=2\n",
         {"/srv/3-2", "/home/t/名簿.csv", 40, 2},
         2},
        {"four per page", u"[回収]\n面付け=4\n", {{}, {}, {}, 4}, 4},
        {"three per page reads as one", u"[回収]\n面付け=3\n", {{}, {}, {}, 1}, 1},
        {"per page not a number reads as one", u"[回収]\n面付け=two\n", {{}, {}, {}, 1}, 1},
        {"hex count as the profile functions read it", u"[回収]\n人数=0x28\n", {{}, {}, 40, {}}, 1},
        {"count of zero is no count", u"[回収]\n人数=0\n", {}, 1},
        {"negative count is no count", u"[回収]\n人数=-5\n", {}, 1},
        {"count past the last seat is no count", u"[回収]\n人数=1000\n", {}, 1},
        {"count in words is no count", u"[回収]\n人数=四十\n", {}, 1},
        {"empty folder and list are kept as chosen", u"[回収]\nフォルダ=\n名簿=\n", {"", "", {}, {}}, 1},
        {"the section's keys under 提出 do not count", u"[提出]\n人数=40\n", {}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const CollectSettings settings = collectSettingsFromDocument(IniDocument::parse(row.text));
        EXPECT_EQ(settings, row.expected);
        EXPECT_EQ(picturesPerPageOf(settings), row.perPage);
    }
}

// The values decide, not their spelling. 0x2 reads as 2, so a setting of 2 leaves the line alone,
// and 3 reads as 1, so a setting of 1 does too. 四十 reads as unset, which differs from 40, and the
// line is replaced.
TEST(CollectSettings, AKeyIsWrittenOnlyOnceItHasAValueAndWhatReadsTheSameStaysAsWritten) {
    // Each row starts with this foreign section, so each expected text also shows that it stays as
    // it was and that a new section follows it with the same CRLF line ends.
    const std::u16string earlier = u"[氏名セクション]\r\n氏名文字=x\r\n";
    struct Row {
        const char *what;
        std::u16string before;
        CollectSettings settings;
        std::u16string expected;
    };
    const Row rows[] = {
        {"nothing chosen: nothing added", earlier, {}, earlier},
        {"the folder chosen",
         earlier,
         {"/srv/3-2", {}, {}, {}},
         earlier + u"[回収]\r\nフォルダ=/srv/3-2\r\n"},
        {"per page chosen", earlier, {{}, {}, {}, 4}, earlier + u"[回収]\r\n面付け=4\r\n"},
        {"the folder changed in place, the rest kept",
         earlier + u"[回収]\r\n名簿=a.csv\r\nフォルダ=/srv/a\r\n",
         {"/srv/b", "a.csv", {}, {}},
         earlier + u"[回収]\r\n名簿=a.csv\r\nフォルダ=/srv/b\r\n"},
        {"hex per page that reads the same stays",
         earlier + u"[回収]\r\n面付け=0x2\r\n",
         {{}, {}, {}, 2},
         earlier + u"[回収]\r\n面付け=0x2\r\n"},
        {"an unusable per page the teacher did not change stays",
         earlier + u"[回収]\r\n面付け=3\r\n",
         {{}, {}, {}, 1},
         earlier + u"[回収]\r\n面付け=3\r\n"},
        {"a count written over one that could not be used",
         earlier + u"[回収]\r\n人数=四十\r\n",
         {{}, {}, 40, {}},
         earlier + u"[回収]\r\n人数=40\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        IniDocument document = IniDocument::parse(row.before);
        applyCollectSettings(document, row.settings);
        EXPECT_EQ(utf8FromUtf16(document.toText()), utf8FromUtf16(row.expected));
    }
}

TEST(CollectSettings, TheFileKeepsEveryOtherLine) {
    test::TemporaryFolder folder;
    const std::filesystem::path ini = folder.path() / "Quorvast.ini";
    const std::u16string before = u"; room 3-2\r\n[提出]\r\nフォルダ=/srv/a\r\n";
    // The bytes depend on the system's convention, so the expected file below is built with the
    // same encoding instead of fixed bytes.
    const IniEncoding encoding = systemIniConvention().plain;
    // An ASSERT, since without this file on disk the checks that follow would not test a change to
    // existing content.
    ASSERT_TRUE(test::writeBytes(ini, *test::fileBytes(before, encoding)));
    // The フォルダ under [提出] must not be taken for the one of this section.
    EXPECT_EQ(readCollectSettings(ini), CollectSettings{});
    writeCollectSettings(ini, {"/srv/3-2", {}, {}, 4});
    // The whole file is compared, so the comment, the foreign section and the line ends are
    // checked along with the two new keys. The list and the count are unset and add no line.
    EXPECT_EQ(test::readBytes(ini),
              test::fileBytes(before + u"[回収]\r\nフォルダ=/srv/3-2\r\n面付け=4\r\n", encoding));
    EXPECT_EQ(readCollectSettings(ini), (CollectSettings{"/srv/3-2", {}, {}, 4}));
}

} // namespace
} // namespace pravelo
