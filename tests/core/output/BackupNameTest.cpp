/*
 * Checks how a backup picture gets its file name from a clock text and how the folder for it comes
 * to exist. The table test drives the naming alone, with a set of strings answering whether a name
 * is taken. The fixture tests run the path preparation on a real temporary folder, where a file
 * written after one call is what the next call has to avoid. Making the path and writing the
 * picture are separate steps, so a folder that cannot be made shows up only at the write.
 */
#include "output/BackupName.h"
#include "base/AppError.h"
#include "base/Text.h"
#include "support/FakeImageEncoder.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace pravelo {
namespace {

using testing::TemporaryFolder;
using testing::writeImageFile;

struct BackupNameRow {
    const char *what;
    std::string clockText;
    // Full file names with their extension, compared exactly, so an entry for another second has
    // no effect on the result.
    std::set<std::string> taken;
    std::string expected;
};

TEST(BackupName, NeverReusesATakenName) {
    const std::string clock = "20261215-130000";
    const BackupNameRow rows[] = {
        {"free name is the clock text plus .jpg", clock, {}, clock + ".jpg"},
        {"taken name gets -2 before the extension", clock, {clock + ".jpg"}, clock + "-2.jpg"},
        {"-2 taken as well gets -3", clock, {clock + ".jpg", clock + "-2.jpg"}, clock + "-3.jpg"},
        {"first free number is used even when a later one exists",
         clock,
         {clock + ".jpg", clock + "-3.jpg"},
         clock + "-2.jpg"},
        {"numbers go past one digit",
         clock,
         {clock + ".jpg", clock + "-2.jpg", clock + "-3.jpg", clock + "-4.jpg", clock + "-5.jpg",
          clock + "-6.jpg", clock + "-7.jpg", clock + "-8.jpg", clock + "-9.jpg"},
         clock + "-10.jpg"},
        {"a taken -2 alone does not matter while the plain name is free",
         clock,
         {clock + "-2.jpg"},
         clock + ".jpg"},
        {"backups of other seconds do not count", clock, {"20261215-125959.jpg"}, clock + ".jpg"},
        {"clock text not yet set at start-up", "ednow", {"ednow.jpg"}, "ednow-2.jpg"},
    };
    for (const BackupNameRow &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> asked;
        // With .jpg and -3.jpg taken, the callback is asked for .jpg (taken), then -2.jpg (free),
        // and the search has to end there. Even a name that is free at once must go through the
        // callback, because asked.back() below needs an entry.
        const std::string name = backupFileName(row.clockText, [&](const std::string &fileName) {
            asked.push_back(fileName);
            return row.taken.count(fileName) != 0;
        });
        EXPECT_EQ(name, row.expected);
        // The returned name must itself have been checked.
        EXPECT_EQ(asked.back(), row.expected);
    }
}

class BackupFolder : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a folder that does not exist.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Not created by the fixture, so the first prepareBackupPath has two levels to make: program
    // and BACKUP.
    std::filesystem::path executableFolder() const { return m_dir.filePath("program"); }
    std::filesystem::path backupFolder() const { return executableFolder() / "BACKUP"; }
    static Image picture() {
        Image image(9, 5);
        // Three bytes per pixel: a width of 9 gives 27 bytes a row, and x runs from 0 to 24, so x
        // + 2 ends on the last byte.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width() * 3; x += 3) {
                image.row(y)[x] = 128;
                image.row(y)[x + 1] = 128;
                image.row(y)[x + 2] = 0;
            }
        return image;
    }

    TemporaryFolder m_dir;
};

TEST_F(BackupFolder, IsCreatedWithParentsAndNamedAfterTheClock) {
    const std::filesystem::path path = prepareBackupPath(backupFolder(), "20261215-130000");
    EXPECT_EQ(path, executableFolder() / "BACKUP" / "20261215-130000.jpg");
    EXPECT_TRUE(std::filesystem::is_directory(executableFolder() / "BACKUP"));
}

TEST_F(BackupFolder, SecondBackupInTheSameSecondKeepsTheFirst) {
    const std::filesystem::path first = prepareBackupPath(backupFolder(), "20261215-130000");
    // The file has to be on disk before the second call, since that is what makes the plain name
    // taken.
    writeImageFile(picture(), first, ImageFormat::Jpeg);
    const std::filesystem::path second = prepareBackupPath(backupFolder(), "20261215-130000");
    EXPECT_EQ(second.filename(), "20261215-130000-2.jpg");
    writeImageFile(picture(), second, ImageFormat::Jpeg);
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
}

TEST_F(BackupFolder, IsMadeAgainAfterBeingDeleted) {
    writeImageFile(picture(), prepareBackupPath(backupFolder(), "20261215-130000"), ImageFormat::Jpeg);
    // remove_all returns how many entries it deleted; more than 0 proves there was a folder to
    // lose.
    ASSERT_GT(std::filesystem::remove_all(executableFolder() / "BACKUP"), 0u);
    const std::filesystem::path path = prepareBackupPath(backupFolder(), "20261215-130001");
    writeImageFile(picture(), path, ImageFormat::Jpeg);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(BackupFolder, ThatCannotBeMadeFailsAtTheWriteNamingTheFile) {
    // A file where the folder should be: making the folder fails quietly and the write reports it.
    ASSERT_TRUE(std::filesystem::create_directories(executableFolder()));
    ASSERT_TRUE(testing::writeBytes(executableFolder() / "BACKUP", ""));
    // Outside the try block on purpose of the check: an exception from preparing the path would
    // fail the test instead of passing as the expected write error.
    const std::filesystem::path path = prepareBackupPath(backupFolder(), "20261215-130000");
    try {
        writeImageFile(picture(), path, ImageFormat::Jpeg);
        // Without this a write that throws nothing would leave the test passing.
        FAIL() << "writing into a missing backup folder succeeded";
    } catch (const AppError &error) {
        EXPECT_NE(error.message().find(nativeUtf8(path)), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace pravelo
