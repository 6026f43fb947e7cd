/*
 * Checks how a backup file gets its name and how its folder comes into being. The table test
 * drives backupFileName with a set standing in for the disk, and the fixture tests run
 * prepareBackupPath and writeImageFile in a temporary directory. The order there matters: a path
 * is prepared first, then the picture is written to it, and a folder that cannot be made shows up
 * only at the write.
 */
#include "output/BackupName.h"
#include "output/ImageFileWriter.h"
#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pravelo {
namespace {

// taken lists the file names reported as existing, extension included, and expected is the name
// that must come back.
struct BackupNameRow {
    const char *what;
    QString clockText;
    QSet<QString> taken;
    QString expected;
};

TEST(BackupName, NeverReusesATakenName) {
    const QString clock = QStringLiteral("20261215-130000");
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
        QStringList asked;
        // Records each name asked about before answering, so the test can see that the returned
        // name was the last one checked and not one assumed to be free.
        const QString name = backupFileName(row.clockText, [&](const QString &fileName) {
            asked << fileName;
            return row.taken.contains(fileName);
        });
        EXPECT_EQ(name, row.expected);
        // The returned name must itself have been checked.
        EXPECT_EQ(asked.last(), row.expected);
    }
}

class BackupFolder : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a usable directory.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The fixture does not create this folder, so preparing a backup path has to make both it and
    // BACKUP.
    QString executableFolder() const { return m_dir.filePath("program"); }
    QString backupFolder() const { return QDir(executableFolder()).filePath("BACKUP"); }
    static QImage picture() {
        QImage image(9, 5, QImage::Format_BGR888);
        image.fill(Qt::darkCyan);
        return image;
    }

    QTemporaryDir m_dir;
};

TEST_F(BackupFolder, IsCreatedWithParentsAndNamedAfterTheClock) {
    const QString path = prepareBackupPath(backupFolder(), "20261215-130000");
    EXPECT_EQ(path, QDir(executableFolder()).filePath("BACKUP/20261215-130000.jpg"));
    EXPECT_TRUE(QFileInfo(executableFolder() + "/BACKUP").isDir());
}

TEST_F(BackupFolder, SecondBackupInTheSameSecondKeepsTheFirst) {
    const QString first = prepareBackupPath(backupFolder(), "20261215-130000");
    // Putting the first file on disk between the two calls is what makes the plain name taken.
    writeImageFile(picture(), first, ImageFormat::Jpeg);
    const QString second = prepareBackupPath(backupFolder(), "20261215-130000");
    EXPECT_EQ(QFileInfo(second).fileName(), "20261215-130000-2.jpg");
    writeImageFile(picture(), second, ImageFormat::Jpeg);
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
}

TEST_F(BackupFolder, IsMadeAgainAfterBeingDeleted) {
    writeImageFile(picture(), prepareBackupPath(backupFolder(), "20261215-130000"), ImageFormat::Jpeg);
    // Removes the folder together with the first backup, so the next call has to create it again
    // and not rely on the earlier one.
    ASSERT_TRUE(QDir(executableFolder() + "/BACKUP").removeRecursively());
    const QString path = prepareBackupPath(backupFolder(), "20261215-130001");
    writeImageFile(picture(), path, ImageFormat::Jpeg);
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(BackupFolder, ThatCannotBeMadeFailsAtTheWriteNamingTheFile) {
    // A file where the folder should be: mkpath fails quietly and the write reports it.
    ASSERT_TRUE(QDir().mkpath(executableFolder()));
    QFile blocker(executableFolder() + "/BACKUP");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // This call stands outside the try block: it must still return a path although the folder
    // cannot be made.
    const QString path = prepareBackupPath(backupFolder(), "20261215-130000");
    try {
        writeImageFile(picture(), path, ImageFormat::Jpeg);
        FAIL() << "writing into a missing backup folder succeeded";
    } catch (const AppError &error) {
        // The message shows the path with the platform's separators, so the expected text is
        // converted before the search.
        EXPECT_TRUE(error.message().contains(QDir::toNativeSeparators(path))) << error.what();
    }
}

} // namespace
} // namespace pravelo
