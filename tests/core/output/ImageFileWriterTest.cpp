/*
 * Writes small pictures into a temporary folder and checks both the bytes that arrive and the
 * names left behind. The encoder is a fake whose output decodeFake can turn back into pixels and a
 * format, so no real image codec is involved. ImageFileWriter can be told a target early through
 * prepare, which opens a hidden temporary file; a write, a discard, another prepare or the
 * writer's end must then use it up or remove it. Listing the whole folder after each step is what
 * reveals a leftover.
 */
#include "output/ImageFileWriter.h"
#include "base/AppError.h"
#include "base/Text.h"
#include "support/FakeImageEncoder.h"
#include "support/FileBytes.h"
#include "support/SamePicture.h"
#include "support/SystemReason.h"
#include "support/TemporaryFolder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pravelo {
namespace {

using testing::FakeImageEncoder;
using testing::readBytes;
using testing::samePixels;
using testing::writeImageFile;

// GoogleTest builds a new fixture for each test, so each one starts with its own empty folder.
class ImageFileWriterTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::filesystem::path path(const std::filesystem::path &name) const { return m_dir.filePath(name); }

    // Gives the same pixels on each call, so a test can write one copy and compare the result with
    // another. The width is odd: 31 pixels make 93 bytes of colour in a row.
    static Image picture() {
        Image image(31, 17);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width() * 3; x += 3) {
                image.row(y)[x] = 60;
                image.row(y)[x + 1] = 30;
                image.row(y)[x + 2] = 200;
            }
        return image;
    }

    void putOldFile(const std::filesystem::path &name) const {
        ASSERT_TRUE(testing::writeBytes(path(name), m_oldContent));
    }

    std::string contentOf(const std::filesystem::path &name) const { return readBytes(path(name)); }

    // Hidden files are listed too, which is how a forgotten temporary file is noticed. The names
    // are sorted because a directory iterator promises no order.
    static std::vector<std::string> entriesOf(const std::filesystem::path &folder) {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            names.push_back(utf8FromPath(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> entries() const { return entriesOf(m_dir.path()); }

    // Expects the write to fail with a message naming the full path and the system's reason.
    void expectCreateError(const std::filesystem::path &target, ImageFormat format,
                           testing::SystemError expectedError, ImageFileWriter *writer = nullptr) const {
        try {
            // A given writer brings its prepared state into the attempt; without one the plain
            // helper does the write.
            if (writer)
                writer->write(picture(), target, format);
            else
                writeImageFile(picture(), target, format);
            // FAIL records the failure and returns; it does not throw, so the handler below is not
            // entered.
            FAIL() << "the write succeeded";
        } catch (const AppError &error) {
            const std::string start = "ファイル " + nativeUtf8(target) + " を作成できません。";
            const std::string end = testing::systemReason(expectedError);
            EXPECT_EQ(error.message().substr(0, start.size()), start) << error.what();
            // The size is compared first so that the subtraction cannot wrap around on a message
            // shorter than the reason. Text between start and end is left open.
            EXPECT_TRUE(error.message().size() >= end.size() &&
                        error.message().compare(error.message().size() - end.size(), end.size(), end) == 0)
                << error.what();
        }
    }

    testing::TemporaryFolder m_dir;
    const std::string m_oldContent = "an earlier picture";
};

TEST_F(ImageFileWriterTest, WritesTheNamedFormatAndLeavesNothingElse) {
    writeImageFile(picture(), path("a.jpg"), ImageFormat::Jpeg);
    writeImageFile(picture(), path("b.png"), ImageFormat::Png);
    // The format follows the argument, not the name.
    writeImageFile(picture(), path("c.jpg"), ImageFormat::Png);
    // Filled in by decodeFake from the file's content, which is how c.jpg is seen to hold a PNG.
    ImageFormat format{};
    EXPECT_TRUE(samePixels(testing::decodeFake(contentOf("a.jpg"), &format), picture()));
    EXPECT_EQ(format, ImageFormat::Jpeg);
    EXPECT_TRUE(samePixels(testing::decodeFake(contentOf("b.png"), &format), picture()));
    EXPECT_EQ(format, ImageFormat::Png);
    EXPECT_TRUE(samePixels(testing::decodeFake(contentOf("c.jpg"), &format), picture()));
    EXPECT_EQ(format, ImageFormat::Png);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jpg", "b.png", "c.jpg"}));
}

TEST_F(ImageFileWriterTest, ReplacesAnExistingFileWhole) {
    putOldFile("a.png");
    FakeImageEncoder encoder;
    ImageFileWriter writer(encoder);
    writer.write(picture(), path("a.png"), ImageFormat::Png);
    EXPECT_TRUE(samePixels(testing::decodeFake(contentOf("a.png")), picture()));
    EXPECT_EQ(entries(), std::vector<std::string>{"a.png"});
}

// Rows turned while the file is encoded reach the file; the bytes the encoder hands over early end up in
// their places next to those given at the end.
TEST_F(ImageFileWriterTest, RowsWrittenWhileEncodingReachTheFile) {
    FakeImageEncoder encoder;
    ImageFileWriter writer(encoder);
    const Image finished = picture();
    Image target(finished.size());
    // Counts how often the writer asked for each row.
    std::vector<int> written(std::size_t(target.height()));
    // The target has the right size but not yet the picture. The writer calls back with a range of
    // rows, and these are copied in only then, so rows encoded before their callback would reach
    // the file with the wrong pixels.
    writer.write(target, path("a.jpg"), ImageFormat::Jpeg, [&](int first, int count) {
        for (int y = first; y < first + count; ++y) {
            std::copy(finished.row(y), finished.row(y) + finished.width() * 3, target.row(y));
            ++written[std::size_t(y)];
        }
    });
    EXPECT_TRUE(samePixels(testing::decodeFake(contentOf("a.jpg")), finished));
    // Each row must be asked for exactly once: 0 would mean a row was skipped, 2 that it was
    // turned twice.
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](int n) { return n == 1; }));
}

// How a write fails (read-only folder, cut-off write, full disk) is the atomic writer's table; a picture
// only has to carry its message.
TEST_F(ImageFileWriterTest, FolderThatDoesNotExistIsAnError) {
    expectCreateError(path("missing") / "a.jpg", ImageFormat::Jpeg, testing::kMissingFolderError);
    // Also shows that the writer did not create the missing folder.
    EXPECT_TRUE(entries().empty());
}

TEST_F(ImageFileWriterTest, EmptyPictureIsAnErrorAndReplacesNothing) {
    putOldFile("a.jpg");
    FakeImageEncoder encoder;
    ImageFileWriter writer(encoder);
    EXPECT_THROW(writer.write(Image(), path("a.jpg"), ImageFormat::Jpeg), AppError);
    // The old file must survive untouched, so the failure has to come before anything takes its
    // place.
    EXPECT_EQ(contentOf("a.jpg"), m_oldContent);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.jpg"});
}

// The temporary file opened while the capture waits is used by the one write it was opened for, and never
// stays behind whatever comes instead.
TEST_F(ImageFileWriterTest, PreparedTemporaryFileIsUsedOnceAndNeverLeftBehind) {
    struct Case {
        const char *name;
        // What happens after prepare(a.jpg) has run on the same writer; left lists the files that
        // should then remain.
        std::function<void(const std::filesystem::path &, ImageFileWriter &)> after;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"written to the prepared path",
         [](const std::filesystem::path &d, ImageFileWriter &w) {
             w.write(picture(), d / "a.jpg", ImageFormat::Jpeg);
         },
         {"a.jpg"}},
        {"written to another path",
         [](const std::filesystem::path &d, ImageFileWriter &w) {
             w.write(picture(), d / "b.jpg", ImageFormat::Jpeg);
         },
         {"b.jpg"}},
        {"discarded", [](const std::filesystem::path &, ImageFileWriter &w) { w.discardPrepared(); }, {}},
        {"prepared again for another path",
         [](const std::filesystem::path &d, ImageFileWriter &w) {
             // The one discard below can only remove the file for c.jpg, so this second prepare
             // must itself drop the one opened for a.jpg.
             w.prepare(d / "c.jpg");
             w.discardPrepared();
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeImageEncoder encoder;
        ImageFileWriter writer(encoder);
        writer.prepare(path("a.jpg"));
        // Makes sure prepare really opened something; otherwise the checks for leftovers would
        // pass without proving anything.
        ASSERT_EQ(entries().size(), 1u); // the hidden temporary file
        c.after(m_dir.path(), writer);
        EXPECT_EQ(entries(), c.left);
        for (const std::string &name : c.left)
            EXPECT_EQ(testing::decodeFake(contentOf(name)).size(), picture().size());
        // The cases share one folder, so it is emptied for the next one. entries() is read once
        // before the loop starts, so removing files does not disturb it.
        for (const std::string &name : entries())
            std::filesystem::remove(path(name));
    }
    {
        // The inner block ends the writer's life before the folder is looked at.
        FakeImageEncoder encoder;
        ImageFileWriter writer(encoder);
        writer.prepare(path("a.jpg"));
    }
    EXPECT_TRUE(entries().empty()) << "a writer destroyed with a prepared file";
}

// Opening ahead must not change what the user is told: the write reports the failure as before, from a fresh
// attempt made at the write.
TEST_F(ImageFileWriterTest, PreparingInAMissingFolderFailsOnlyAtTheWrite) {
    FakeImageEncoder encoder;
    ImageFileWriter writer(encoder);
    // Must not throw: the missing folder is reported by the write on the next line.
    writer.prepare(path("missing") / "a.jpg");
    expectCreateError(path("missing") / "a.jpg", ImageFormat::Jpeg, testing::kMissingFolderError, &writer);
    EXPECT_TRUE(entries().empty());

    // This prepare fails because the folder is not there yet. Once it exists the write must
    // succeed, so an earlier failure may not be remembered and reported.
    writer.prepare(path("later") / "a.jpg");
    ASSERT_TRUE(std::filesystem::create_directory(path("later")));
    writer.write(picture(), path("later") / "a.jpg", ImageFormat::Jpeg);
    EXPECT_EQ(entriesOf(path("later")), std::vector<std::string>{"a.jpg"});
}

} // namespace
} // namespace pravelo
