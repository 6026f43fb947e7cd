#include "base/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace pravelo {
namespace {

namespace fs = std::filesystem;

// Both directions: the UTF-16 text the INI layer counts in, and the UTF-8 text everything else speaks. Rows
// written as characters take the compiler's own two encodings of them as the reference.
struct Utf8Row {
    const char *name;
    std::string utf8;
    std::u16string utf16;
};

const Utf8Row kValidText[] = {
    {"empty", "", u""},
    {"ascii_unchanged", "Pravelo 1.0 [Printer]", u"Pravelo 1.0 [Printer]"},
    {"latin_in_two_bytes", "Grüße", u"Grüße"},
    {"japanese_in_three_bytes", "画面印刷：２年１組", u"画面印刷：２年１組"},
    {"camera_emoji_as_surrogate_pair", "\xF0\x9F\x93\xB7", u"\U0001F4F7"},
    {"highest_code_point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"pair_between_japanese", "出席📷番号", u"出席📷番号"},
};

class ValidText : public ::testing::TestWithParam<Utf8Row> {};

TEST_P(ValidText, ConvertsBothWaysUnchanged) {
    const Utf8Row &row = GetParam();
    EXPECT_TRUE(isValidUtf8(row.utf8));
    EXPECT_EQ(utf16FromUtf8(row.utf8), row.utf16);
    EXPECT_EQ(utf8FromUtf16(row.utf16), row.utf8);
}

INSTANTIATE_TEST_SUITE_P(Text, ValidText, ::testing::ValuesIn(kValidText),
                         [](const ::testing::TestParamInfo<Utf8Row> &info) { return info.param.name; });

// One U+FFFD for each byte that does not belong to a well-formed sequence; what follows is read again.
const Utf8Row kInvalidUtf8[] = {
    {"lone_continuation_byte", "a\x80z", u"a\uFFFDz"},
    {"byte_ff", "\xFF", u"\uFFFD"},
    {"sequence_cut_at_the_end", "a\xE7\x94", u"a\uFFFD\uFFFD"},
    {"sequence_cut_by_ascii", "\xE7\x94z", u"\uFFFD\uFFFDz"},
    {"bad_byte_between_japanese", "画\xFF面", u"画\uFFFD面"},
    {"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong_three_byte_nul", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded_high_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"beyond_10ffff", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"five_byte_lead", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
};

class InvalidUtf8 : public ::testing::TestWithParam<Utf8Row> {};

TEST_P(InvalidUtf8, BecomesReplacementCharacters) {
    const Utf8Row &row = GetParam();
    EXPECT_FALSE(isValidUtf8(row.utf8));
    EXPECT_EQ(utf16FromUtf8(row.utf8), row.utf16);
}

INSTANTIATE_TEST_SUITE_P(Text, InvalidUtf8, ::testing::ValuesIn(kInvalidUtf8),
                         [](const ::testing::TestParamInfo<Utf8Row> &info) { return info.param.name; });

// A surrogate without its partner becomes U+FFFD (EF BF BD); the text around it is kept.
struct Utf16Row {
    const char *name;
    std::u16string utf16;
    std::string utf8;
};

const Utf16Row kLoneSurrogates[] = {
    {"high_at_the_end", u"a\xD83D", "a\xEF\xBF\xBD"},
    {"high_before_ascii", u"\xD83Dx", "\xEF\xBF\xBDx"},
    {"low_alone", u"\xDCF7z", "\xEF\xBF\xBDz"},
    {"pair_in_reverse_order", u"\xDCF7\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"two_highs_then_low", u"\xD83D\xD83D\xDCF7", "\xEF\xBF\xBD\xF0\x9F\x93\xB7"},
    {"between_japanese", u"画\xDC00面", "画\xEF\xBF\xBD面"},
};

class LoneSurrogate : public ::testing::TestWithParam<Utf16Row> {};

TEST_P(LoneSurrogate, BecomesReplacementCharacter) {
    const Utf16Row &row = GetParam();
    EXPECT_EQ(utf8FromUtf16(row.utf16), row.utf8);
}

INSTANTIATE_TEST_SUITE_P(Text, LoneSurrogate, ::testing::ValuesIn(kLoneSurrogates),
                         [](const ::testing::TestParamInfo<Utf16Row> &info) { return info.param.name; });

// A folder of the test's own under the system's temporary folder, removed with its content.
struct TemporaryFolder {
    TemporaryFolder() {
        std::random_device random;
        do
            path = fs::temp_directory_path() / ("pravelo-text-" + std::to_string(random()));
        while (!fs::create_directory(path));
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

const char kJapaneseName[] = "２年１組_出席番号12_画面印刷.png";

// The name must reach the system as these characters: a path made from the narrow string would go through
// the ANSI code page on Windows and come back as something else.
TEST(Path, JapaneseNameIsTheSystemsOwn) {
    const fs::path path = pathFromUtf8(kJapaneseName);
    EXPECT_EQ(utf8FromPath(path), kJapaneseName);
#ifdef _WIN32
    const std::u16string utf16 = utf16FromUtf8(kJapaneseName);
    EXPECT_EQ(path.native(), std::wstring(utf16.begin(), utf16.end()));
#else
    EXPECT_EQ(path.native(), kJapaneseName);
#endif
}

TEST(Path, JapaneseFileNameRoundTripsThroughTheFileSystem) {
    TemporaryFolder folder;
    const fs::path file = folder.path / pathFromUtf8(kJapaneseName);
    std::ofstream(file) << "x";
    ASSERT_TRUE(fs::exists(file));
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder.path))
        names.push_back(utf8FromPath(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{kJapaneseName});
}

TEST(Path, NativeTextUsesTheSystemsSeparator) {
    const fs::path path = pathFromUtf8("保存先/2年1組/画面.png");
#ifdef _WIN32
    EXPECT_EQ(nativeUtf8(path), "保存先\\2年1組\\画面.png");
#else
    EXPECT_EQ(nativeUtf8(path), "保存先/2年1組/画面.png");
#endif
    EXPECT_EQ(utf8FromPath(path), "保存先/2年1組/画面.png");
}

} // namespace
} // namespace pravelo
