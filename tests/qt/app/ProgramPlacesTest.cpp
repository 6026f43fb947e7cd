/*
 * Checks where settings and backups go, depending on what an ordinary user may do with the program
 * folder and a prepared settings file in it. Each test lays out files in a temporary tree, then
 * choose() sets the folder's mode, runs chooseProgramPlaces as that user and brings the three
 * resulting strings back to the test process. The expectations then cover both the returned paths
 * and what was, or was not, created on disk. Prepared files must be written before choose(), which
 * hands the whole tree over to the user.
 */
#include "qt/app/ProgramPlaces.h"
#include "support/FileBytes.h"

#include "qt/support/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pravelo {
namespace {

using testing::readBytes;
using testing::writeBytes;

constexpr auto kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr auto kReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner;

// A program folder, a configuration folder and a pictures folder, handed to the ordinary user the choice is
// made for.
class ProgramPlacesTest : public ::testing::Test {
protected:
    // Neither the configuration folder nor the pictures folder is made here, only their parent, so
    // a test can tell whether the choice created them.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(u"program"_qs));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(u"home"_qs));
        // Others may pass through the top folder, so the ordinary user can reach the folders below
        // it.
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(), kFolderMode | QFile::ExeOther));
    }
    // Deleting the temporary tree needs a writable program folder, also when a test stopped early.
    void TearDown() override { QFile::setPermissions(program(), kFolderMode); }

    QString program() const { return m_dir.filePath(u"program"_qs); }
    QString prepared() const { return m_dir.filePath(u"program/Quorvast.ini"_qs); }
    QString config() const { return m_dir.filePath(u"home/.config/Pravelo"_qs); }
    QString pictures() const { return m_dir.filePath(u"home/Pictures"_qs); }

    // The choice as the ordinary user makes it, the program folder given `programMode` first.
    ProgramPlaces choose(QFile::Permissions programMode) {
        // EXPECT is used because ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE(testing::giveToOrdinaryUser(m_dir.path()));
        EXPECT_TRUE(QFile::setPermissions(program(), programMode));
        const std::optional<QByteArray> out = testing::runAsOrdinaryUser([&] {
            const ProgramPlaces places = chooseProgramPlaces({program(), config(), pictures()});
            // One string per line, in the order they are split again below. A line break inside
            // any of them would give more than three parts and so an empty result.
            return QStringList{places.settingsFile, places.backupFolder, places.problem}.join(u'\n').toUtf8();
        });
        // Restored right after the child has run, so a test can go on working in the folder and
        // call choose() again.
        QFile::setPermissions(program(), kFolderMode);
        EXPECT_TRUE(out);
        const QStringList parts = QString::fromUtf8(out.value_or(QByteArray())).split(u'\n');
        // With a failed run the places stay empty, and the path comparisons in the tests then fail
        // too.
        return parts.size() == 3 ? ProgramPlaces{parts[0], parts[1], parts[2]} : ProgramPlaces{};
    }

    QTemporaryDir m_dir;
};

TEST_F(ProgramPlacesTest, AWritableProgramFolderKeepsEverythingNextToTheProgram) {
    ASSERT_TRUE(writeBytes(prepared(), "[rote]\nkaiten=90\n"));
    const ProgramPlaces places = choose(kFolderMode);
    EXPECT_EQ(places.settingsFile, prepared());
    EXPECT_EQ(places.backupFolder, program() + u"/BACKUP"_qs);
    EXPECT_EQ(places.problem, QString());
    // The trial file is gone and nothing was made elsewhere.
    EXPECT_EQ(QDir(program()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Quorvast.ini"_qs});
    // The configuration folder would be the sign that the fallback had been prepared without need.
    EXPECT_FALSE(QFileInfo::exists(config()));
}

TEST_F(ProgramPlacesTest, AReadOnlyProgramFolderSendsSettingsAndBackupsToTheUsersFolders) {
    // No prepared file exists in this case, so both places depend on the folder alone.
    const ProgramPlaces places = choose(kReadOnlyFolder);
    EXPECT_EQ(places.settingsFile, config() + u"/Quorvast.ini"_qs);
    EXPECT_EQ(places.backupFolder, pictures() + u"/Pravelo/BACKUP"_qs);
    EXPECT_EQ(places.problem, QString());
    // Nothing to start from: the first write makes the file, in the folder made ready for it.
    EXPECT_FALSE(QFileInfo::exists(places.settingsFile));
    EXPECT_TRUE(QFileInfo(config()).isDir());
}

TEST_F(ProgramPlacesTest, APreparedFileSeedsTheUsersOwnOnceAndIsLeftAsItIs) {
    const QByteArray teacher = "; prepared\r\n[\xE6\xB0\x8F]\r\n[rote]\r\nkaiten=90\r\n";
    ASSERT_TRUE(writeBytes(prepared(), teacher));
    // Readable but not writable for everyone. With write permission the prepared file itself would
    // remain the settings file, as the next test shows.
    ASSERT_TRUE(QFile::setPermissions(prepared(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const ProgramPlaces first = choose(kReadOnlyFolder);
    EXPECT_EQ(first.settingsFile, config() + u"/Quorvast.ini"_qs);
    EXPECT_EQ(first.problem, QString());
    // Compared byte for byte, so the comment line, the CRLF endings and the non-ASCII section name
    // must survive the copy.
    EXPECT_EQ(readBytes(first.settingsFile), teacher);
    EXPECT_EQ(readBytes(prepared()), teacher);

    // The user's own file, once there, is never overwritten by the prepared one.
    ASSERT_TRUE(writeBytes(first.settingsFile, "[rote]\nkaiten=180\n"));
    // The same choice again, now with a user's file holding 180 where the prepared one holds 90,
    // so a second copy would be noticed.
    const ProgramPlaces second = choose(kReadOnlyFolder);
    EXPECT_EQ(readBytes(second.settingsFile), "[rote]\nkaiten=180\n");
}

// The two places are decided separately: settings follow whether the file can be written, backups
// whether the folder takes new entries.
TEST_F(ProgramPlacesTest, AWritableFileInAReadOnlyFolderStaysThePlaceOfTheSettings) {
    ASSERT_TRUE(writeBytes(prepared(), "[rote]\nkaiten=90\n"));
    const ProgramPlaces places = choose(kReadOnlyFolder);
    EXPECT_EQ(places.settingsFile, prepared());
    EXPECT_EQ(places.backupFolder, pictures() + u"/Pravelo/BACKUP"_qs);
    EXPECT_FALSE(QFileInfo::exists(config()));
}

TEST_F(ProgramPlacesTest, AnUnreadablePreparedFileIsNamedAndNothingIsMadeFromIt) {
    ASSERT_TRUE(writeBytes(prepared(), "[rote]\nkaiten=90\n"));
    // No permission bits at all. Root would read the file regardless, so the case depends on
    // choose() running as the ordinary user.
    ASSERT_TRUE(QFile::setPermissions(prepared(), QFile::Permissions()));
    const ProgramPlaces places = choose(kReadOnlyFolder);
    EXPECT_EQ(places.settingsFile, config() + u"/Quorvast.ini"_qs);
    // Only the beginning is compared, which fixes the path named and leaves the rest of the text
    // open.
    EXPECT_TRUE(places.problem.startsWith(u"設定ファイル "_qs + QDir::toNativeSeparators(prepared())))
        << places.problem.toStdString();
    // The user's path is still returned, but no empty or partial file may stand there.
    EXPECT_FALSE(QFileInfo::exists(places.settingsFile));
}

} // namespace
} // namespace pravelo
