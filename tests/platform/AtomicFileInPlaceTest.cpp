// Replacing a file where the folder takes no new file, and flushing a folder.
#include "platform/AtomicFile.h"

#include "platform/AppError.h"
#include "qt/support/OrdinaryUser.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace pravelo {
namespace {

using testing::readBytes;
using testing::writeBytes;

// Passed to replaceFileContents as the maker of its error text. A plain separator instead of the
// real wording lets a test compare both arguments exactly, as in "/tmp/x/a.ini | Permission
// denied".
QString message(const QString &fullPath, const QString &reason) {
    return fullPath + u" | "_qs + reason;
}

// Tells a rename from a rewrite: a file put in place by rename brings its own inode number, while
// one rewritten in place keeps the old number. A failed stat gives 0.
ino_t inode(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The error text of a call, or empty when it went through.
QString errorOf(const std::function<void()> &call) {
    try {
        // Any exception other than AppError passes through and fails the test.
        call();
    } catch (const AppError &error) {
        return error.message();
    }
    return {};
}

class AtomicFileInPlace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder"_qs));
        // The search bit for others lets a different user reach the inner folder by its path.
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ExeOther));
    }
    void TearDown() override {
        // Gives back the write permission a test may have taken, since the temporary folder is
        // deleted after this and its entries could not be removed otherwise.
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString folder() const { return m_dir.filePath(u"folder"_qs); }
    QString file() const { return m_dir.filePath(u"folder/a.ini"_qs); }
    QStringList entries() const {
        // Hidden entries are listed too, so a leftover temporary file with a dot name would show
        // up.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
};

TEST_F(AtomicFileInPlace, AWritableFolderGetsANewFileByRename) {
    ASSERT_TRUE(writeBytes(file(), "old"));
    const ino_t before = inode(file());
    EXPECT_EQ(errorOf([&] { replaceFileContents(file(), "new contents", "old", message); }), QString());
    EXPECT_EQ(readBytes(file()), "new contents");
    // The old file still holds its inode while the new one is written, so the two numbers cannot
    // coincide after a rename.
    EXPECT_NE(inode(file()), before);
    EXPECT_EQ(entries(), QStringList{u"a.ini"_qs});
}

// As an ordinary user, in a folder that takes no new files: the file's own bytes are rewritten; cut short by
// a file size limit, the old contents come back.
TEST_F(AtomicFileInPlace, AReadOnlyFolderGetsTheFileRewrittenInPlaceOrLeftAsItWas) {
    ASSERT_TRUE(writeBytes(file(), "old contents"));
    ASSERT_TRUE(testing::giveToOrdinaryUser(m_dir.path()));
    // Comes after the file is made and the tree handed over, because from here on the folder takes
    // no new entry.
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
    const ino_t before = inode(file());
    const QString missing = m_dir.filePath(u"folder/missing.ini"_qs);

    // The calls run in a child process, so their results travel back as bytes and are checked here
    // in the parent.
    const std::optional<QByteArray> out = testing::runAsOrdinaryUser([&] {
        QStringList errors;
        errors << errorOf([&] { replaceFileContents(file(), "new", "old contents", message); });
        // Read now, because the last call works on the same file again.
        const QByteArray afterShortWrite = readBytes(file());
        errors << errorOf([&] { replaceFileContents(missing, "x", {}, message); });
        // Past the limit the write fails half-way; the limit binds only this child.
        std::signal(SIGXFSZ, SIG_IGN);
        // Of the 10000 bytes at most 4096 fit, and the write past that fails with EFBIG because
        // the signal is ignored. The 3 bytes of "new" stay under the limit, so the old contents
        // can still be put back.
        const rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        errors << errorOf([&] { replaceFileContents(file(), QByteArray(10000, 'x'), "new", message); });
        // Gives four lines: the three error texts in call order, the first of them empty, then the
        // contents after the first call.
        return (errors.join(u'\n') + u'\n' + QString::fromLatin1(afterShortWrite)).toUtf8();
    });
    ASSERT_TRUE(out);
    const QStringList lines = QString::fromUtf8(*out).split(u'\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QString());
    EXPECT_EQ(lines[3], u"new"_qs);
    EXPECT_EQ(lines[1],
              message(QDir::toNativeSeparators(missing), QString::fromLocal8Bit(std::strerror(EACCES))));
    EXPECT_EQ(lines[2],
              message(QDir::toNativeSeparators(file()), QString::fromLocal8Bit(std::strerror(EFBIG))));
    // Read after the cut-off write, so this shows the restored contents, whereas the fourth line
    // showed the first rewrite.
    EXPECT_EQ(readBytes(file()), "new");
    EXPECT_EQ(inode(file()), before);
    EXPECT_EQ(entries(), QStringList{u"a.ini"_qs});
}

TEST_F(AtomicFileInPlace, FolderSyncReportsAFolderThatIsNotThere) {
    EXPECT_EQ(errorOf([&] { syncFolder(folder()); }), QString());
    const QString gone = m_dir.filePath(u"gone"_qs);
    // syncFolder takes no message maker, so its text is compared with the one fileCreationFailure
    // builds.
    EXPECT_EQ(
        errorOf([&] { syncFolder(gone); }),
        fileCreationFailure(QDir::toNativeSeparators(gone), QString::fromLocal8Bit(std::strerror(ENOENT))));
}

} // namespace
} // namespace pravelo
