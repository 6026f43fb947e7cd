/*
 * Tests where the settings file and the backups go when the program folder, or the prepared
 * settings file in it, may not be written. Each test lays out the folders, calls choose() with a
 * mode for the program folder, and then checks both the returned places and what was made on disk.
 * Outside Windows the choice runs as an ordinary user and its result travels back as text.
 * Settings fall back to the configuration folder and backups to the pictures folder, each decided
 * on its own.
 */
#include "settings/ProgramPlaces.h"
#include "base/Text.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include "support/OrdinaryUser.h"
#endif

namespace pravelo {
namespace {

using std::filesystem::perms;
using testing::readBytes;
using testing::writeBytes;

constexpr perms kFolderMode = perms::owner_all;
// Without the write bit, files in the folder can still be listed and opened, but none can be added
// or removed.
constexpr perms kReadOnlyFolder = perms::owner_read | perms::owner_exec;

// A program folder, a configuration folder and a pictures folder, handed to the ordinary user the choice is
// made for.
class ProgramPlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(std::filesystem::create_directories(program()));
        // Only the home folder itself is made. The configuration folder is missing at the start,
        // so a test can tell whether the choice created it.
        ASSERT_TRUE(std::filesystem::create_directories(m_dir.filePath("home")));
        std::filesystem::permissions(m_dir.path(), kFolderMode | perms::others_exec);
    }
    void TearDown() override {
        std::error_code ignored;
        // Runs even when SetUp() failed and the folder may not exist, hence the ignored error.
        // m_dir is destroyed after this, when the folder can be emptied again.
        std::filesystem::permissions(program(), kFolderMode, ignored);
    }

    std::filesystem::path program() const { return m_dir.filePath("program"); }
    std::filesystem::path prepared() const { return program() / "Quorvast.ini"; }
    std::filesystem::path config() const { return m_dir.filePath("home") / ".config" / "Pravelo"; }
    std::filesystem::path pictures() const { return m_dir.filePath("home") / "Pictures"; }

    std::vector<std::string> programEntries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(program()))
            names.push_back(utf8FromPath(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

#ifdef _WIN32
    // Folder permissions are the system's access lists there; only the writable program folder is set up.
    ProgramPlaces choose(perms) {
        return chooseProgramPlaces({program(), config(), pictures()});
    }
#else
    // The choice as the ordinary user makes it, the program folder given `programMode` first.
    ProgramPlaces choose(perms programMode) {
        // Checked with EXPECT because ASSERT returns without a value and cannot be used in a
        // function that returns one. The handover is repeated on each call, so it also covers
        // files the test has written since.
        EXPECT_TRUE(testing::giveToOrdinaryUser(m_dir.path()));
        std::filesystem::permissions(program(), programMode);
        const std::optional<std::string> out = testing::runAsOrdinaryUser([&] {
            const ProgramPlaces places = chooseProgramPlaces({program(), config(), pictures()});
            return utf8FromPath(places.settingsFile) + '\n' + utf8FromPath(places.backupFolder) + '\n' +
                   places.problem;
        });
        // Put back at once, so that the test can look into the folder and change it after the
        // choice.
        std::filesystem::permissions(program(), kFolderMode);
        EXPECT_TRUE(out);
        std::vector<std::string> parts;
        for (std::size_t start = 0; out;) {
            // Splits at line breaks and keeps an empty last part: "S\nB\n" gives "S", "B" and "",
            // which is three parts with no problem. For the last part end is npos, and substr()
            // cuts the oversized length at the end of the string. Any other number of parts gives
            // an empty ProgramPlaces, which the path checks in the tests then reject.
            const std::size_t end = out->find('\n', start);
            parts.push_back(out->substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return parts.size() == 3 ? ProgramPlaces{pathFromUtf8(parts[0]), pathFromUtf8(parts[1]), parts[2]}
                                 : ProgramPlaces{};
    }
#endif

    testing::TemporaryFolder m_dir;
};

TEST_F(ProgramPlacesTest, AWritableProgramFolderKeepsEverythingNextToTheProgram) {
    ASSERT_TRUE(writeBytes(prepared(), "[rote]\nkaiten=90\n"));
    const ProgramPlaces places = choose(kFolderMode);
    EXPECT_EQ(places.settingsFile, prepared());
    EXPECT_EQ(places.backupFolder, program() / "BACKUP");
    EXPECT_EQ(places.problem, std::string());
    // The trial file is gone and nothing was made elsewhere.
    EXPECT_EQ(programEntries(), std::vector<std::string>{"Quorvast.ini"});
    EXPECT_FALSE(std::filesystem::exists(config()));
}

#ifndef _WIN32
TEST_F(ProgramPlacesTest, AReadOnlyProgramFolderSendsSettingsAndBackupsToTheUsersFolders) {
    const ProgramPlaces places = choose(kReadOnlyFolder);
    EXPECT_EQ(places.settingsFile, config() / "Quorvast.ini");
    EXPECT_EQ(places.backupFolder, pictures() / "Pravelo" / "BACKUP");
    EXPECT_EQ(places.problem, std::string());
    // Nothing to start from: the first write makes the file, in the folder made ready for it.
    EXPECT_FALSE(std::filesystem::exists(places.settingsFile));
    EXPECT_TRUE(std::filesystem::is_directory(config()));
}

TEST_F(ProgramPlacesTest, APreparedFileSeedsTheUsersOwnOnceAndIsLeftAsItIs) {
    const std::string teacher = "; prepared\r\n[\xE6\xB0\x8F]\r\n[rote]\r\nkaiten=90\r\n";
    ASSERT_TRUE(writeBytes(prepared(), teacher));
    // The file must be read-only as well as its folder: a prepared file that can be written stays
    // the settings file itself, and nothing would be copied.
    std::filesystem::permissions(prepared(), perms::owner_read | perms::group_read | perms::others_read);
    const ProgramPlaces first = choose(kReadOnlyFolder);
    EXPECT_EQ(first.settingsFile, config() / "Quorvast.ini");
    EXPECT_EQ(first.problem, std::string());
    // Compared byte by byte, so the comment, the line ends and the section name outside ASCII all
    // have to arrive unchanged.
    EXPECT_EQ(readBytes(first.settingsFile), teacher);
    EXPECT_EQ(readBytes(prepared()), teacher);

    // The user's own file, once there, is never overwritten by the prepared one.
    ASSERT_TRUE(writeBytes(first.settingsFile, "[rote]\nkaiten=180\n"));
    const ProgramPlaces second = choose(kReadOnlyFolder);
    EXPECT_EQ(readBytes(second.settingsFile), "[rote]\nkaiten=180\n");
}

TEST_F(ProgramPlacesTest, AWritableFileInAReadOnlyFolderStaysThePlaceOfTheSettings) {
    ASSERT_TRUE(writeBytes(prepared(), "[rote]\nkaiten=90\n"));
    const ProgramPlaces places = choose(kReadOnlyFolder);
    // The mode of the folder does not decide this alone: an existing file can be rewritten without
    // adding an entry to the folder. Backups need new entries, so they move to the pictures folder
    // all the same.
    EXPECT_EQ(places.settingsFile, prepared());
    EXPECT_EQ(places.backupFolder, pictures() / "Pravelo" / "BACKUP");
    EXPECT_FALSE(std::filesystem::exists(config()));
}

TEST_F(ProgramPlacesTest, AnUnreadablePreparedFileIsNamedAndNothingIsMadeFromIt) {
    ASSERT_TRUE(writeBytes(prepared(), "[rote]\nkaiten=90\n"));
    // The file can still be seen in the folder but not opened, which has to be told apart from
    // there being no prepared file, where no problem is reported.
    std::filesystem::permissions(prepared(), perms::none);
    const ProgramPlaces places = choose(kReadOnlyFolder);
    EXPECT_EQ(places.settingsFile, config() / "Quorvast.ini");
    const std::string start = "設定ファイル " + nativeUtf8(prepared());
    // Only the beginning is compared, up to the full path of the file; the whole message is
    // printed if it differs.
    EXPECT_EQ(places.problem.substr(0, start.size()), start) << places.problem;
    // A file left here after the failed copy could pass for the user's own next time and keep the
    // prepared one from being copied once it is readable.
    EXPECT_FALSE(std::filesystem::exists(places.settingsFile));
}
#endif

} // namespace
} // namespace pravelo
