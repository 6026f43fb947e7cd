/*
 * Checks reading and writing the settings file on a real disk: what a missing or unusable path
 * reads as, what a write creates or keeps, and which error text a failed write gives. Most tests
 * go through writeError, which reads the file, sets the name and writes it back, and then look at
 * the bytes and the folder's entries. Each test has its own temporary folder. The last one runs as
 * an ordinary user, because root would get past the permissions it depends on.
 */
#include "settings/IniFile.h"

#include "platform/AppError.h"
#include "settings/IniTestData.h"
#include "qt/support/OrdinaryUser.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pravelo {
namespace {

using test::readBytes;
using test::writeBytes;

// Builds the expected message from the absolute path, so a relative path is resolved against the
// current folder at the time of the call.
QString refusal(const QString &path) {
    return QStringLiteral("%1 に書き込めません")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

// Writes through IniFile and returns the error text, or an empty string when the write went through.
QString writeError(const QString &path, const QString &name) {
    // Reading stands outside the try block, so only errors thrown by write() become text. An
    // unreadable file therefore has to be reported on writing, not on reading.
    IniFile file = IniFile::read(path);
    file.document().setValue(u"氏名セクション", u"氏名文字", name);
    try {
        file.write();
    } catch (const AppError &error) {
        return error.message();
    }
    return QString();
}

QStringList entries(const QString &dir) {
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // This sort is case-sensitive, so "Quorvast.ini" comes before "locked.ini"; the expected lists
    // rely on that.
    names.sort();
    return names;
}

class IniFileTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, MissingFileOrFolderReadsAsEmptyDocument) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder.ini"_qs));
    ASSERT_TRUE(writeBytes(path(u"plain"_qs), "x"));
    // In turn: no file, a folder in its place, no parent folder, and a parent that is a file.
    for (const QString &name :
         {u"missing.ini"_qs, u"folder.ini"_qs, u"missing/Quorvast.ini"_qs, u"plain/Quorvast.ini"_qs}) {
        SCOPED_TRACE(name.toStdString());
        const IniFile file = IniFile::read(path(name));
        EXPECT_TRUE(file.document().toText().isEmpty());
        EXPECT_EQ(file.encoding(), IniEncoding::Utf8);
    }
}

TEST_F(IniFileTest, WriteCreatesUtf8FileAndLeavesNothingElse) {
    EXPECT_EQ(writeError(path(u"Quorvast.ini"_qs), u"山田"_qs), QString());
    EXPECT_EQ(readBytes(path(u"Quorvast.ini"_qs)), u"[氏名セクション]\r\n氏名文字=山田\r\n"_qs.toUtf8());
    EXPECT_EQ(entries(m_dir.path()), QStringList{u"Quorvast.ini"_qs});
}

TEST_F(IniFileTest, WriteKeepsThePermissionsOfTheOldFile) {
    const QString ini = path(u"Quorvast.ini"_qs);
    ASSERT_TRUE(writeBytes(ini, "[a]\n"));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(ini, mode));
    EXPECT_EQ(writeError(ini, u"x"_qs), QString());
    // The mask keeps the owner, group and other bits and drops Qt's separate bits for the current
    // user, which depend on who runs the test.
    EXPECT_EQ(QFileInfo(ini).permissions() & QFile::Permissions(0x7077), mode);
    EXPECT_EQ(readBytes(ini), u"[a]\n[氏名セクション]\n氏名文字=x\n"_qs.toUtf8());
}

// These fail for root too, so they run everywhere. How the atomic writer fails (read-only folder, cut-off
// write, full disk) is its own test's table; here only the message is the settings file's own.
TEST_F(IniFileTest, UnwritablePathsGiveTheErrorWithTheFullPath) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder.ini"_qs));
    ASSERT_TRUE(writeBytes(path(u"plain"_qs), "x"));
    ASSERT_TRUE(writeBytes(path(u"readonly.ini"_qs), "[a]\r\n"));
    // The folder stays writable, so renaming a new file over this one would succeed. The refusal
    // has to come from the file's own mode.
    ASSERT_TRUE(QFile::setPermissions(path(u"readonly.ini"_qs),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    for (const QString &name :
         {u"folder.ini"_qs, u"missing/Quorvast.ini"_qs, u"plain/Quorvast.ini"_qs, u"readonly.ini"_qs}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(writeError(path(name), u"x"_qs), refusal(path(name)));
    }
    EXPECT_TRUE(QFileInfo(path(u"folder.ini"_qs)).isDir());
    EXPECT_EQ(readBytes(path(u"plain"_qs)), "x");
    EXPECT_EQ(readBytes(path(u"readonly.ini"_qs)), "[a]\r\n");
    EXPECT_EQ(entries(m_dir.path()), (QStringList{u"folder.ini"_qs, u"plain"_qs, u"readonly.ini"_qs}));
}

TEST_F(IniFileTest, RelativePathIsReportedInFull) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const QString error = writeError(u"missing/Quorvast.ini"_qs, u"x"_qs);
    // The current folder belongs to the whole process, so it is put back before the check. The
    // expected path is therefore built from m_dir and not with refusal().
    QDir::setCurrent(previous);
    EXPECT_EQ(error,
              QDir::toNativeSeparators(m_dir.path() + u"/missing/Quorvast.ini"_qs) + u" に書き込めません"_qs);
}

// As an ordinary user: a read-only folder takes no temporary file, so a writable settings file in it is
// rewritten in place; an unreadable one is never replaced by a file holding only the three keys.
TEST_F(IniFileTest, ReadOnlyFolderAndUnreadableFileAsAnOrdinaryUser) {
    const QString folder = path(u"program"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString ini = folder + u"/Quorvast.ini"_qs;
    const QString locked = folder + u"/locked.ini"_qs;
    const QString readOnly = folder + u"/readonly.ini"_qs;
    const QByteArray old = "; teacher\r\n[rote]\r\nkaiten=0\r\n";
    ASSERT_TRUE(writeBytes(ini, old) && writeBytes(locked, old) && writeBytes(readOnly, old));
    ASSERT_TRUE(testing::giveToOrdinaryUser(m_dir.path()));
    ASSERT_TRUE(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner));
    // Locked last, after the files are in place: without write permission no entry can be created,
    // renamed or removed in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    const std::optional<QByteArray> errors = testing::runAsOrdinaryUser([&] {
        QStringList messages;
        for (const QString &file : {ini, locked, readOnly})
            messages << writeError(file, u"山田"_qs);
        // The messages travel back as one byte string. An empty first message still counts when
        // split, so "|b|c" gives three parts.
        return messages.join(u'|').toUtf8();
    });
    // Restored before the first assertion can leave the test, so that the folder can be removed
    // and locked.ini can be read below.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(errors);
    const QStringList messages = QString::fromUtf8(*errors).split(u'|');
    ASSERT_EQ(messages.size(), 3);

    EXPECT_EQ(messages[0], QString());
    EXPECT_EQ(readBytes(ini), old + u"[氏名セクション]\r\n氏名文字=山田\r\n"_qs.toUtf8());
    // Only the start is compared; the message may go on after it.
    EXPECT_TRUE(messages[1].startsWith(QDir::toNativeSeparators(locked) + u" を読み込めません。"_qs))
        << messages[1].toStdString();
    EXPECT_EQ(readBytes(locked), old);
    EXPECT_EQ(messages[2], refusal(readOnly));
    EXPECT_EQ(readBytes(readOnly), old);
    EXPECT_EQ(entries(folder), (QStringList{u"Quorvast.ini"_qs, u"locked.ini"_qs, u"readonly.ini"_qs}));
}

} // namespace
} // namespace pravelo
