#include "output/ImageFileWriter.h"
#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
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
    void expectCreateError(const QString &target, ImageFormat format, int expectedErrno) const {
        try {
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

} // namespace
} // namespace pravelo
