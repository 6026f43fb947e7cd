#include "output/ImageFileWriter.h"
#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace pravelo {
namespace {

class ImageFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static QImage picture() {
        QImage image(31, 17, QImage::Format_BGR888);
        image.fill(QColor(200, 30, 60));
        return image;
    }

    void putOldFile(const QString &name) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(m_oldContent);
    }

    QByteArray contentOf(const QString &name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList entries() const {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Expects the write to fail with a message naming the full path and the system's reason.
    void expectCreateError(const QString &target, ImageFormat format, int expectedErrno,
                           ImageFileWriter *writer = nullptr) const {
        try {
            if (writer)
                writer->write(picture(), target, format);
            else
                writeImageFile(picture(), target, format);
            FAIL() << "the write succeeded";
        } catch (const AppError &error) {
            EXPECT_TRUE(error.message().startsWith(
                QStringLiteral("ファイル %1 を作成できません。").arg(QDir::toNativeSeparators(target))))
                << error.what();
            EXPECT_TRUE(error.message().endsWith(QString::fromLocal8Bit(std::strerror(expectedErrno))))
                << error.what();
        }
    }

    QTemporaryDir m_dir;
    const QByteArray m_oldContent = "an earlier picture";
};

TEST_F(ImageFileWriterTest, WritesTheNamedFormatAndLeavesNothingElse) {
    writeImageFile(picture(), path("a.jpg"), ImageFormat::Jpeg);
    writeImageFile(picture(), path("b.png"), ImageFormat::Png);
    // The format follows the argument, not the name.
    writeImageFile(picture(), path("c.jpg"), ImageFormat::Png);
    EXPECT_TRUE(contentOf("a.jpg").startsWith("\xFF\xD8\xFF"));
    EXPECT_TRUE(contentOf("b.png").startsWith("\x89PNG\r\n\x1A\n"));
    EXPECT_TRUE(contentOf("c.jpg").startsWith("\x89PNG\r\n\x1A\n"));
    EXPECT_EQ(entries(), QStringList({"a.jpg", "b.png", "c.jpg"}));
    EXPECT_EQ(QImage(path("b.png")).convertToFormat(QImage::Format_BGR888), picture());
}

TEST_F(ImageFileWriterTest, ReplacesAnExistingFileWhole) {
    putOldFile("a.png");
    ImageFileWriter writer;
    writer.write(picture(), path("a.png"), ImageFormat::Png);
    EXPECT_EQ(QImage(path("a.png")).convertToFormat(QImage::Format_BGR888), picture());
    EXPECT_EQ(entries(), QStringList({"a.png"}));
}

// How a write fails (read-only folder, cut-off write, full disk) is the atomic writer's table; a picture
// only has to carry its message.
TEST_F(ImageFileWriterTest, FolderThatDoesNotExistIsAnError) {
    expectCreateError(path("missing/a.jpg"), ImageFormat::Jpeg, ENOENT);
    EXPECT_TRUE(entries().isEmpty());
}

// The temporary file opened while the capture waits is used by the one write it was opened for, and never
// stays behind whatever comes instead.
TEST_F(ImageFileWriterTest, PreparedTemporaryFileIsUsedOnceAndNeverLeftBehind) {
    struct Case {
        const char *name;
        std::function<void(const QDir &, ImageFileWriter &)> after;
        QStringList left;
    };
    const Case cases[] = {
        {"written to the prepared path",
         [](const QDir &d, ImageFileWriter &w) {
             w.write(picture(), d.filePath("a.jpg"), ImageFormat::Jpeg);
         },
         {"a.jpg"}},
        {"written to another path",
         [](const QDir &d, ImageFileWriter &w) {
             w.write(picture(), d.filePath("b.jpg"), ImageFormat::Jpeg);
         },
         {"b.jpg"}},
        {"discarded", [](const QDir &, ImageFileWriter &w) { w.discardPrepared(); }, {}},
        {"prepared again for another path",
         [](const QDir &d, ImageFileWriter &w) {
             w.prepare(d.filePath("c.jpg"));
             w.discardPrepared();
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageFileWriter writer;
        writer.prepare(path("a.jpg"));
        ASSERT_EQ(entries().size(), 1); // the hidden temporary file
        c.after(QDir(m_dir.path()), writer);
        EXPECT_EQ(entries(), c.left);
        for (const QString &name : c.left)
            EXPECT_EQ(QImage(path(name)).size(), picture().size());
        for (const QString &name : entries())
            QFile::remove(path(name));
    }
    {
        ImageFileWriter writer;
        writer.prepare(path("a.jpg"));
    }
    EXPECT_TRUE(entries().isEmpty()) << "a writer destroyed with a prepared file";
}

// Opening ahead must not change what the user is told: the write reports the failure as before, from a fresh
// attempt made at the write.
TEST_F(ImageFileWriterTest, PreparingInAMissingFolderFailsOnlyAtTheWrite) {
    ImageFileWriter writer;
    writer.prepare(path("missing/a.jpg"));
    expectCreateError(path("missing/a.jpg"), ImageFormat::Jpeg, ENOENT, &writer);
    EXPECT_TRUE(entries().isEmpty());

    writer.prepare(path("later/a.jpg"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("later"));
    writer.write(picture(), path("later/a.jpg"), ImageFormat::Jpeg);
    EXPECT_EQ(QDir(path("later")).entryList(QDir::Files | QDir::Hidden), QStringList({"a.jpg"}));
}

} // namespace
} // namespace pravelo
